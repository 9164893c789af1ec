// The theme sheet, the palette rules as widgets get them, the terminal
// colours, the bundled fonts and their licences.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/gtk_support.h"
#include "ui/appearance.h"
#include "ui/assets.h"
#include "ui/common.h"
#include "ui/licenses.h"
#include "ui/terminal_colors.h"
#include "ui/text_scale.h"

namespace ostrel {
namespace {

using test::GtkTest;

TEST_F(GtkTest, TheSheetParsesWithoutAnError) {
  auto provider = Gtk::CssProvider::create();
  std::vector<std::string> errors;
  provider->signal_parsing_error().connect(
      [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        // GTK counts the lines of a section from zero, so one is added to match what an editor
        // shows.
        errors.push_back(std::to_string(section->get_start_line() + 1) + ": " + error.what());
      });
  EXPECT_NO_THROW(provider->load_from_data(appThemeCss()));
  // The message is evaluated only when the check fails, so errors.front() is never called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // In GTK CSS an @ starts either a named colour or an at-rule, so this also rejects @define-color
  // and @keyframes: the sheet has to reach GTK with every colour already written out.
  EXPECT_EQ(appThemeCss().find('@'), std::string::npos) << "a palette name was left unfilled";
}

// An opaque colour is written in the short hex form and a translucent one as rgba() with alpha as
// a fraction to four places: 0x77 is 119, and 119 / 255 gives 0.4667. Alpha is the top byte of an
// Argb, before red, green and blue.
TEST(Appearance, CssColorsKeepAlpha) {
  EXPECT_EQ(cssColor(0xFFFC5325), "#fc5325");
  EXPECT_EQ(cssColor(0x775F825F), "rgba(95,130,95,0.4667)");
}

// Widens 8-bit channels to the 16-bit ones GDK takes. Multiplying by 257 repeats the byte, so 0xFF
// becomes 0xFFFF and 0x80 becomes 0x8080; a shift by eight would leave full white slightly short
// of 1.0.
Gdk::RGBA rgba(Argb argb) {
  Gdk::RGBA color;
  color.set_rgba_u(static_cast<gushort>(((argb >> 16) & 0xFF) * 257), static_cast<gushort>(((argb >> 8) & 0xFF) * 257),
                   static_cast<gushort>((argb & 0xFF) * 257), static_cast<gushort>((argb >> 24) * 257));
  return color;
}

// Reads a colour as the cascade resolves it for the widget's current state, so flags set
// beforehand count. GTK hands back a newly allocated GdkRGBA; the wrapper copies it, which is why
// the original is freed here. The property must be a colour, since the result is stored through a
// GdkRGBA pointer.
Gdk::RGBA styleColor(Gtk::Widget& widget, const char* property) {
  GdkRGBA* value = nullptr;
  auto context = widget.get_style_context();
  gtk_style_context_get(context->gobj(), gtk_style_context_get_state(context->gobj()), property, &value, nullptr);
  Gdk::RGBA out(value, true);
  gdk_rgba_free(value);
  return out;
}

// The palette as the sheet hands it to real widgets in a window.
TEST_F(GtkTest, WidgetsTakeThePaletteFromTheSheet) {
  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  window.add(column);
  Gtk::Button filled("Connect"), outlined("Edit"), text("Forget");
  filled.get_style_context()->add_class("filled");
  text.get_style_context()->add_class("text");
  Gtk::Entry entry, focused;
  // Setting the flag by hand makes the focus rules match without the window having to receive real
  // keyboard focus.
  focused.set_state_flags(Gtk::STATE_FLAG_FOCUSED);
  // The three names cover the matching rule for labels: upper case still counts as production, a
  // longer name that starts with it does not, and any other name gets the neutral colours.
  EnvLabel production("PRODUCTION"), prefixed("production-eu"), staging("Staging");
  for (Gtk::Widget* w :
       std::vector<Gtk::Widget*>{&filled, &outlined, &text, &entry, &focused, &production, &prefixed, &staging}) {
    column.pack_start(*w);
  }
  window.show_all();

  struct Case {
    const char* what;
    Gtk::Widget* widget;
    const char* property;
    Argb expected;
  };
  const Case cases[] = {
      {"window", &window, "background-color", palette::kBackground},
      {"filled button", &filled, "background-color", palette::kAccent},
      {"outlined button", &outlined, "background-color", palette::kRaised},
      {"outlined button border", &outlined, "border-top-color", palette::kOutline},
      {"text button", &text, "color", palette::kTextButton},
      {"input fill", &entry, "background-color", palette::kInputFill},
      {"input outline", &entry, "border-top-color", palette::kOutline},
      {"focused input outline", &focused, "border-top-color", palette::kAccent},
      {"production label", &production, "color", 0xFFFFBC54},
      {"production border", &production, "border-top-color", 0xFFFFBC54},
      {"production fill", &production, "background-color", 0xFF30271A},
      {"label that only begins with production", &prefixed, "color", 0xFFBDC7D0},
      {"other label", &staging, "color", 0xFFBDC7D0},
      {"other border", &staging, "border-top-color", palette::kOutline},
      {"other fill", &staging, "background-color", 0xFF252A2D},
  };
  // Comparing the strings rounds the channels to 8 bits, so small floating-point differences
  // between the two conversions cannot fail a case.
  for (const Case& c : cases) {
    EXPECT_EQ(styleColor(*c.widget, c.property).to_string(), rgba(c.expected).to_string()) << c.what;
  }
}

// Position matters as much as value here. The test below expects colour index 0 to be the fifth
// entry, 0xFF202328, and index 15 the twentieth, so inserting or swapping an entry would shift the
// terminal's palette.
TEST(TerminalColors, TheThemeHasItsTwentyThreeEntriesInOrder) {
  const std::array<std::uint32_t, 23> expected = {
      0xFFF7F3EB, 0x664A80A5, 0xFFEEECE6, 0xFF0B0C0E, 0xFF202328, 0xFFDC6268, 0xFF0DBC79, 0xFFE5CF7D,
      0xFF55B6F1, 0xFFBC71BC, 0xFF42B4CA, 0xFFE5E5E5, 0xFF80868B, 0xFFF48771, 0xFF64D99C, 0xFFF5E68A,
      0xFF72C6FF, 0xFFE390E3, 0xFF79D8EF, 0xFFFFFFFF, 0xFF75623F, 0xFFC59952, 0xFF0C0F11};
  EXPECT_EQ(kOstrelTerminalTheme.entries(), expected);
}

// Indices 16 to 231 form a 6x6x6 cube: 100 - 16 = 84 = 2*36 + 2*6 + 0, so red and green are at
// level 2 (0x87) and blue is at 0. From 232 the greys rise by 10 from 8, reaching 238 (0xEE) at
// 255. Indices outside 0 to 255 fall back to the theme's third entry.
TEST(TerminalColors, IndexedColorsFollowTheThemeThenCubeThenGreys) {
  const std::pair<int, std::uint32_t> cases[] = {
      {0, 0xFF202328},   {15, 0xFFFFFFFF},  {16, 0xFF000000},  {21, 0xFF0000FF},  {100, 0xFF878700}, {196, 0xFFFF0000},
      {231, 0xFFFFFFFF}, {232, 0xFF080808}, {255, 0xFFEEEEEE}, {256, 0xFFEEECE6}, {-1, 0xFFEEECE6},
  };
  for (auto [index, color] : cases) EXPECT_EQ(indexedColor(kOstrelTerminalTheme, index), color) << index;
}

// The family Pango resolves a request to.
std::string familyFor(const char* family, PangoWeight weight) {
  // The default map is borrowed and must not be released, unlike the context, description and font
  // obtained below. Pango substitutes another font when a family is absent, so the answer is read
  // from the loaded font's own pattern rather than from the request.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* description = pango_font_description_from_string(family);
  pango_font_description_set_weight(description, weight);
  PangoFont* font = pango_font_map_load_font(map, context, description);
  std::string found;
  FcChar8* name = nullptr;
  if (font && PANGO_IS_FC_FONT(font) &&
      FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_FAMILY, 0, &name) == FcResultMatch) {
    // The name points into the font's pattern, so it is copied before the font is released. If no
    // font loads, the result stays empty.
    found = reinterpret_cast<const char*>(name);
  }
  if (font) g_object_unref(font);
  pango_font_description_free(description);
  g_object_unref(context);
  return found;
}

TEST_F(GtkTest, BothFamiliesAreTheProgramsOwnFonts) {
  // This process's application font set holds the bundled files, whatever
  // the system has installed.
  std::vector<std::string> files;
  FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  // Fontconfig may return no set at all; the list then stays empty and the comparison below
  // reports it.
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      files.push_back(std::filesystem::path(reinterpret_cast<const char*>(file)).filename().string());
    }
  }
  // The order in which fontconfig lists the files is not part of the check, so both sides are
  // compared sorted.
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"IBMPlexMono-Bold.ttf", "IBMPlexMono-Regular.ttf", "Roboto-Bold.ttf",
                                             "Roboto-Medium.ttf", "Roboto-Regular.ttf"}));
  // The file list shows that the fonts were added; this shows that asking for them by name really
  // reaches them. Roboto Medium is covered by the file list alone.
  for (auto [family, weight] : {std::pair{"IBM Plex Mono", PANGO_WEIGHT_NORMAL},
                                {"IBM Plex Mono", PANGO_WEIGHT_BOLD},
                                {"Roboto", PANGO_WEIGHT_NORMAL},
                                {"Roboto", PANGO_WEIGHT_BOLD}}) {
    EXPECT_EQ(familyFor(family, weight), family) << weight;
  }
}

