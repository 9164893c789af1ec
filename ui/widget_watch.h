// Tells a coroutine whether a widget it was given still exists and is still
// in a window after a wait. Lives in the coroutine's frame, which never moves.
// Main thread only.
#pragma once

#include <gtkmm.h>

namespace ostrel {

class WidgetWatch {
 public:
  explicit WidgetWatch(Gtk::Widget& widget) : object_(G_OBJECT(widget.gobj())) {
    g_object_weak_ref(object_, &WidgetWatch::gone, this);
  }
  WidgetWatch(const WidgetWatch&) = delete;
  WidgetWatch& operator=(const WidgetWatch&) = delete;
  ~WidgetWatch() {
    if (object_) g_object_weak_unref(object_, &WidgetWatch::gone, this);
  }

  bool mounted() const {
    if (!object_) return false;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(object_));
    return top && gtk_widget_is_toplevel(top);
  }

 private:
  static void gone(gpointer self, GObject*) { static_cast<WidgetWatch*>(self)->object_ = nullptr; }

  GObject* object_;
};

}  // namespace ostrel
