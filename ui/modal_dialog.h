// The base of every modal dialog: a window over a parent window with the
// program's title bar, a scrolling body and a row of buttons. Dialogs are
// opened with openDialog, which hands them to the registry of open dialogs
// (the one that dialogParent, coverDialogs and openDialogs of ui/common.h
// read); a dialog closes once and the registry drops it from the main loop
// afterwards. Main thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

namespace ostrel {

class ModalDialog : public Gtk::Dialog {
 public:
  static constexpr int kWidth = 440;
  static constexpr int kMargin = 24;
  static constexpr int kMaxBodyHeight = 520;

  ModalDialog(Gtk::Window& parent, const std::string& title, int width = kWidth);
  ~ModalDialog() override;

  Gtk::Window& root() const { return *root_; }
  Gtk::Window& parentWindow() const { return *parent_; }
  bool closed() const { return closed_; }

  // Shows the dialog unless its root is covered; then it waits for the cover
  // to lift.
  void open();
  void setCovered(bool covered);

 protected:
  // Completes the dialog's result; called exactly once.
  virtual void finish(bool accepted) = 0;

  Gtk::Box& body() { return *body_; }
  Gtk::ScrolledWindow& bodyScroller() { return *scroller_; }
  // The row under the scrolling body that addButtons fills.
  Gtk::Box& buttonRow() { return *buttons_; }

  // The body's height at its width, up to a limit past which it scrolls. A
  // scrolled window asks its child for a height without telling it the
  // width, which undersizes wrapped text; so the body is measured here, at
  // first for the dialog's width, then again for the width it really got.
  void fitBody();
  // The tallest the body grows before it scrolls (by default from the
  // parent's height when the dialog opens); refits the body.
  void setMaxBodyHeight(int height);

  // "Cancel" and the filled action button.
  Gtk::Button& addButtons(const std::string& action);
  Gtk::Button& cancelButton() { return *cancel_; }

  // The widget that has the keyboard focus when the dialog first shows.
  void focusFirst(Gtk::Widget& widget) { firstFocus_ = &widget; }

  void on_show() override;
  void close(bool accepted);
  void on_response(int) override;
  // With a modal dialog up, GTK hands it the presses meant for other windows
  // of the program: a press outside the dialog dismisses it.
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  static Gtk::Window* rootOf(Gtk::Window& parent);
  static int maxBodyHeight(Gtk::Window& parent);

  Gtk::Window* parent_;
  Gtk::Window* root_;
  gulong parentGone_ = 0;
  bool closed_ = false;
  int width_;
  Gtk::ScrolledWindow* scroller_;
  int maxBodyHeight_;
  int fittedWidth_ = 0;
  Gtk::Box* body_;
  Gtk::Box* buttons_;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Widget* firstFocus_ = nullptr;
};

// Hands dialog to the registry of open dialogs and shows it.
void adoptDialog(std::unique_ptr<ModalDialog> dialog);

template <class Dialog, class... Args>
Dialog& openDialog(Args&&... args) {
  auto dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
  Dialog& shown = *dialog;
  adoptDialog(std::move(dialog));
  return shown;
}

// Whether widget is inside a toplevel window.
bool inWindow(Gtk::Widget& widget);

}  // namespace ostrel
