/*
 * Gives the program its colours and its GTK style sheet. A sheet template is joined with a table
 * of palette colours: fillColors() writes each colour in as CSS text made by cssColor(),
 * appThemeCss() keeps the filled text, appTheme() parses it into one provider, and applyAppTheme()
 * attaches that provider to the default screen. The text and the provider are made at first use
 * and kept in function-level statics, so the look is fixed for the life of the process.
 * setSourceArgb() stands apart and hands the same packed colours to Cairo for drawing.
 */
#include "ui/appearance.h"

#include <cstdio>

namespace ostrel {

// Turns a packed colour into text for the style sheet. An opaque colour takes the short hex form,
// so 0xFF102030 becomes "#102030"; any other alpha, zero included, takes the rgba() form with the
// channels in decimal. A value written with six hex digits, such as 0x102030, has alpha 0 and so
// comes out fully transparent, not opaque.
std::string cssColor(Argb color) {
  // Alpha is in the top byte, then red, green and blue. The mask after each shift leaves a value
  // from 0 to 255, which keeps each %02x below at exactly two digits.
  const unsigned a = (color >> 24) & 0xFF, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  // The longest result is the rgba() form with three-digit channels, 24 characters and the
  // terminating zero. snprintf would cut a longer text short, so check this size when changing a
  // format.
  char text[48];
  if (a == 0xFF) {
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  } else {
    // Four decimals keep neighbouring alpha values apart, as one step is 1/255 or about 0.0039.
    // The divisor has to be 255.0: a is below 255 here, so integer division would give 0, and %f
    // needs a double. For 0x80 the quotient is 128/255, about 0.502.
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", r, g, b, a / 255.0);
  }
  return text;
}

namespace {

// Sheet text with @name@ placeholders for palette colours, filled in once.
constexpr const char* kSheet = R"css(
* {
  font-family: "Roboto", sans-serif;
  -gtk-secondary-caret-color: @accent@;
  caret-color: @accent@;
  outline-color: alpha(@accent@, 0.6);
}
window, .page, .background {
  background-color: @background@;
  color: @light@;
}
label { color: @light@; }
label.muted, .muted { color: @muted@; }
selection, *:selected, entry selection, label selection, textview text selection {
  background-color: @selection@;
  color: @light@;
}
separator {
  background-color: @divider@;
  min-width: 1px;
  min-height: 1px;
}
image, .icon { color: @light@; -gtk-icon-style: symbolic; }
.monospace { font-family: "IBM Plex Mono", monospace; }
scrollbar { background-color: transparent; border: none; }
scrollbar slider { background-color: alpha(@light@, 0.28); border-radius: 8px; min-width: 6px; min-height: 6px; }
tooltip, tooltip.background { background-color: @inverse@; color: @light@; border-radius: 8px; }
tooltip * { color: @light@; }

/* App bars, including the window's own header bar. */
headerbar, .app-bar {
  background-image: none;
  background-color: @background@;
  color: @light@;
  border: none;
  box-shadow: none;
  min-height: 56px;
}
headerbar .title, .app-bar label.title {
  font-size: 21px;
  font-weight: 700;
  color: @light@;
}
headerbar { padding: 0 12px; }

/* Running text of help pages: the large title and body styles. */
label.title-large { font-size: 22px; font-weight: 400; color: @light@; }
label.body-large { font-size: 16px; font-weight: 400; color: @light@; }

/* Buttons: the toolkit's default is the outlined kind. */
button {
  background-image: none;
  background-color: @raised@;
  color: @light@;
  border: 1px solid @outline@;
  border-radius: 11px;
  box-shadow: none;
  text-shadow: none;
  -gtk-icon-shadow: none;
  min-height: 46px;
  min-width: 46px;
  padding: 0 16px;
}
button label { font-size: 15px; font-weight: 600; color: inherit; }
button:hover { background-color: shade(@raised@, 1.25); }
button:active, button:checked { background-color: @high@; }
button:disabled { color: alpha(@light@, 0.38); border-color: alpha(@outline@, 0.5); }
button:disabled label { color: alpha(@light@, 0.38); }
button.filled {
  background-color: @accent@;
  color: @onAccent@;
  border-color: @accent@;
  border-radius: 11px;
  min-height: 40px;
  padding: 0 24px;
}
button.filled label { font-size: 14px; font-weight: 500; color: @onAccent@; }
button.filled image { color: @onAccent@; }
button.filled:hover { background-color: shade(@accent@, 1.08); }
button.filled:active { background-color: shade(@accent@, 0.92); }
button.filled:disabled { background-color: alpha(@light@, 0.12); border-color: transparent; }
button.filled:disabled label, button.filled:disabled image { color: alpha(@light@, 0.38); }
/* The keyboard focus: a ring just outside the control that follows its
   corners (outline radius = corner radius + offset + width). GTK draws it
   only once the keyboard is in use. */
button, checkbutton {
  outline-style: solid;
  outline-width: 2px;
  outline-offset: 2px;
  outline-color: @accent@;
  -gtk-outline-radius: 15px;
}
checkbutton { -gtk-outline-radius: 10px; }
button.text, button.flat {
  background-color: transparent;
  border-color: transparent;
  color: @textButton@;
  min-height: 40px;
  padding: 0 12px;
}
button.text label, button.flat label { font-size: 14px; font-weight: 500; color: @textButton@; }
button.text:hover, button.flat:hover { background-color: alpha(@textButton@, 0.08); }
button.text:active, button.flat:active { background-color: alpha(@textButton@, 0.14); }
headerbar button.titlebutton {
  min-height: 28px;
  min-width: 28px;
  padding: 0;
  border: none;
  background-color: transparent;
}

/* Check boxes and switches in the accent colour. */
checkbutton, radiobutton { color: @light@; }
checkbutton label { font-size: 15px; }
check, radio {
  background-image: none;
  background-color: transparent;
  border: 2px solid @muted@;
  border-radius: 3px;
  min-width: 16px;
  min-height: 16px;
  color: @onAccent@;
  -gtk-icon-source: none;
}
check:checked, radio:checked {
  background-color: @accent@;
  border-color: @accent@;
  -gtk-icon-source: -gtk-icontheme("object-select-symbolic");
}
switch { background-color: @highest@; border: 2px solid @outline@; border-radius: 16px; }
/* A disclosure: its title in the body's colour with the same focus ring. */
expander title { color: @light@; font-size: 15px; padding: 2px 4px; }
expander title > arrow { color: @muted@; min-width: 16px; min-height: 16px; }
expander {
  outline-style: solid;
  outline-width: 2px;
  outline-offset: 2px;
  outline-color: @accent@;
  -gtk-outline-radius: 8px;
}
/* Switches and sliders take the keyboard too: the same ring. */
switch, scale {
  outline-style: solid;
  outline-width: 2px;
  outline-offset: 2px;
  outline-color: @accent@;
}
switch { -gtk-outline-radius: 20px; }
scale { -gtk-outline-radius: 8px; }
switch:checked { background-color: @accent@; border-color: @accent@; }
switch slider { background-color: @light@; border-radius: 14px; border: none; min-width: 22px; min-height: 22px; }
scale trough { background-color: @divider@; min-height: 4px; border-radius: 2px; }
scale highlight { background-color: @accent@; border-radius: 2px; }
scale slider { background-color: @accent@; border-radius: 10px; min-width: 20px; min-height: 20px; border: none; }
progressbar trough { background-color: @divider@; border: none; border-radius: 2px; min-height: 4px; }
progressbar progress { background-color: @accent@; border: none; border-radius: 2px; min-height: 4px; }
flowboxchild { padding: 0; }

/* Text inputs: a filled field with an outline that turns to the accent when
   focused; the label floats above the outline once focused or filled. */
entry {
  background-image: none;
  background-color: @inputFill@;
  color: @light@;
  border: 1px solid @outline@;
  border-radius: 10px;
  box-shadow: none;
  min-height: 52px;
  padding: 0 14px;
  font-size: 16px;
}
entry:focus {
  border-color: @accent@;
  box-shadow: inset 0 0 0 0.5px @accent@;
}
entry image { color: @muted@; }
entry placeholder, entry.placeholder { color: @muted@; }
.field-hint { color: @muted@; font-size: 16px; }
.field-label {
  color: @muted@;
  font-size: 16px;
  padding: 0 4px;
}
.field-label.floating {
  font-size: 12px;
  background-color: @raised@;
}
.field.focused .field-label.floating { color: @accent@; }
.field-error { color: @error@; font-size: 12px; padding: 4px 16px 0 16px; }
.field.has-error entry { border-color: @error@; }
.field.has-error .field-label { color: @error@; }

/* List rows: a leading icon, a title and a subtitle. */
.list-row { min-height: 48px; padding: 4px 16px; }
.list-row image { color: @light@; min-width: 24px; }
.list-row label.title { font-size: 16px; font-weight: 600; color: @light@; }
.list-row label.subtitle { font-size: 14px; color: @muted@; }

/* Dialogs: a raised card with a thin outline. */
dialog, dialog.background, window.dialog.background, messagedialog.background {
  background-color: @raised@;
  color: @light@;
}
dialog decoration, window.dialog decoration {
  border-radius: 11px;
  border: 1px solid @outline@;
  box-shadow: 0 8px 24px rgba(0,0,0,0.5);
}
/* Without a compositor (and a window manager that takes frame extents)
   there is no room for a shadow or round corners: the frame is square. */
dialog.solid-csd decoration, window.dialog.solid-csd decoration {
  border-radius: 0;
  box-shadow: none;
  margin: 0;
  padding: 0;
  background-color: @raised@;
}
/* The header bar stays inside the frame's border: GTK's own theme pulls it
   1 over the border, which then breaks off along the title. */
dialog headerbar, window.dialog headerbar {
  background-color: @raised@;
  border-radius: 10px 10px 0 0;
  margin: 0;
  min-height: 52px;
}
dialog.solid-csd headerbar, window.dialog.solid-csd headerbar { border-radius: 0; }
dialog headerbar .title { font-size: 20px; font-weight: 600; }
.dialog-note { color: @muted@; font-size: 14px; }
.dialog-heading { font-weight: 700; font-size: 15px; }
.dialog-body { font-size: 14px; color: @light@; }
.fingerprint { font-size: 12px; }

/* Pop-up menus. */
menu, .menu, .context-menu, popover, popover.background {
  background-color: @high@;
  color: @light@;
  border: 1px solid @outline@;
  border-radius: 11px;
  box-shadow: 0 4px 16px rgba(0,0,0,0.45);
}
menu menuitem, popover modelbutton { color: @light@; min-height: 40px; padding: 0 12px; }
menu menuitem:hover, popover modelbutton:hover { background-color: @highest@; }

/* Bottom sheets. */
.sheet { background-color: @raised@; border-radius: 16px 16px 0 0; }
.drag-handle { background-color: @outline@; border-radius: 2px; min-width: 32px; min-height: 4px; }

/* The transient message at the bottom of the window. */
.snackbar {
  background-color: @snackbar@;
  border-radius: 6px;
  padding: 4px 8px 4px 16px;
  box-shadow: 0 3px 10px rgba(0,0,0,0.45);
}
.snackbar label { color: @light@; font-size: 14px; }
.snackbar button { color: @accent@; background-color: transparent; border-color: transparent; }
.snackbar button label { color: @accent@; }

/* Navigation: a bottom bar on narrow windows, a rail on wide ones. */
.navigation-bar {
  background-color: @background@;
  min-height: 66px;
  box-shadow: none;
}
.navigation-rail { background-color: @raised@; }
.navigation-bar button.destination, .navigation-rail button.destination {
  background-color: transparent;
  border: none;
  min-height: 56px;
  padding: 0;
}
button.destination label { font-size: 12px; font-weight: 500; color: @light@; }
button.destination image { color: @light@; -gtk-icon-transform: none; }
button.destination .indicator { border-radius: 16px; min-width: 56px; min-height: 30px; }
button.destination:checked { background-color: transparent; }
button.destination:checked .indicator { background-color: @indicator@; }
button.destination:checked label { font-weight: 700; color: @accent@; }
button.destination:checked image { color: @accent@; }

/* Shared views. */
.section-title { font-size: 20px; font-weight: 700; color: @light@; }
.panel { background-color: @raised@; border: 1px solid @divider@; border-radius: 14px; }
.env-label {
  font-size: 12px;
  font-weight: 600;
  border-radius: 6px;
  border: 1px solid @outline@;
  padding: 1px 7px;
  color: #bdc7d0;
  background-color: #252a2d;
}
.env-label.production { color: #ffbc54; border-color: #ffbc54; background-color: #30271a; }

/* The terminal page: a near-black chrome around the terminal. */
.terminal-pane, .terminal-tools, .find-bar { background-color: @chrome@; }
.terminal-pane scrollbar { background-color: @chrome@; }
.terminal-tools separator.hairline { background-color: alpha(@light@, 0.12); }
button.chrome {
  background-color: transparent;
  border: none;
  border-radius: 5px;
  min-width: 0;
  min-height: 0;
  padding: 0 18px;
  color: @light@;
}
button.chrome.compact { padding: 0 8px; }
button.chrome { -gtk-outline-radius: 9px; }
button.chrome label { font-family: "Roboto"; font-size: 15px; font-weight: 500; color: inherit; }
button.chrome:hover { background-color: alpha(@light@, 0.07); }
button.chrome.selected { background-color: @chromeSelected@; }
button.chrome:disabled, button.chrome:disabled label, button.chrome:disabled .glyph { color: @chromeDisabled@; }
separator.chrome-divider { background-color: alpha(@light@, 0.18); min-width: 1px; min-height: 23px; }
.glyph { color: inherit; }
.find-bar { padding: 6px 10px; border-bottom: 1px solid alpha(@light@, 0.12); }
.find-bar entry { min-height: 34px; font-size: 14px; border-radius: 8px; }
.find-bar .find-counter { color: @chromeDim@; font-size: 13px; margin: 0 10px; }
.find-bar button.find-button {
  background-color: transparent;
  border: none;
  min-width: 36px;
  min-height: 36px;
  padding: 0;
  color: @light@;
}
.find-bar button.find-button:disabled { color: @chromeDisabled@; }
.paste-review { font-family: "IBM Plex Mono", monospace; font-size: 12px; }

/* The lock cover and the start screens. */
.bootstrap label { font-size: 15px; }
.lock-cover { background-color: @background@; }
.lock-message { color: @light@; font-size: 15px; }

/* The host form: the server page and the quick-connect dialog. */
.field-help { color: @muted@; font-size: 12px; padding: 4px 16px 0 16px; }
.field.read-only entry { color: @muted@; }
.host-form-choice-title { color: @muted@; font-size: 13px; padding: 0 4px; }
.host-form-switch { min-height: 48px; }
.host-form-switch-title { font-size: 16px; }
.host-form-switch-subtitle { color: @muted@; font-size: 13px; }
/* The terminal screen: header, tab strip, connection banner. */
.terminal-screen { background-color: @chrome@; }
.connection-header, .session-tabs { background-color: @chrome@; }
.connection-header separator.hairline { background-color: alpha(@light@, 0.12); }
button.chrome image, button.chrome .glyph { color: inherit; }
button.chrome:disabled image { color: @chromeDisabled@; }
button.chrome.chrome-back { padding: 0; }
menubutton.session-menu, button.session-menu, .session-menu button {
  background-color: transparent;
  border: none;
  box-shadow: none;
  min-width: 0;
  min-height: 0;
  padding: 0;
  border-radius: 5px;
  color: @light@;
}
.session-menu-list menuitem { min-height: 48px; padding: 0 16px; }
.connection-info label.connection-title { font-size: 17px; font-weight: 700; color: @light@; }
.connection-info label.env-chip {
  font-size: 13px;
  border-radius: 16px;
  border: 1px solid @outline@;
  padding: 1px 9px;
  color: @light@;
  background-color: @highest@;
}
.connection-info.narrow label.env-chip { font-size: 11px; }
.connection-info label.env-chip.production { color: #ffbc54; border-color: #ffbc54; background-color: #322713; }
.connection-info label.status-word { font-size: 14px; font-weight: 600; }
.connection-info.narrow label.status-word { font-size: 11px; }
label.status-online { color: #71df85; }
label.status-connecting { color: #ffbc54; }
label.status-offline { color: @chromeDim@; }
.session-tab button {
  background-color: transparent;
  background-image: none;
  border: none;
  border-radius: 0;
  box-shadow: none;
  min-height: 0;
  padding: 0 0 0 12px;
  color: @chromeDim@;
}
.session-tab button:checked { background-color: transparent; }
.session-tab button:hover { background-color: alpha(@light@, 0.05); }
.session-tab label { font-size: 14px; font-weight: 400; color: @chromeDim@; }
.session-tab.selected label { font-weight: 600; color: @light@; }
.session-tab .glyph { color: @chromeDim@; }
.session-tab button.tab-close { padding: 0; border-radius: 5px; }
.connection-banner.strip { background-color: @highest@; }
.connection-banner.strip label.banner-text { font-size: 13px; color: @light@; }
.connection-banner.host-key-changed { background-color: @highest@; }
.connection-banner label.banner-title { color: @error@; font-weight: 700; font-size: 15px; }
.connection-banner label.fingerprints { font-family: "IBM Plex Mono", monospace; font-size: 12px; }
.connection-banner label.banner-text { font-size: 13px; }
/* Home screen and session cards. */
.home-title { font-size: 30px; font-weight: 700; color: @light@; }
.home-title.compact { font-size: 22px; }
.home-content { padding-bottom: 24px; }
button.accent-icon { background-color: @accent@; border-color: @accent@; color: @onAccent@; border-radius: 12px; padding: 0; }
button.accent-icon image { color: @onAccent@; }
button.accent-icon:hover { background-color: shade(@accent@, 1.08); }
.navigation-rail button.destination { min-height: 64px; margin: 0 8px; }
.navigation-bar { border-top: 1px solid @divider@; }
button.destination:checked .nav-glyph { color: @accent@; }
.nav-glyph { color: @light@; }
entry.dense { min-height: 42px; font-size: 15px; }
.group-heading { font-size: 14px; font-weight: 700; color: @muted@; margin-top: 8px; }
button.card-button {
  background-color: transparent;
  border: none;
  border-radius: 14px;
  padding: 0;
  min-height: 0;
  -gtk-outline-radius: 14px;
  outline-offset: -2px;
}
button.card-button:hover { background-color: alpha(@light@, 0.04); }
button.card-button:active { background-color: alpha(@light@, 0.10); }
.host-tile button.card-button { padding: 12px 8px 12px 16px; }
.host-title, .session-title { font-size: 16px; font-weight: 700; color: @light@; }
.host-address, .session-address { font-size: 13px; font-weight: 400; color: @muted@; }
button.tile-menu { background-color: transparent; border: none; min-width: 40px; min-height: 40px; padding: 0; }
button.tile-menu:hover { background-color: alpha(@light@, 0.08); }
.session-card-body { padding: 16px; }
.session-card-footer { padding: 12px 16px; }
.session-card-footer label { font-size: 14px; font-weight: 600; color: @light@; }
.session-status { font-size: 13px; color: @muted@; }
.empty-panel { padding: 24px 16px; }
.empty-title { font-size: 16px; font-weight: 700; color: @light@; }
.empty-text { font-size: 14px; }
.app-bar label.subtitle { font-size: 12px; }
.files-content { padding: 0 16px 16px 16px; }
.files-path-row { padding: 8px 0; }
.files-path { font-size: 14px; color: @light@; }
.files-notice { padding: 8px 0; }
.files-actions { padding: 8px 0; }
.files-transfer { padding: 12px 8px 12px 16px; }
.files-transfer label.title { font-size: 15px; font-weight: 600; color: @light@; }
.files-transfer label.subtitle { font-size: 13px; color: @muted@; }
button.files-row { border-radius: 10px; }
button.files-row label.title { font-size: 15px; font-weight: 400; }
.files-empty { padding: 24px 0; font-size: 14px; }
.files-page progressbar progress { background-color: @accent@; border-color: @accent@; }
.files-page progressbar trough { background-color: alpha(@light@, 0.12); border: none; }

/* Settings: selectable chips (checked: accent outline and tint), order rows. */
button.chip { min-width: 48px; min-height: 36px; border-radius: 10px; }
button.chip:checked { background-color: alpha(@accent@, 0.18); border-color: @accent@; }
button.chip:checked label { color: @accent@; font-weight: 700; }
.key-order button:disabled image { color: alpha(@light@, 0.26); }
.settings-value { color: @muted@; font-size: 14px; }
)css";

// One row of the placeholder table: a name used in the sheet and the colour that replaces it. It
// holds just a literal's address and a number, so the whole table can be constexpr.
struct Name {
  // Written without the surrounding @ signs, which fillColors() adds; the match is case-sensitive.
  const char* name;
  // Packed with alpha on top, as cssColor() expects. A translucent entry is possible and ends up
  // as rgba() in the sheet.
  Argb color;
};

// Each placeholder in the sheet needs a row here: a name with no row stays in the text as a
// literal @name@ and goes to the CSS parser like that. Row order does not matter, because the
// replacement text holds no @ and cannot form a new placeholder. Names may begin alike, as high
// and highest or chrome and chromeDim do, since the closing @ is part of what is searched for.
constexpr Name kNames[] = {
    {"background", palette::kBackground},
    {"raised", palette::kRaised},
    {"inputFill", palette::kInputFill},
    {"accent", palette::kAccent},
    {"onAccent", palette::kOnAccent},
    {"light", palette::kLight},
    {"muted", palette::kMuted},
    {"outline", palette::kOutline},
    {"divider", palette::kDivider},
    {"error", palette::kError},
    {"high", palette::kSurfaceContainerHigh},
    {"highest", palette::kSurfaceContainerHighest},
    {"inverse", palette::kInverseSurface},
    {"snackbar", palette::kSnackBar},
    {"textButton", palette::kTextButton},
    {"indicator", palette::kNavigationIndicator},
    {"selection", palette::kTextSelection},
    {"chrome", palette::kChrome},
    {"chromeSelected", palette::kChromeSelected},
    {"chromeDisabled", palette::kChromeDisabled},
    {"chromeDim", palette::kChromeDim},
};

// Replaces the placeholders one table row at a time, each with a full pass over the text. The
// sheet comes in by value, so the edits are made on a private copy and kSheet stays as it was.
// appThemeCss() keeps the result, so the cost of the passes is paid once.
std::string fillColors(std::string sheet) {
  for (const Name& entry : kNames) {
    // The @ signs keep plain words of the sheet out of the match: outline, selection and
    // background are row names but also appear as CSS properties or selectors, which must stay
    // untouched.
    const std::string placeholder = std::string("@") + entry.name + "@";
    const std::string value = cssColor(entry.color);
    // The search resumes just past the inserted text, as value and placeholder can differ in
    // length. In "color: @high@;" the match is at 7; six characters give way to a seven-character
    // value such as "#102030", and the next search starts at 14, on the semicolon. If the value
    // ends the text, the start equals the length and find() returns npos, which ends the loop.
    for (auto at = sheet.find(placeholder); at != std::string::npos; at = sheet.find(placeholder, at + value.size())) {
      sheet.replace(at, placeholder.size(), value);
    }
  }
  return sheet;
}

}  // namespace

// The finished sheet as text. The reference stays good until the program's statics are destroyed
// at exit, so a caller can keep it without a copy.
const std::string& appThemeCss() {
  // Filled on the first call only. If several threads arrive together, C++ lets one run the
  // initialisation while the others wait.
  static const std::string sheet = fillColors(kSheet);
  return sheet;
}

// The sheet as a parsed provider, one object shared by all callers. Each call returns another
// reference to it, so loading something else into it through one of them would restyle everything
// it is attached to.
Glib::RefPtr<Gtk::CssProvider> appTheme() {
  // The lambda makes creating and loading a single initialisation, so the static is set only once
  // the provider has its sheet. If loading throws, it remains unset and the next call starts over.
  static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto made = Gtk::CssProvider::create();
    // gtkmm reports a sheet that does not parse by throwing a Glib::Error, which passes on to the
    // caller that first asked for the theme. A mistake in kSheet therefore shows up at run time,
    // not when building.
    made->load_from_data(appThemeCss());
    return made;
  }();
  return provider;
}

// Puts the theme on the default screen, where it reaches the program's widgets on that screen, and
// lowers strong font hinting. After the first success further calls return at once. It needs an
// open display: before there is one the call does nothing and can be repeated later.
void applyAppTheme() {
  static bool applied = false;
  if (applied) return;
  auto screen = Gdk::Screen::get_default();
  // There is no default screen until a display is open. Returning before the flag is set leaves
  // the next call free to try again.
  if (!screen) return;
  // Above the user's own GTK theme and settings: the program has one look.
  Gtk::StyleContext::add_provider_for_screen(screen, appTheme(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The bundled Roboto is the unhinted build, made for slight hinting:
  // medium or full hinting (GTK's own default without a settings daemon)
  // drops small details such as the colon of a bold "host:22".
  GtkSettings* settings = gtk_settings_get_default();
  // Starts as null so that the test and the g_free() below also hold when the setting has no
  // value.
  gchar* style = nullptr;
  // g_object_get() hands back its own copy of the string, which this function then has to free.
  // The trailing nullptr ends the variable argument list; without it the call would read on past
  // its arguments.
  g_object_get(settings, "gtk-xft-hintstyle", &style, nullptr);
  // Only the two stronger styles are lowered. "hintnone" and "hintslight" stay as they are set,
  // and so does a missing value. The null test has to come first, because g_str_equal() compares
  // the strings themselves.
  if (style && (g_str_equal(style, "hintmedium") || g_str_equal(style, "hintfull"))) {
    // This changes the GtkSettings object of this process and is not written back to the desktop's
    // configuration.
    g_object_set(settings, "gtk-xft-hintstyle", "hintslight", nullptr);
  }
  g_free(style);
  // Set last, after the provider is attached: if appTheme() throws, the flag is still false and a
  // later call does the work.
  applied = true;
}

// Makes a packed colour Cairo's current source for what is drawn next. The opacity scales the
// colour's own alpha and does not replace it: 0x80FFFFFF with opacity 0.5 gives 128/255 * 0.5,
// about 0.25, and a colour with alpha 0 stays invisible at any opacity. The source remains in
// force on the context until another is set or a saved state is restored.
void setSourceArgb(const Cairo::RefPtr<Cairo::Context>& cr, Argb color, double opacity) {
  // Cairo takes channels from 0 to 1, so a byte of 255 has to map to exactly 1.0; dividing by 256
  // would leave opaque colours slightly see-through.
  const double a = ((color >> 24) & 0xFF) / 255.0;
  // Red, green and blue go in without the opacity: set_source_rgba() expects colour that is not
  // premultiplied, so scaling them by alpha as well would darken translucent shapes.
  cr->set_source_rgba(((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                      a * opacity);
}

}  // namespace ostrel
