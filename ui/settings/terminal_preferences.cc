/*
 * Lets the user edit the terminal's font size, command highlighting and row of extra keys. Control
 * runs in a circle: a widget's handler changes the workspace's settings and starts a write, and
 * the scope follower calls sync(), which copies the settings back into the widgets. While sync()
 * does so, a flag keeps the widgets' own change signals from being taken for the user's edits. A
 * write that fails leaves the setting changed in memory and shows a message if the widget it came
 * from is still there.
 */
#include "ui/settings/terminal_preferences.h"

#include <algorithm>
#include <cmath>

#include "core/storage/workspace.h"
#include "ui/common.h"
#include "ui/modal_dialog.h"
#include "ui/scope.h"
#include "ui/settings/settings_rows.h"
#include "ui/terminal/rebuild_focus.h"
#include "ui/widget_watch.h"

namespace ostrel {

namespace {

constexpr double kMinFontSize = 10;
constexpr double kMaxFontSize = 28;
constexpr const char* kHighlightingSubtitle = "Color commands and arguments as you type.";

// Catching here matters because persistFrom() drops the returned task, so nobody else would see
// the failure. The watch is made before the wait: by the time the write ends the user may have
// closed the page, and context may then be used only if it is still mounted.
Task<void> reportUnsaved(Gtk::Widget& context, Task<void> write) {
  WidgetWatch watch(context);
  try {
    co_await write;
  } catch (const std::exception&) {
    if (watch.mounted()) message(context, kChangeNotSaved);
  }
}

// Font size, highlighting and the way to the keyboard row.
class TerminalPreferences : public Gtk::Box {
 public:
  TerminalPreferences() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16) {
    // Set before the handlers are connected, because fitting the slider's start value into the
    // range can itself change the value, and that is no choice of the user's.
    size_.set_range(kMinFontSize, kMaxFontSize);
    size_.set_increments(1, 1);
    size_.set_digits(0);
    size_.set_round_digits(0);
    size_.set_draw_value(true);
    size_.set_value_pos(Gtk::POS_RIGHT);
    size_.set_hexpand(true);
    size_.get_accessible()->set_name("Terminal font size");
    // The false connects this ahead of GTK's default formatter, so the text made here is the one
    // drawn beside the slider.
    size_.signal_format_value().connect([](double value) { return Glib::ustring(fontSizeText(value)); }, false);
    size_.signal_value_changed().connect([this] { changed(); });
    colors_.set_valign(Gtk::ALIGN_CENTER);
    colors_.get_accessible()->set_name("Command highlighting");
    colors_.property_active().signal_changed().connect([this] { changed(); });

    auto* sizeRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    sizeRow->pack_start(plainRow("Terminal font size", &sizeValue_), Gtk::PACK_SHRINK);
    size_.set_margin_start(16);
    size_.set_margin_end(16);
    size_.set_margin_bottom(8);
    sizeRow->pack_start(size_, Gtk::PACK_SHRINK);
    // The action is left empty because the handler needs the row itself as the context for
    // pushPage(), and that pointer exists only after construction.
    auto* keys = Gtk::manage(new LinkRow("input-keyboard-symbolic", "Keyboard row", {}));
    keys->signal_clicked().connect(
        [keys] { (void)pushPage(*keys, "Keyboard row", scrolledPage(*Gtk::manage(new KeyRowSettings()))); });
    pack_start(*Gtk::manage(
                   new PanelRows({sizeRow, &plainRow("Command highlighting", &colors_, kHighlightingSubtitle), keys})),
               Gtk::PACK_SHRINK);
  }

 private:
  void sync() {
    if (!follower_.scope()) return;
    const Preferences& settings = follower_.scope()->workspace().settings;
    // Without the flag the first setter would call changed() while the second widget still shows
    // its old state. With 14 and highlighting on stored, and the switch still off, set_value(14)
    // would store highlighting as off; settings is a reference, so set_active() below would then
    // read that off as well.
    syncing_ = true;
    size_.set_value(settings.fontSize);
    sizeValue_.set_text(fontSizeText(settings.fontSize));
    colors_.set_active(settings.commandColors);
    syncing_ = false;
  }
  void changed() {
    if (syncing_ || !follower_.scope()) return;
    Workspace& workspace = follower_.scope()->workspace();
    // The slider works in doubles, so the value is rounded before it is compared and stored: 14.3
    // becomes 14, and if 14 is already stored and the switch agrees, nothing is written.
    const double size = std::round(size_.get_value());
    if (size == workspace.settings.fontSize && colors_.get_active() == workspace.settings.commandColors) return;
    workspace.settings.fontSize = size;
    workspace.settings.commandColors = colors_.get_active();
    persistFrom(*this, workspace);
  }

  ScopeFollower follower_{*this, [this] { sync(); }};
  bool syncing_ = false;
  Gtk::Scale size_{Gtk::ORIENTATION_HORIZONTAL};
  ValueLabel sizeValue_{""};
  Gtk::Switch colors_;
};

}  // namespace

// lround takes halves away from zero, so 12.5 gives "13 pt".
std::string fontSizeText(double size) { return std::to_string(static_cast<long>(std::lround(size))) + " pt"; }

// The write starts at once and the caller does not wait for it; the outcome is handled in
// reportUnsaved().
void persistFrom(Gtk::Widget& context, Workspace& workspace) { (void)reportUnsaved(context, workspace.persist()); }

