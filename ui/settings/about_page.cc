/*
 * Builds the About, privacy and licence pages and pushes them on the navigator above the widget
 * that asked. The brand panel takes its requested height and its painting from one scale and one
 * set of lengths, so both must change together. The licence list first groups the registered
 * entries by package, then gives each row its own copy of the texts to show on a further page.
 * Opening the online policy is the one step that waits, and it checks that its page still exists
 * before it reports a failure.
 */
#include "ui/settings/about_page.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "ui/appearance.h"
#include "ui/brand_art.h"
#include "ui/common.h"
#include "ui/licenses.h"
#include "ui/navigator.h"
#include "ui/settings/settings_rows.h"

namespace ostrel {

namespace {

// These lengths are pixels in a panel 360 wide. Measuring and painting both multiply them by
// scaleFor's result, so an edit here moves the two together.
constexpr double kDesignWidth = 360;
constexpr double kMargin = 24;
constexpr double kSymbolWidth = 86;
constexpr double kSymbolGap = 17;
constexpr double kWordmarkWidth = 158;
constexpr double kWordmarkGap = 5;
constexpr double kTaglineSize = 20;
constexpr const char* kTagline = "SSH Terminal & SFTP";

Glib::RefPtr<Pango::Layout> tagline(Gtk::Widget& widget, double scale) {
  auto layout = widget.create_pango_layout(kTagline);
  Pango::FontDescription font("Roboto");
  font.set_weight(Pango::WEIGHT_SEMIBOLD);
  // An absolute size counts in Pango units, not points, so the pixels are multiplied by
  // PANGO_SCALE. At scale 1.3 the text is 20 * 1.3 = 26 pixels high, whatever the screen's font
  // resolution.
  font.set_absolute_size(kTaglineSize * scale * PANGO_SCALE);
  layout->set_font_description(font);
  return layout;
}

// heightFor is static and has no widget to make a layout from, so this measures with the default
// font map. The font settings must stay equal to those in tagline(), or the panel asks for a
// height that differs from what it paints.
double taglineHeight(double scale) {
  // The line height of the tagline font at that size, without a widget.
  auto context = Glib::wrap(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  auto layout = Pango::Layout::create(context);
  Pango::FontDescription font("Roboto");
  font.set_weight(Pango::WEIGHT_SEMIBOLD);
  font.set_absolute_size(kTaglineSize * scale * PANGO_SCALE);
  layout->set_font_description(font);
  layout->set_text(kTagline);
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  return h;
}

Gtk::Widget& aboutBody() {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
  column->pack_start(*Gtk::manage(new Panel(*Gtk::manage(new BrandPanel()))), Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::manage(new PanelRows({
                         &plainRow("Version", Gtk::manage(new ValueLabel(kAppVersion))),
                         &plainRow("Developed by", Gtk::manage(new ValueLabel(kDeveloper))),
                     })),
                     Gtk::PACK_SHRINK);
  // The handler needs the row itself as the context, and that pointer exists only once the row is
  // built, so the click is connected afterwards and the constructor's callback stays empty.
  auto* licenses = Gtk::manage(new LinkRow("text-x-generic-symbolic", "Open-source licenses", {}));
  licenses->signal_clicked().connect([licenses] { openLicenses(*licenses); });
  column->pack_start(*Gtk::manage(new PanelRows({licenses})), Gtk::PACK_SHRINK);
  return scrolledPage(*column);
}

Gtk::Label& selectableText(const std::string& text, bool monospace) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_yalign(0);
  label->set_line_wrap(true);
  // Breaks inside a word when the word alone is wider than the line, so a long unbroken run in a
  // licence does not demand extra width.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_selectable(true);
  label->get_style_context()->add_class(monospace ? "monospace" : "body-large");
  if (monospace) label->get_style_context()->add_class("license-text");
  return *label;
}

// The privacy page: the button that opens the online policy, then the text.
class PrivacyPolicy : public Gtk::Box {
 public:
  explicit PrivacyPolicy(std::shared_ptr<UrlOpener> opener)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16), opener_(std::move(opener)) {
    auto* open = Gtk::manage(new Gtk::Button("Open online privacy policy"));
    open->set_image_from_icon_name("web-browser-symbolic", Gtk::ICON_SIZE_BUTTON);
    open->set_always_show_image(true);
    open->set_halign(Gtk::ALIGN_START);
    // Nothing waits for this task, so openOnline has to turn a failure into a message by itself.
    open->signal_clicked().connect([this] { (void)openOnline(); });
    pack_start(*open, Gtk::PACK_SHRINK);
    pack_start(selectableText(privacyPolicyText(), false), Gtk::PACK_SHRINK);
  }

