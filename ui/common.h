// The kit every screen shares: the confirmation, form and message dialogs,
// and the section heading, card panel, card of rows and environment label.
//
// A "context" is any widget of the asking view. Dialogs are modal windows
// placed above the context's window and above every dialog already open on
// it; each yields exactly one result when it closes and is awaited from a
// coroutine. Closing a dialog any way but its action button (Cancel, Escape,
// a click outside it, its window going away) yields nothing or false. Main
// thread only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/notifier.h"
#include "core/secret.h"

namespace ostrel {

inline constexpr const char* kEnterAValue = "Enter a value";
// Shown when a change the user made could not be written to disk.
inline constexpr const char* kChangeNotSaved = "Could not save your change. Check the disk and try again.";

struct FieldSpec {
  std::string label;
  std::string initial = "";
  bool obscure = false;   // hidden as typed
  bool optional = false;  // an empty answer is accepted
  std::optional<std::string> hint = std::nullopt;
};

// What a form dialog yields: one value per FieldSpec in their order, exactly as
// typed (not trimmed), and the checkbox state (false without a checkbox).
// Every answer may be a secret, so all are kept as Secret.
struct Answers {
  std::vector<Secret> values;
  bool checked = false;

  // A copy of one value as plain text, for answers that are not secret.
  std::string text(std::size_t index) const { return std::string(values.at(index).view()); }
};

// Asks a yes/no question: content (a Gtk::manage'd widget the dialog takes
// over) scrolls under the title; the action button yields true, everything
// else false. Every question asked this way gives something up, so the
// focus starts on "Cancel" and Enter alone never answers yes. Fails
// (std::logic_error) when context is in no window; content is then freed.
Task<bool> confirm(Gtk::Widget& context, const std::string& title, Gtk::Widget& content, const std::string& action);

// The form dialog: optional note, one field per FieldSpec, an optional checkbox,
// "Cancel" and the action button. A field's hint shows while the field is
// empty, focused or not. Validation runs on submit only; a required field
// holding "" shows "Enter a value" (white space is a value). Enter moves to
// the next field and submits from the last. Yields nothing when cancelled.
// Fails (std::logic_error) when context is in no window.
Task<std::optional<Answers>> fields(Gtk::Widget& context, const std::string& title, std::vector<FieldSpec> specs,
                                    const std::string& action = "Save", std::optional<std::string> note = std::nullopt,
                                    std::optional<std::string> checkLabel = std::nullopt);

// Shows text as the transient message at the bottom of the window of
// context, replacing the one shown now at once. Does nothing when the context
// is no longer in a window or the window has no MessageHost.
void message(Gtk::Widget& context, const std::string& text);

// The layer that shows transient messages at the bottom of its area; the
// root view wraps its pages in one.
class MessageHost : public Gtk::Overlay {
 public:
  static constexpr std::chrono::milliseconds kShownFor{4000};

  explicit MessageHost(std::chrono::milliseconds shownFor = kShownFor);
  void show(const std::string& text);
  // The text shown now, if any.
  std::optional<std::string> current() const;

 private:
  void dismiss();

  std::chrono::milliseconds shownFor_;
  Gtk::Box* bar_ = nullptr;
  Gtk::Label* text_ = nullptr;
  Timer hideTimer_;
};

// The view above widget: its parent, or for a dialog window the window it
// stands over. Null at the root.
Gtk::Widget* enclosingView(Gtk::Widget& widget);

// The nearest widget above view that matches. From inside a dialog, whose
// window stands over the program's window rather than inside it, that is
// the first match in the window below it (the dialog belongs to what that
// window shows). Null when there is none.
Gtk::Widget* findAbove(Gtk::Widget& view, const std::function<bool(Gtk::Widget&)>& matches);
template <class T>
T* nearestAbove(Gtk::Widget& view) {
  return dynamic_cast<T*>(findAbove(view, [](Gtk::Widget& w) { return dynamic_cast<T*>(&w) != nullptr; }));
}

// A flat button showing only an icon, named by its tooltip for the eye and
// for the screen reader. Gtk::manage'd.
Gtk::Button& iconButton(const char* iconName, const std::string& tooltip);
// The tooltip of a control that shows no text of its own (an icon, a
// glyph), and the same text as its name for screen readers.
void nameByTooltip(Gtk::Widget& control, const std::string& tooltip);
// Ties a field to the label that names it: the label's text becomes the
// field's accessible name, and the two are related (labelled-by, label-for)
// for screen readers.
void labelField(Gtk::Label& label, Gtk::Widget& field);

// Whether the keyboard focus of area's window is on area or inside it.
bool holdsFocus(Gtk::Widget& area);

// The open dialogs, oldest first.
std::vector<Gtk::Window*> openDialogs();
// The window a new dialog for context goes over: the context's window, or
// the newest dialog open above it. Null when context is in no window.
Gtk::Window* dialogParent(Gtk::Widget& context);
// Hides every dialog over root while covered (and keeps new ones hidden), so
// a cover on root hides them too and nothing modal blocks it; shows them
// again when uncovered.
void coverDialogs(Gtk::Window& root, bool covered);
// fn runs whenever one of the dialogs gains or loses the focus.
[[nodiscard]] Subscription onDialogFocusChange(std::function<void()> fn);

// A heading row with the title in bold large type; space above unless first.
class Section : public Gtk::Box {
 public:
  explicit Section(const std::string& title, bool first = false);
};

// A card: rounded corners, a thin border, a dark fill; the child (a
// Gtk::manage'd widget) is clipped to the rounded shape.
class Panel : public Gtk::EventBox {
 public:
  static constexpr double kRadius = 14;

  explicit Panel(Gtk::Widget& child);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

// A Panel holding rows (Gtk::manage'd) in a column, with an indented divider
// between each two rows and none before the first.
class PanelRows : public Panel {
 public:
  static constexpr int kDividerIndent = 16;

  explicit PanelRows(const std::vector<Gtk::Widget*>& rows);
};

// A small rounded label naming an environment: amber for "production" in any
// mix of capitals, grey for every other name; one line, ellipsized.
class EnvLabel : public Gtk::Label {
 public:
  explicit EnvLabel(const std::string& environment);
  static bool isProduction(const std::string& environment);
};

}  // namespace ostrel