KeyRowSettings::KeyRowSettings() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16) {
  auto* intro = Gtk::manage(new Gtk::Label(kIntro));
  intro->set_xalign(0);
  intro->set_line_wrap(true);
  intro->get_style_context()->add_class("body-large");
  pack_start(*intro, Gtk::PACK_SHRINK);
  auto* chips = Gtk::manage(new Gtk::FlowBox());
  chips->set_selection_mode(Gtk::SELECTION_NONE);
  chips->set_max_children_per_line(10);
  chips->set_column_spacing(8);
  chips->set_row_spacing(8);
  for (const std::string& label : Preferences::allowedKeys()) {
    auto* chip = Gtk::manage(new Gtk::ToggleButton(label));
    chip->get_style_context()->add_class("chip");
    chip->get_accessible()->set_name(label);
    // The label is captured by copy, as the loop variable is only a reference to the list's
    // element.
    chip->signal_toggled().connect([this, chip, label] { toggled(label, chip->get_active()); });
    chips_[label] = chip;
    chips->add(*chip);
  }
  pack_start(*chips, Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new Section("Order")), Gtk::PACK_SHRINK);
  pack_start(orderSlot_, Gtk::PACK_SHRINK);
}

// Sets each chip by whether its label is among the chosen keys, then builds the order list from
// scratch. The chips live as long as the page, while the order rows are replaced on every call.
void KeyRowSettings::sync() {
  if (!follower_.scope()) return;
  const std::vector<std::string>& keys = follower_.scope()->workspace().settings.keys;
  syncing_ = true;
  for (auto& [label, chip] : chips_) chip->set_active(std::find(keys.begin(), keys.end(), label) != keys.end());
  syncing_ = false;

  // The old rows may be handling the click that changed the order.
  RebuildFocus focus(orderSlot_);
  // Taken out of the slot now but destroyed only after the current event, so a button is not
  // deleted inside its own click handler. With no chosen keys no new panel is made and the slot
  // stays empty.
  if (order_) {
    orderSlot_.remove(*order_);
    retireAfterEvent(std::move(order_));
  }
  std::vector<Gtk::Widget*> rows;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    for (auto [name, icon, by] :
         {std::tuple{"Move earlier", "go-up-symbolic", -1}, {"Move later", "go-down-symbolic", 1}}) {
      auto* button = Gtk::manage(new Gtk::Button());
      button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
      button->set_relief(Gtk::RELIEF_NONE);
      button->set_tooltip_text(name);
      button->get_accessible()->set_name(name);
      // The name is built from the key and not from its position, so after a move the same name
      // belongs to the button in the key's new row, where the focus can be put back.
      button->set_name(focusName(std::string(name) + ":" + keys[i]));
      // The ends have nowhere to go: of three keys, "Move earlier" is off at index 0 and "Move
      // later" at index 2.
      button->set_sensitive(by < 0 ? i > 0 : i + 1 < keys.size());
      button->signal_clicked().connect([this, i, by = by] { move(i, by); });
      buttons->pack_start(*button, Gtk::PACK_SHRINK);
    }
    auto* title = Gtk::manage(new Gtk::Label(keys[i]));
    title->get_style_context()->add_class("monospace");
    title->get_style_context()->add_class("key-order-label");
    title->set_xalign(0);
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
    line->get_style_context()->add_class("list-row");
    line->get_style_context()->add_class("key-order");
    line->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    line->pack_start(*buttons, Gtk::PACK_SHRINK);
    rows.push_back(line);
  }
  if (!rows.empty()) {
    order_ = std::make_unique<PanelRows>(rows);
    orderSlot_.pack_start(*order_, Gtk::PACK_SHRINK);
    order_->show_all();
  }
  focus.restore();
}

void KeyRowSettings::toggled(const std::string& label, bool selected) {
  if (syncing_ || !follower_.scope()) return;
  Workspace& workspace = follower_.scope()->workspace();
  std::vector<std::string>& keys = workspace.settings.keys;
  const auto at = std::find(keys.begin(), keys.end(), label);
  // Returns when the list already agrees with the chip, so a label can't be added twice and
  // erase() below never gets end(). A newly chosen key goes to the end of the order.
  if (selected == (at != keys.end())) return;
  if (selected) {
    keys.push_back(label);
  } else {
    keys.erase(at);
  }
  persistFrom(*this, workspace);
}

// Moves one key by one place. The index was fixed when the row was built, so it is checked against
// the present list before use.
void KeyRowSettings::move(std::size_t index, int by) {
  if (!follower_.scope()) return;
  Workspace& workspace = follower_.scope()->workspace();
  std::vector<std::string>& keys = workspace.settings.keys;
  // Unsigned arithmetic covers both ends: index 0 with -1 wraps to the largest size_t, which the
  // check below refuses just as it does a step past the last key.
  const std::size_t to = index + by;
  if (index >= keys.size() || to >= keys.size()) return;
  // A copy, because erase() overwrites or removes the element. The target index holds for the
  // shortened list too: A, B, C with index 0 and by 1 becomes B, C and then B, A, C.
  const std::string label = keys[index];
  keys.erase(keys.begin() + index);
  keys.insert(keys.begin() + to, label);
  persistFrom(*this, workspace);
}

void openTerminalPreferences(Gtk::Widget& context) {
  (void)pushPage(context, "Terminal preferences", scrolledPage(*Gtk::manage(new TerminalPreferences())));
}

}  // namespace ostrel