 private:
  // A missing opener, an answer of false and a thrown std::exception all end in the same message,
  // which gives the address so that the user can visit it by hand.
  Task<void> openOnline() {
    // Taken before the wait: once the page is gone, lifetime_ is gone with it and can no longer be
    // asked.
    const LifetimeWatch watch = lifetime_.watch();
    bool opened = false;
    try {
      if (opener_) {
        Task<bool> opening = opener_->open(kPrivacyPolicyUrl);
        opened = co_await opening;
      }
    } catch (const std::exception&) {
      opened = false;
    }
    // The order matters: alive() comes before get_toplevel(), which needs a living page. GTK
    // returns the topmost ancestor even if that is no window, so get_is_toplevel() tells whether
    // the page is still in one.
    if (opened || !watch.alive() || !get_toplevel() || !get_toplevel()->get_is_toplevel()) co_return;
    message(*this, std::string("Could not open your browser. Visit ") + kPrivacyPolicyUrl + ".");
  }

  std::shared_ptr<UrlOpener> opener_;
  Lifetime lifetime_;
};

// One package's licence texts, one after the other.
Gtk::Widget& licenseTexts(const std::vector<std::string>& texts) {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 24));
  for (const std::string& text : texts) column->pack_start(selectableText(text, true), Gtk::PACK_SHRINK);
  return scrolledPage(*column);
}

}  // namespace

// Widths up to 270 give 0.75 and widths from 468 give 1.3. A width of 180 works out at 0.5 and is
// raised to 0.75; 540 works out at 1.5 and is lowered to 1.3.
double BrandPanel::scaleFor(double width) { return std::clamp(width / kDesignWidth, 0.75, 1.3); }

// Adds up the same pieces, in the same order, as on_draw steps through. At width 360 the margins
// and gaps come to 48 + 17 + 5 = 70, plus the two drawings and the tagline.
double BrandPanel::heightFor(double width) {
  const double s = scaleFor(width);
  return 2 * kMargin * s + brandHeight(BrandPart::symbol, kSymbolWidth * s) + kSymbolGap * s +
         brandHeight(BrandPart::wordmark, kWordmarkWidth * s) + kWordmarkGap * s + taglineHeight(s);
}

BrandPanel::BrandPanel() {
  get_style_context()->add_class("brand-panel");
  get_accessible()->set_name(kLabel);
  get_accessible()->set_role(Atk::ROLE_IMAGE);
}

// The height follows from the width through the scale, so GTK has to settle the width first and
// then ask for the height.
Gtk::SizeRequestMode BrandPanel::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void BrandPanel::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // 135 pixels, half the width at which the scale stops shrinking. Between 135 and 270 the panel
  // narrows while its contents keep the 0.75 size.
  minimum = int(kDesignWidth * 0.75 * 0.5);
  natural = int(kDesignWidth);
}

void BrandPanel::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // Rounded up, since cutting off the fraction would leave the panel up to a pixel shorter than
  // its contents.
  minimum = natural = int(std::ceil(heightFor(width)));
}

void BrandPanel::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = int(std::ceil(heightFor(kDesignWidth)));
}

