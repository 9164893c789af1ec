/*
 * Builds the rows and sub-pages that the settings screens are put together from. Tappable and
 * plain rows share one column of title and subtitle, so both kinds wrap and align alike. A
 * sub-page is opened by wrapping a body in a page widget and handing it to the navigator found
 * above some widget. The task returned for it finishes when that page widget is destroyed, so a
 * caller may wait for the page to close or drop the task.
 */
#include "ui/settings/settings_rows.h"

#include <memory>

#include "ui/app_bar.h"
#include "ui/navigator.h"

namespace ostrel {

namespace {

// The subtitle label is made only for a non-empty text; an empty one would still take a line and
// the spacing of 2. WRAP_WORD_CHAR may break inside a word, so one long unbroken word can't force
// the row wider than its page.
Gtk::Box& titles(const std::string& title, const std::string& subtitle) {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->get_style_context()->add_class("title");
  heading->set_xalign(0);
  heading->set_line_wrap(true);
  heading->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  column->pack_start(*heading, Gtk::PACK_SHRINK);
  if (!subtitle.empty()) {
    auto* below = Gtk::manage(new Gtk::Label(subtitle));
    below->get_style_context()->add_class("subtitle");
    below->set_xalign(0);
    below->set_line_wrap(true);
    below->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    column->pack_start(*below, Gtk::PACK_SHRINK);
  }
  return *column;
}

// A pushed page that tells when it is gone.
class ClosingPage : public PushedPage {
 public:
  ClosingPage(const std::string& title, Gtk::Widget& body) : PushedPage(title, body) {}
  ~ClosingPage() override { closed_.complete(); }
  Task<void> closed() const { return closed_.task(); }

 private:
  // Completed only in the destructor, so the wait ends whichever way the page is taken down.
  Completer<void> closed_;
};

}  // namespace

ValueLabel::ValueLabel(const std::string& text) : Gtk::Label(text) {
  get_style_context()->add_class("monospace");
  get_style_context()->add_class("settings-value");
  set_valign(Gtk::ALIGN_CENTER);
  set_selectable(false);
}

LinkRow::LinkRow(const char* iconName, const std::string& title, std::function<void()> action,
                 const std::string& subtitle, Gtk::Widget* trailing, bool chevron)
    : title_(title) {
  get_style_context()->add_class("card-button");
  get_style_context()->add_class("list-row");
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  // The card button's own padding replaces the row's; the row keeps its inset.
  line->set_margin_start(16);
  line->set_margin_end(12);
  line->set_margin_top(10);
  line->set_margin_bottom(10);
  if (iconName) {
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    icon->set_pixel_size(22);
    icon->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*icon, Gtk::PACK_SHRINK);
  }
  // The titles take the spare width, which pushes the trailing widget and the chevron to the end
  // of the row.
  line->pack_start(titles(title, subtitle), Gtk::PACK_EXPAND_WIDGET);
  if (trailing) line->pack_start(*trailing, Gtk::PACK_SHRINK);
  if (chevron) {
    auto* arrow = Gtk::manage(new Gtk::Image());
    arrow->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    arrow->get_style_context()->add_class("muted");
    arrow->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*arrow, Gtk::PACK_SHRINK);
  }
  add(*line);
  get_accessible()->set_name(title);
  // An empty action connects nothing, since calling an empty std::function throws. The owner can
  // then connect its own handler to signal_clicked(), for instance one that needs the finished
  // row's pointer.
  if (action) signal_clicked().connect(std::move(action));
}

Gtk::Widget& plainRow(const std::string& title, Gtk::Widget* trailing, const std::string& subtitle) {
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  line->get_style_context()->add_class("list-row");
  line->pack_start(titles(title, subtitle), Gtk::PACK_EXPAND_WIDGET);
  if (trailing) line->pack_start(*trailing, Gtk::PACK_SHRINK);
  return *line;
}

Task<void> pushPage(Gtk::Widget& context, const std::string& title, Gtk::Widget& body) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) {
    std::unique_ptr<Gtk::Widget> unused(&body);  // never placed: it goes with this call
    return readyTask();
  }
  auto* page = Gtk::manage(new ClosingPage(title, body));
  navigator->push(*page);
  return page->closed();
}

Gtk::Widget& scrolledPage(Gtk::Widget& body) {
  // The margins sit on the body, inside the scroller, so they scroll with the content and the
  // scrollbar stays at the page edge.
  body.set_margin_start(20);
  body.set_margin_end(20);
  body.set_margin_top(8);
  body.set_margin_bottom(24);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(body);
  return *scroller;
}

}  // namespace ostrel
