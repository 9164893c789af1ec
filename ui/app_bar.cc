/*
 * Builds the title strip of a page and the page shell that carries it. The back button and
 * Alt+Left both end in goBack(), which asks the guard first and then pops through the navigator
 * found from the bar. The subtitle label is created on first use, below the title in the same
 * vertical box.
 */
#include "ui/app_bar.h"

#include "ui/common.h"
#include "ui/navigator.h"

namespace ostrel {

AppBar::AppBar(const std::string& title, bool back) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), title_(title) {
  get_style_context()->add_class("app-bar");
  if (back) {
    back_ = Gtk::manage(new Gtk::Button());
    back_->set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
    back_->get_style_context()->add_class("text");
    nameByTooltip(*back_, "Back");
    back_->set_valign(Gtk::ALIGN_CENTER);
    back_->set_margin_start(4);
    back_->signal_clicked().connect([this] { goBack(); });
    pack_start(*back_, Gtk::PACK_SHRINK);
  }
  title_.get_style_context()->add_class("title");
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_xalign(0);
  titles_.set_margin_start(back ? 4 : 16);
  titles_.set_valign(Gtk::ALIGN_CENTER);
  titles_.pack_start(title_, Gtk::PACK_SHRINK);
  pack_start(titles_, Gtk::PACK_EXPAND_WIDGET);
}

void AppBar::setSubtitle(const std::string& text) {
  if (!subtitle_) {
    subtitle_ = Gtk::manage(new Gtk::Label());
    subtitle_->get_style_context()->add_class("subtitle");
    subtitle_->get_style_context()->add_class("monospace");
    subtitle_->get_style_context()->add_class("muted");
    subtitle_->set_ellipsize(Pango::ELLIPSIZE_END);
    subtitle_->set_xalign(0);
    titles_.pack_start(*subtitle_, Gtk::PACK_SHRINK);
    // The bar may already have had its show_all(), as in PushedPage, so a label made later has to
    // be shown here.
    subtitle_->show();
  }
  subtitle_->set_text(text);
}

void AppBar::addAction(Gtk::Widget& action) {
  action.set_valign(Gtk::ALIGN_CENTER);
  action.set_margin_end(8);
  // Packing from the end puts the first action added outermost and later ones inside it.
  pack_end(action, Gtk::PACK_SHRINK);
  action.show_all();
}

void AppBar::goBack() {
  if (backGuard_ && !backGuard_()) return;
  if (Navigator* navigator = Navigator::of(*this)) navigator->pop();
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
  // The mask drops lock states such as Caps Lock, so Alt alone with the arrow matches, while
  // Ctrl+Alt+Left goes on to the base class.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_MOD1_MASK && (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left)) {
    bar_.goBack();
    return true;
  }
  return Gtk::Box::on_key_press_event(event);
}

}  // namespace ostrel
