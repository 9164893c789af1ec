// The program's one look: a dark theme with a warm orange accent. The palette
// is a set of 0xAARRGGBB constants; appTheme() is the GTK CSS sheet that turns
// it into widget rules. Views that draw with Cairo take their colours from the
// constants, views made of GTK widgets get them from the sheet through style
// classes (the class names are listed with the sheet).
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <string>

namespace ostrel {

using Argb = std::uint32_t;

namespace palette {
inline constexpr Argb kBackground = 0xFF0C0E11;  // window and app bars
inline constexpr Argb kRaised = 0xFF181B1E;      // dialogs, rails, sheets, outlined buttons
inline constexpr Argb kInputFill = 0xFF0C0F11;
inline constexpr Argb kAccent = 0xFFFC5325;
inline constexpr Argb kOnAccent = 0xFF101316;
inline constexpr Argb kLight = 0xFFF7F3EB;  // text and icons
inline constexpr Argb kMuted = 0xFFB2B5BB;
inline constexpr Argb kOutline = 0xFF545A60;
inline constexpr Argb kDivider = 0xFF3C4147;

inline constexpr Argb kPrimaryContainer = 0xFF50291E;
inline constexpr Argb kSecondaryContainer = 0xFF45251B;
inline constexpr Argb kError = 0xFFFF9B93;
inline constexpr Argb kOnError = 0xFF000000;
inline constexpr Argb kSurfaceContainer = 0xFF1B1E21;
inline constexpr Argb kSurfaceContainerHigh = 0xFF222529;  // pop-up menus
inline constexpr Argb kSurfaceContainerHighest = 0xFF2A2E32;
inline constexpr Argb kInverseSurface = 0xFF292D31;
inline constexpr Argb kCanvas = 0xFF121212;  // the scheme's background
inline constexpr Argb kSnackBar = 0xFF2B3034;
inline constexpr Argb kTextButton = 0xFFFF946F;
inline constexpr Argb kNavigationIndicator = 0xFF442419;
inline constexpr Argb kTextSelection = 0x775F825F;

// The terminal page's chrome.
inline constexpr Argb kChrome = 0xFF111214;
inline constexpr Argb kChromeSelected = 0xFF343434;  // a selected chrome button
inline constexpr Argb kChromeDisabled = 0xFF77787B;
inline constexpr Argb kChromeDim = 0xFFA8A8AA;
}  // namespace palette

inline constexpr const char* kInterfaceFont = "Roboto";
inline constexpr const char* kMonospaceFont = "IBM Plex Mono";

// Style classes the sheet knows, beyond GTK's own node names:
//   button.filled, button.outlined, button.text   the three button kinds
//   .app-bar (with label.title)                   a page's top bar
//   label.title-large, label.body-large            help pages' running text
//   .list-row (label.title, label.subtitle)        rows of lists and panels
//   .field (.field-label, .field-label.floating, .field-hint, .field-error,
//           .has-error)
//   .dialog-note, .dialog-heading                  texts in dialogs
//   .sheet, .drag-handle                           bottom sheets
//   .snackbar (label, button)                      the transient message
//   .navigation-bar, .navigation-rail (button.destination, :checked)
//   .section-title, .panel, .env-label(.production)
//   .monospace                                     addresses and fingerprints
//   .page                                          a page's background
//   .terminal-pane, .terminal-tools, button.chrome(.compact, .selected),
//   separator.chrome-divider, .find-bar, .paste-review   the terminal page
// Colours in CSS form ("#rrggbb" or "rgba(...)").
std::string cssColor(Argb color);

// The whole sheet.
const std::string& appThemeCss();
// The sheet as a provider, made once per process.
Glib::RefPtr<Gtk::CssProvider> appTheme();
// Installs appTheme() for every widget on the default screen and lowers
// medium or full font hinting to slight, which the bundled fonts need (once;
// later calls do nothing). Main thread.
void applyAppTheme();

// Sets a Cairo source colour from a palette value.
void setSourceArgb(const Cairo::RefPtr<Cairo::Context>& cr, Argb color, double opacity = 1.0);

}  // namespace ostrel
