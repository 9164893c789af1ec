#include "app/app_view.h"

#include "app/entry.h"

namespace ostrel {

namespace {

constexpr const char* kFirstFrame = "first-frame";

void ensureFirstFrameSignal(GType type) {
  if (g_signal_lookup(kFirstFrame, type) == 0) {
    g_signal_new(kFirstFrame, type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  }
}

}  // namespace

AppView::AppView(std::shared_ptr<Project> project) : Glib::ObjectBase("OstrelAppView"), project_(std::move(project)) {
  ensureFirstFrameSignal(G_OBJECT_TYPE(gobj()));
  set_can_focus(true);
}

void AppView::on_realize() {
  Gtk::EventBox::on_realize();
  if (started_) return;
  started_ = true;
  // The launcher registers its plug-ins right after realizing the view; the
  // entry runs after that, from the main loop.
  Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AppView::runEntry), Glib::PRIORITY_DEFAULT);
}

void AppView::runEntry() {
  runOstrelApp(*this);
  // Default-idle priority runs after GTK's resize pass, so the content is
  // laid out when the window appears.
  Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AppView::emitFirstFrame), Glib::PRIORITY_DEFAULT_IDLE);
}

void AppView::emitFirstFrame() { g_signal_emit_by_name(gobj(), kFirstFrame); }

GtkWidget* createAppView(std::shared_ptr<Project> project) {
  runtimeInit();
  auto* view = Gtk::manage(new AppView(std::move(project)));
  return GTK_WIDGET(view->gobj());
}

PluginRegistry& appViewPlugins(GtkWidget* view) { return dynamic_cast<AppView*>(Glib::wrap(view))->plugins(); }

const std::vector<std::string>& appViewArguments(GtkWidget* view) {
  return dynamic_cast<AppView*>(Glib::wrap(view))->project().entrypointArguments;
}

}  // namespace ostrel