bool BrandPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  const double s = scaleFor(w);
  paintBrandBackdrop(cr, w, h);
  double y = kMargin * s;
  const double x = kMargin * s;
  // Each save and restore pair confines the translation to one drawing, so y stays measured from
  // the top of the panel.
  cr->save();
  cr->translate(x, y);
  paintBrand(cr, BrandPart::symbol, kSymbolWidth * s);
  cr->restore();
  y += brandHeight(BrandPart::symbol, kSymbolWidth * s) + kSymbolGap * s;
  cr->save();
  cr->translate(x, y);
  paintBrand(cr, BrandPart::wordmark, kWordmarkWidth * s);
  cr->restore();
  y += brandHeight(BrandPart::wordmark, kWordmarkWidth * s) + kWordmarkGap * s;
  auto layout = tagline(*this, s);
  setSourceArgb(cr, palette::kLight);
  cr->move_to(x, y);
  layout->show_in_cairo_context(cr);
  return true;
}

// The body is built as an argument to the base constructor, before this object exists, which is
// why aboutBody is a free function.
AboutOstrel::AboutOstrel() : PushedPage("About", aboutBody()) {}

const std::string& privacyPolicyText() {
  static const std::string text =
      "Ostrel by Veldrane\n"
      "Ostrel connects directly to the servers you choose; nothing passes through Veldrane. Each server receives "
      "your IP address, your SSH user name, the authentication exchange, and the commands and files you send to "
      "it. Your private SSH keys stay on this device and are never sent to a server or to Veldrane. Server logs, "
      "and how long they are kept, are controlled by the server's administrator.\n"
      "\n"
      "Saved server profiles, preferences, snippets and trusted server fingerprints are stored locally on this "
      "device. Private keys and any passwords you choose to save are kept in the platform's secure storage (on "
      "Linux, your desktop keyring). When the app lock is on, device biometrics are checked by the operating "
      "system, which only tells Ostrel whether the check succeeded.\n"
      "\n"
      "Ostrel has no Veldrane account, advertising or analytics service. Files you download stay where you save "
      "them. To remove saved credentials, use \"Forget saved password\" in a server profile and remove keys under "
      "Settings \u2192 Key manager; to remove trusted fingerprints, use Settings \u2192 Trusted hosts. On mobile "
      "platforms, remove saved passwords, keys and fingerprints before uninstalling, since the secure storage may "
      "keep them after the app is gone.\n"
      "\n"
      "Questions about privacy: privacy@veldrane.com";
  return text;
}

void openAbout(Gtk::Widget& context) {
  if (Navigator* navigator = Navigator::of(context)) navigator->push(*Gtk::manage(new AboutOstrel()));
}

void openPrivacyPolicy(Gtk::Widget& context, std::shared_ptr<UrlOpener> opener) {
  (void)pushPage(context, "Privacy policy", scrolledPage(*Gtk::manage(new PrivacyPolicy(std::move(opener)))));
}

void openLicenses(Gtk::Widget& context) {
  // Grouped by package in the order the sources registered them.
  std::vector<std::string> order;
  // The map sorts by name, so order separately remembers when each package was first seen. Entries
  // for b, a, b give the order b, a, with two texts under b and one under a.
  std::map<std::string, std::vector<std::string>> texts;
  visitLicenses([&](const LicenseEntry& entry) {
    if (!texts.contains(entry.package)) order.push_back(entry.package);
    texts[entry.package].push_back(entry.text);
    return true;
  });
  std::vector<Gtk::Widget*> rows;
  for (const std::string& package : order) {
    const std::size_t count = texts[package].size();
    auto* row =
        Gtk::manage(new LinkRow(nullptr, package, {}, count == 1 ? "1 license" : std::to_string(count) + " licenses"));
    // The name and texts are captured by copy, because order and texts are locals that are gone by
    // the time the row is clicked.
    row->signal_clicked().connect(
        [row, package, texts = texts[package]] { (void)pushPage(*row, package, licenseTexts(texts)); });
    rows.push_back(row);
  }
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
  auto* intro = Gtk::manage(new Gtk::Label(std::string("Ostrel ") + kAppVersion));
  intro->get_style_context()->add_class("title-large");
  intro->set_xalign(0);
  column->pack_start(*intro, Gtk::PACK_SHRINK);
  if (!rows.empty()) column->pack_start(*Gtk::manage(new PanelRows(rows)), Gtk::PACK_SHRINK);
  (void)pushPage(context, "Open-source licenses", scrolledPage(*column));
}

}  // namespace ostrel
