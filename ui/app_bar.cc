#include "ui/app_bar.h"

#include "ui/navigator.h"

namespace ostrel {

namespace {

void goBack(Gtk::Widget& from) {
  if (Navigator* navigator = Navigator::of(from)) navigator->pop();
}

}  // namespace

AppBar::AppBar(const std::string& title, bool back) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), title_(title) {
  get_style_context()->add_class("app-bar");
  if (back) {
    back_ = Gtk::manage(new Gtk::Button());
    back_->set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
    back_->get_style_context()->add_class("text");
    back_->set_tooltip_text("Back");
    back_->get_accessible()->set_name("Back");
    back_->set_valign(Gtk::ALIGN_CENTER);
    back_->set_margin_start(4);
    back_->signal_clicked().connect([this] { goBack(*this); });
    pack_start(*back_, Gtk::PACK_SHRINK);
  }
  title_.get_style_context()->add_class("title");
  title_.set_margin_start(back ? 4 : 16);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  pack_start(title_, Gtk::PACK_SHRINK);
}

PushedPage::PushedPage(const std::string& title, Gtk::Widget& content)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), bar_(title, true) {
  get_style_context()->add_class("page");
  pack_start(bar_, Gtk::PACK_SHRINK);
  pack_start(content, Gtk::PACK_EXPAND_WIDGET);
  // The navigator shows the page itself; what is in it shows with it.
  bar_.show_all();
  content.show_all();
}

bool PushedPage::on_key_press_event(GdkEventKey* event) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_MOD1_MASK && (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left)) {
    goBack(*this);
    return true;
  }
  return Gtk::Box::on_key_press_event(event);
}

}  // namespace ostrel