TEST_F(GtkTest, FontLicencesComeInOrderAndAreReadOnlyWhenReached) {
  int laterReads = 0;
  registerLicenses(fontLicenses());
  // The reader counts its own calls, which makes it visible whether the visit produced this text
  // before anyone asked for it.
  registerLicenses({{"Later", [&] {
                       ++laterReads;
                       return std::string("text");
                     }}});
  std::vector<LicenseEntry> seen;
  visitLicenses([&](const LicenseEntry& entry) {
    seen.push_back(entry);
    // Returns true for the first entry and false for the second, which ends the visit just before
    // "Later".
    return seen.size() < 2;  // stop listening after the fonts
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].package, "IBM Plex Mono");
  EXPECT_NE(seen[0].text.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
  EXPECT_EQ(seen[1].package, "Roboto");
  EXPECT_NE(seen[1].text.find("Apache License"), std::string::npos);
  EXPECT_EQ(laterReads, 0) << "an entry past the reader's stop was read";
  // A visit that never stops does reach the last entry, so the zero above came from stopping early
  // and not from a lost registration.
  visitLicenses([](const LicenseEntry&) { return true; });
  EXPECT_EQ(laterReads, 1);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The desktop's font resolution sets the scale of every scaled breakpoint,
// and a change reaches the watchers as it happens.
TEST_F(GtkTest, TheTextScaleFollowsTheDesktopsFontResolution) {
  GtkSettings* settings = gtk_settings_get_default();
  gint saved = 0;
  // The settings object is shared by the whole process, so the value is kept and put back at the
  // end for the tests that follow.
  g_object_get(settings, "gtk-xft-dpi", &saved, nullptr);
  const auto setDpi = [settings](gint dpi) { g_object_set(settings, "gtk-xft-dpi", dpi, nullptr); };

  int heard = 0;
  {
    TextScaleWatch watch([&heard] { ++heard; });
    // The setting is in 1024ths of a dot per inch and 96 dpi is scale 1. So 120 * 1024 gives 120 /
    // 96 = 1.25, and a breakpoint of 720 becomes 900. The value -1 means the default and counts as
    // scale 1.
    const struct {
      gint dpi;
      double scale;
    } cases[] = {{96 * 1024, 1.0}, {192 * 1024, 2.0}, {120 * 1024, 1.25}, {-1, 1.0}};
    for (const auto& c : cases) {
      setDpi(c.dpi);
      EXPECT_DOUBLE_EQ(textScale(), c.scale) << c.dpi;
      EXPECT_DOUBLE_EQ(scaledBreakpoint(720), 720 * c.scale) << c.dpi;
    }
    // The first assignment may equal the desktop's own value and change nothing, so just the three
    // later steps are certain to be changes.
    EXPECT_GE(heard, 3) << "each change is heard";
  }
  const int before = heard;
  // The last value set was -1, so this is a real change that a live watch would have heard.
  setDpi(192 * 1024);
  EXPECT_EQ(heard, before) << "a destroyed watch hears nothing";
  setDpi(saved);
}

}  // namespace
}  // namespace ostrel
