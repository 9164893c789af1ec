// The shared dialogs driven through their widgets and real GTK events, the
// transient message, and the shared views.
#include <optional>
#include <stdexcept>

#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "ui/appearance.h"
#include "ui/common.h"
#include "ui/navigator.h"

namespace ostrel {
namespace {

using test::newestDialog;

// Opens the shared dialogs as a page would, works them with clicks, keys and close events, and
// checks the answer. fields() and confirm() return a Task that stays pending while the dialog is
// open; a test finds the dialog with newestDialog(), acts on it and takes the result with
// test::answerOf(). The fixture supplies the surroundings these calls need: page_ in a Navigator,
// in a MessageHost, in a window. Dialogs are asked for from page_, and messages show up in host_.
// Tests may end with a dialog still open, since TearDown() closes what is left.
class DialogTest : public test::GtkTest {
 protected:
  void SetUp() override {
    // Managed widgets belong to the container they are added to, so page_ and navigator_ are plain
    // pointers that the fixture never deletes.
    page_ = Gtk::manage(new Gtk::Label("page"));
    navigator_ = Gtk::manage(new Navigator(key_, *page_));
    host_.add(*navigator_);
    window_.add(host_);
    // A fixed size leaves bare window around a dialog, which the tests of a press outside rely on.
    window_.set_default_size(800, 600);
    window_.show_all();
    // Lets the window be laid out and shown before a test opens a dialog over it.
    test::drain();
  }
  void TearDown() override {
    // A leftover dialog would be what newestDialog() or openDialogs() finds in the next test.
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    test::drain();
  }

  std::shared_ptr<NavigatorKey> key_ = std::make_shared<NavigatorKey>();
  Gtk::Window window_;
  // Declared after window_, so it is destroyed before the window that contains it.
  MessageHost host_;
  Navigator* navigator_ = nullptr;
  Gtk::Label* page_ = nullptr;
};

// The tests index this list by field, so it has to follow the order of the FieldSpec list.
std::vector<Gtk::Entry*> entries(Gtk::Widget& dialog) { return test::all<Gtk::Entry>(dialog); }

std::vector<std::string> errorsShown(Gtk::Widget& dialog) { return test::labelsWithClass(dialog, "field-error"); }

// The dialog newest open, with the keyboard focus a window manager gives it.
Gtk::Window& focusedDialog() {
  Gtk::Window& dialog = newestDialog();
  test::sendFocusIn(dialog);
  return dialog;
}

// Names a widget for failure messages, so that a wrong focus reads as a button's label or an
// entry's text instead of an address. A null focus gives "nothing".
std::string nameOf(Gtk::Widget* widget) {
  if (!widget) return "nothing";
  // Check buttons are buttons too and are named by their label here.
  if (auto* button = dynamic_cast<Gtk::Button*>(widget)) return button->get_label();
  if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) return "entry \"" + entry->get_text() + "\"";
  return G_OBJECT_TYPE_NAME(widget->gobj());
}

TEST_F(DialogTest, AFormValidatesOnlyOnSubmitAndReturnsValuesExactlyAsTyped) {
  // Only Note is optional. The Task is kept in a variable because the test asks it several times
  // whether an answer has come.
  Task<std::optional<Answers>> asking =
      fields(*page_, "New snippet",
             {FieldSpec{.label = "Name"}, FieldSpec{.label = "Command"}, FieldSpec{.label = "Note", .optional = true}});
  Gtk::Window& dialog = newestDialog();
  EXPECT_EQ(dialog.get_title(), "New snippet");
  EXPECT_EQ(test::labelsWithClass(dialog, "field-label"), (std::vector<std::string>{"Name", "Command", "Note"}));
  auto typed = entries(dialog);
  ASSERT_EQ(typed.size(), 3u);
  typed[0]->set_text("x");
  EXPECT_TRUE(errorsShown(dialog).empty()) << "no validation while typing";

  test::click(dialog, "Save");
  // Gives a wrongly accepted form the chance to finish, so that the check for a pending answer
  // means something.
  test::drain();
  EXPECT_FALSE(asking.ready());
  EXPECT_TRUE(dialog.get_visible());
  // Name is filled and Note may stay empty, which leaves Command as the one field to complain
  // about.
  EXPECT_EQ(errorsShown(dialog), std::vector<std::string>{"Enter a value"}) << "only the required empty field";
  EXPECT_EQ(typed[0]->get_text(), "x") << "contents kept";

  typed[1]->set_text("   ");  // white space is a value
  test::click(dialog, "Save");
  const std::optional<Answers> answers = test::answerOf(asking);
  ASSERT_TRUE(answers);
  // There is one value for each field in order, including the optional one left empty.
  ASSERT_EQ(answers->values.size(), 3u);
  EXPECT_EQ(answers->text(0), "x");
  EXPECT_EQ(answers->text(1), "   ");
  EXPECT_EQ(answers->text(2), "");
  // A form without a checkbox reports it as not ticked.
  EXPECT_FALSE(answers->checked);
  EXPECT_FALSE(dialog.get_visible());
}

TEST_F(DialogTest, AFormOfOptionalFieldsSubmitsEmpty) {
  // The last argument names the action button; the form above, which leaves it out, gets "Save".
  Task<std::optional<Answers>> asking =
      fields(*page_, "Parameters",
             {FieldSpec{.label = "a", .optional = true}, FieldSpec{.label = "b", .optional = true}}, "Insert");
  test::click(newestDialog(), "Insert");
  const auto answers = test::answerOf(asking);
  ASSERT_TRUE(answers);
  EXPECT_EQ(answers->text(0), "");
  EXPECT_EQ(answers->text(1), "");
}

TEST_F(DialogTest, EnterMovesToTheNextFieldAndSubmitsFromTheLast) {
  Task<std::optional<Answers>> asking =
      fields(*page_, "Generate Ed25519 key",
             {FieldSpec{.label = "Name"}, FieldSpec{.label = "Passphrase", .obscure = true, .optional = true},
              FieldSpec{.label = "Repeat", .obscure = true, .optional = true}},
             "Generate");
  Gtk::Window& dialog = newestDialog();
  auto typed = entries(dialog);
  EXPECT_EQ(dialog.get_focus(), typed[0]) << "the first field takes the focus";
  // Name is still empty, yet Enter moves on: only the last field submits.
  test::sendKey(dialog, GDK_KEY_Return);
  EXPECT_EQ(dialog.get_focus(), typed[1]);
  EXPECT_FALSE(asking.ready());
  test::sendKey(dialog, GDK_KEY_Return);
  EXPECT_EQ(dialog.get_focus(), typed[2]);
  // From the last field Enter submits, and so validates: the name is empty.
  test::sendKey(dialog, GDK_KEY_Return);
  test::drain();
  EXPECT_FALSE(asking.ready());
  EXPECT_EQ(errorsShown(dialog), std::vector<std::string>{"Enter a value"});
  typed[0]->set_text("laptop");
  // The focus is not moved by the test after the refused attempt, so Enter must still submit from
  // where that attempt left it.
  test::sendKey(dialog, GDK_KEY_Return);
  const auto answers = test::answerOf(asking);
  ASSERT_TRUE(answers);
  EXPECT_EQ(answers->text(0), "laptop");
}

TEST_F(DialogTest, EveryWayOfClosingAFormButItsActionYieldsNothing) {
  struct Way {
    const char* name;
    std::function<void(Gtk::Window& dialog)> close;
  };
  // The last way ignores the dialog it is given and presses on the main window near its corner
  // instead, away from the dialog.
  const Way ways[] = {
      {"Cancel", [](Gtk::Window& dialog) { test::click(dialog, "Cancel"); }},
      {"Escape", [](Gtk::Window& dialog) { test::sendKey(dialog, GDK_KEY_Escape); }},
      {"window close", [](Gtk::Window& dialog) { test::sendDelete(dialog); }},
      {"press outside", [this](Gtk::Window&) { test::pressOn(window_, 20, 20); }},
  };
  for (const Way& way : ways) {
    // The field starts with a valid value, so the form could be submitted; an empty result is
    // therefore due to the way of closing, not to validation.
    Task<std::optional<Answers>> asking =
        fields(*page_, "Rename", {FieldSpec{.label = "Name", .initial = "a.txt"}}, "Rename");
    Gtk::Window& dialog = newestDialog();
    way.close(dialog);
    // Closing gives no Answers at all, which a caller can tell apart from a form submitted with
    // empty values.
    EXPECT_EQ(test::answerOf(asking), std::nullopt) << way.name;
    EXPECT_FALSE(dialog.get_visible()) << way.name;
    test::drain();
    // A dialog left in the list could be mistaken for the new one in the next round.
    EXPECT_TRUE(openDialogs().empty()) << way.name;
  }
}

TEST_F(DialogTest, TheCheckboxStartsUntickedAndIsReturned) {
  // "host:22" is the note and "Remember" the checkbox label; passing that label is what adds a
  // checkbox.
  Task<std::optional<Answers>> asking = fields(*page_, "Password for alice", {FieldSpec{.label = "Password"}},
                                               "Connect", std::string("host:22"), std::string("Remember"));
  Gtk::Window& dialog = newestDialog();
  auto checks = test::all<Gtk::CheckButton>(dialog);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0]->get_label(), "Remember");
  EXPECT_FALSE(checks[0]->get_active());
  checks[0]->clicked();
  entries(dialog)[0]->set_text("pw");
  test::click(dialog, "Connect");
  const auto answers = test::answerOf(asking);
  ASSERT_TRUE(answers);
  EXPECT_TRUE(answers->checked);

  // Without the label there is no checkbox, and the answer still carries checked as false.
  Task<std::optional<Answers>> plain =
      fields(*page_, "New folder", {FieldSpec{.label = "Name", .initial = "docs"}}, "Create");
  EXPECT_TRUE(test::all<Gtk::CheckButton>(newestDialog()).empty());
  test::click(newestDialog(), "Create");
  const auto created = test::answerOf(plain);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->text(0), "docs") << "the initial value";
  EXPECT_FALSE(created->checked);
}

TEST_F(DialogTest, FieldsShowWhatTheirFieldSpecSays) {
  Task<std::optional<Answers>> asking =
      fields(*page_, "Seconds",
             {FieldSpec{.label = "Seconds", .initial = "30", .hint = std::string("0 turns it off")},
              FieldSpec{.label = "Secret", .obscure = true}},
             "Save", std::string("How often to check the connection."));
  Gtk::Window& dialog = newestDialog();
  EXPECT_EQ(test::labelsWithClass(dialog, "dialog-note"),
            std::vector<std::string>{"How often to check the connection."});
  auto typed = entries(dialog);
  EXPECT_EQ(typed[0]->get_text(), "30");
  // In GTK, visibility says whether the characters are shown or masked; it does not hide the entry
  // itself.
  EXPECT_TRUE(typed[0]->get_visibility());
  EXPECT_FALSE(typed[1]->get_visibility());
  // The hint was given for the field holding "30", so it has to stay away while there is text.
  EXPECT_FALSE(test::shows(dialog, "0 turns it off")) << "no hint in a filled field";
  // Tells input methods that this is a password; masking the characters alone would not.
  EXPECT_EQ(typed[1]->get_input_purpose(), Gtk::INPUT_PURPOSE_PASSWORD);
}

TEST_F(DialogTest, AHintShowsInItsEmptyFieldFocusedOrNot) {
  const std::string hint = "journalctl -fu {{service}}";
  Task<std::optional<Answers>> asking =
      fields(*page_, "New snippet", {FieldSpec{.label = "Name"}, FieldSpec{.label = "Command", .hint = hint}});
  Gtk::Window& dialog = focusedDialog();
  auto typed = entries(dialog);
  ASSERT_EQ(typed.size(), 2u);
  // The hint is a label of its own laid over the entry, so it is looked up by its text among the
  // dialog's labels and then located. The first visible match decides.
  const auto hintShownInside = [&](Gtk::Entry& entry) {
    for (Gtk::Label* label : test::all<Gtk::Label>(dialog)) {
      // A hidden hint may still exist as a widget, so a label that is not mapped, or that its
      // parent does not draw, is passed over.
      if (label->get_text() != hint || !label->get_mapped() || !label->get_child_visible()) continue;
      // Over the entry's text area, where the user looks for it.
      int x = 0, y = 0;
      // Converts the label's top-left corner into the entry's own coordinates.
      label->translate_coordinates(entry, 0, 0, x, y);
      // Strict comparisons on all four sides: a label that touches or crosses the entry's edge
      // does not count as inside.
      return x > 0 && y > 0 && x + label->get_allocated_width() < entry.get_allocated_width() &&
             y + label->get_allocated_height() < entry.get_allocated_height();
    }
    return false;
  };
  // Before layout a widget's allocation is 1 by 1, and positions taken then would mean nothing.
  ASSERT_TRUE(test::runUntil([&] { return typed[1]->get_allocated_width() > 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(hintShownInside(*typed[1])) << "empty, not focused";
  EXPECT_EQ(test::labelsWithClass(dialog, "floating"), (std::vector<std::string>{"Name", "Command"}))
      << "the label floats above the hint instead of covering it";

  // From Name, which has the focus when the dialog opens, to Command.
  test::sendTab(dialog);
  ASSERT_EQ(dialog.get_focus(), typed[1]) << nameOf(dialog.get_focus());
  // Focus and text changes alter the look of the field; the check waits until a frame has been
  // drawn with them.
  test::nextFrame(dialog);
  EXPECT_TRUE(hintShownInside(*typed[1])) << "empty and focused";

  test::typeText(dialog, "j");
  test::nextFrame(dialog);
  EXPECT_FALSE(test::shows(dialog, hint)) << "filled";
  EXPECT_EQ(typed[1]->get_text(), "j") << "the typing went to the entry";
  // Removes the one character typed, so the entry is empty while it keeps the focus.
  test::sendKey(dialog, GDK_KEY_BackSpace);
  test::nextFrame(dialog);
  EXPECT_TRUE(hintShownInside(*typed[1])) << "emptied again";
  EXPECT_EQ(dialog.get_focus(), typed[1]) << "the hint takes no focus";
}

TEST_F(DialogTest, TabWalksFieldsCheckboxAndButtonsWithoutHiddenStops) {
  Task<std::optional<Answers>> asking = fields(
      *page_, "Password for alice", {FieldSpec{.label = "Password", .obscure = true}, FieldSpec{.label = "Code"}},
      "Connect", std::string("host:22"), std::string("Save password on this device"));
  Gtk::Window& dialog = focusedDialog();
  auto typed = entries(dialog);
  ASSERT_EQ(typed.size(), 2u);
  Gtk::Widget* check = test::all<Gtk::CheckButton>(dialog).at(0);
  Gtk::Widget* cancel = test::buttonLabelled(dialog, "Cancel");
  Gtk::Widget* action = test::buttonLabelled(dialog, "Connect");
  // The expected order: fields as given, then the checkbox, Cancel and the action. A stop on
  // anything else breaks the comparison at that step.
  const std::vector<Gtk::Widget*> order{typed[0], typed[1], check, cancel, action};

  EXPECT_EQ(dialog.get_focus(), typed[0]);
  test::typeText(dialog, "pw");
  // Around twice forwards and back: every stop is a control the user sees.
  for (bool backward : {false, true}) {
    // Two full rounds, because an extra stop might show up only where the order wraps from the
    // last control to the first.
    for (std::size_t step = 1; step <= 2 * order.size(); ++step) {
      // With five stops, forward step 1 is index 1 and step 5 is index 0 again. Backward step 1 is
      // (10 - 1) % 5 = 4, the last control. Step 10 is index 0 both ways, so the backward walk
      // starts where the forward one ended.
      const std::size_t at = backward ? (2 * order.size() - step) % order.size() : step % order.size();
      test::sendTab(dialog, backward);
      EXPECT_EQ(dialog.get_focus(), order[at])
          << (backward ? "Shift+Tab " : "Tab ") << step << ": " << nameOf(dialog.get_focus());
    }
  }
  EXPECT_EQ(typed[0]->get_text(), "pw") << "tabbing leaves the typed text alone";

  // Back to the second field: typing, Tab, Space ticks the box and keeps
  // what was typed.
  for (int i = 0; i < 4; ++i) test::sendTab(dialog, true);
  ASSERT_EQ(dialog.get_focus(), typed[1]) << nameOf(dialog.get_focus());
  test::typeText(dialog, "123");
  test::sendTab(dialog);
  // Space goes to the checkbox because the Tab before it moved the focus there; otherwise it would
  // end up in the text "123".
  test::sendKey(dialog, GDK_KEY_space);
  test::click(dialog, "Connect");
  const auto answers = test::answerOf(asking);
  ASSERT_TRUE(answers);
  EXPECT_EQ(answers->text(0), "pw");
  EXPECT_EQ(answers->text(1), "123");
  EXPECT_TRUE(answers->checked);
}

TEST_F(DialogTest, TheFocusedControlShowsARingThatFollowsItsCorners) {
  Task<std::optional<Answers>> asking = fields(*page_, "Password for alice", {FieldSpec{.label = "Password"}},
                                               "Connect", std::nullopt, std::string("Remember"));
  Gtk::Window& dialog = focusedDialog();
  Gtk::Entry* entry = entries(dialog).at(0);
  ASSERT_TRUE(test::runUntil([&] { return entry->get_allocated_width() > 1; }, std::chrono::seconds(10)));
  struct Case {
    const char* name;
    Gtk::Widget* control;
    int ring;  // how far outside the control the ring's middle lies; 0: its own border
  };
  const Case cases[] = {
      {"field", entry, 0},
      {"checkbox", test::all<Gtk::CheckButton>(dialog).at(0), 3},
      {"Cancel", test::buttonLabelled(dialog, "Cancel"), 3},
      {"filled action", test::buttonLabelled(dialog, "Connect"), 3},
  };
  // The look each state settles on, not a frame of the fade between them.
  struct NoAnimations {
    NoAnimations() { g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr); }
    // Runs even when an ASSERT leaves the test early. The setting belongs to the whole process, so
    // leaving it off would change later tests.
    ~NoAnimations() { g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr); }
  } noAnimations;
  test::sendTab(dialog);  // the keyboard is in use: GTK shows focus from now on
  for (const Case& c : cases) {
    ASSERT_NE(c.control, nullptr) << c.name;
    int x = 0, y = 0;
    // Positions are taken relative to the dialog because the dialog is what gets drawn.
    c.control->translate_coordinates(dialog, 0, 0, x, y);
    const int h = c.control->get_allocated_height();
    const auto side = [&](const Cairo::RefPtr<Cairo::ImageSurface>& image) {
      // Halfway down the control's left side, where the ring is straight. For the field this is
      // its own border, for the others a point 3 pixels outside.
      return test::pixelAt(image, x - c.ring, y + h / 2);
    };
    // The outer corner of the ring's box: a rounded ring leaves it clear.
    const auto corner = [&](const Cairo::RefPtr<Cairo::ImageSurface>& image) {
      // A square ring would put the accent colour here, so this pixel has to look the same with
      // and without focus.
      return test::pixelAt(image, x - c.ring, y - c.ring);
    };
    // The focus has to be on another control for the unfocused picture: Cancel when the entry
    // itself is under test, the entry otherwise. The cast gives both branches one common pointer
    // type.
    Gtk::Widget* away = c.control == entry ? static_cast<Gtk::Widget*>(test::buttonLabelled(dialog, "Cancel")) : entry;
    const auto draw = [&] {
      // The new focus style is on screen only after the next frame.
      test::nextFrame(dialog);
      return test::drawWidget(dialog);
    };
    away->grab_focus();
    const auto unfocused = draw();
    c.control->grab_focus();
    // Without visible focus GTK draws no ring, and the pixel checks below would fail for the wrong
    // reason.
    ASSERT_TRUE(c.control->has_visible_focus()) << c.name;
    const auto focused = draw();
    EXPECT_EQ(side(focused), palette::kAccent) << c.name;
    EXPECT_NE(side(unfocused), palette::kAccent) << c.name;
    EXPECT_EQ(corner(focused), corner(unfocused)) << c.name << ": the ring's corners are round";
  }
}

TEST_F(DialogTest, AConfirmationStartsOnCancelAndEnterDeclines) {
  // These keys all activate the focused button, and that button is Cancel.
  for (unsigned key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_space}) {
    Task<bool> asking = confirm(*page_, "Remove host?", *Gtk::manage(new Gtk::Label("It goes for good.")), "Remove");
    Gtk::Window& dialog = focusedDialog();
    EXPECT_EQ(dialog.get_focus(), test::buttonLabelled(dialog, "Cancel")) << nameOf(dialog.get_focus());
    // With a default widget set, Enter could trigger the action from elsewhere in the dialog;
    // without one it acts only on the control that has the focus.
    EXPECT_EQ(dialog.get_default_widget(), nullptr) << "no default for Enter to reach";
    test::sendKey(dialog, key);
    EXPECT_FALSE(test::answerOf(asking)) << gdk_keyval_name(key);
    test::drain();
  }
  // The action stays a Tab away, and Enter on it agrees.
  Task<bool> asking = confirm(*page_, "Remove host?", *Gtk::manage(new Gtk::Label("It goes for good.")), "Remove");
  Gtk::Window& dialog = focusedDialog();
  test::sendTab(dialog);
  EXPECT_EQ(dialog.get_focus(), test::buttonLabelled(dialog, "Remove")) << nameOf(dialog.get_focus());
  test::sendTab(dialog);
  EXPECT_EQ(dialog.get_focus(), test::buttonLabelled(dialog, "Cancel")) << "no stop in the content";
  // Back from Cancel to Remove, so that the Enter that follows agrees.
  test::sendTab(dialog, true);
  test::sendKey(dialog, GDK_KEY_Return);
  EXPECT_TRUE(test::answerOf(asking));
}

TEST_F(DialogTest, ADialogsFrameIsWholeWithoutACompositor) {
  Task<bool> asking = confirm(*page_, "Remove host?", *Gtk::manage(new Gtk::Label("It goes for good.")), "Remove");
  Gtk::Window& dialog = newestDialog();
  // GTK sets this class when windows cannot be transparent; the pixels checked below apply to that
  // look only.
  ASSERT_TRUE(dialog.get_style_context()->has_class("solid-csd")) << "a display without a compositor";
  // The X server's own pixels, once the dialog is painted there: its whole
  // edge is the border colour, and the title area's corners are the dialog
  // colour through and through.
  std::string fault;
  // Records only the first wrong pixel, so the message names one place instead of the whole area.
  const auto expect = [&](const Glib::RefPtr<Gdk::Pixbuf>& screen, int x, int y, Argb color, const char* what) {
    if (fault.empty() && test::pixelAt(screen, x, y) != color) {
      fault = std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y);
    }
  };
  // Takes a new picture of the screen on each call, since the dialog may not be painted yet at the
  // first attempts.
  const auto whole = [&] {
    const Glib::RefPtr<Gdk::Pixbuf> screen = test::screenOf(dialog);
    const int w = screen->get_width(), h = screen->get_height();
    // Forgets the previous attempt; the message printed at the end then describes the last picture
    // taken.
    fault.clear();
    for (int x = 0; x < w; ++x) {
      expect(screen, x, 0, palette::kOutline, "border");
      expect(screen, x, h - 1, palette::kOutline, "border");
    }
    for (int y = 0; y < h; ++y) {
      expect(screen, 0, y, palette::kOutline, "border");
      expect(screen, w - 1, y, palette::kOutline, "border");
    }
    // A square of 12 by 12 pixels just inside the one-pixel border, in both top corners. A rounded
    // title area would leave pixels of another colour there.
    for (int y = 1; y <= 12; ++y) {
      for (int x = 1; x <= 12; ++x) {
        expect(screen, x, y, palette::kRaised, "corner mark");
        // The mirror image of the left corner: x 1 becomes w - 2, the first column inside the
        // right border.
        expect(screen, w - 1 - x, y, palette::kRaised, "corner mark");
      }
    }
    return fault.empty();
  };
  // Repeats the whole check until it passes or ten seconds are over.
  EXPECT_TRUE(test::runUntil(whole, std::chrono::seconds(10))) << fault;
}

TEST_F(DialogTest, ConfirmIsTrueOnlyForItsAction) {
  struct Way {
    const char* name;
    std::function<void(Gtk::Window& dialog)> close;
    bool expected;
  };
  // Closing in any of these other ways counts as declining: unlike a form, a confirmation has no
  // separate result for being dismissed.
  const Way ways[] = {
      {"action", [](Gtk::Window& dialog) { test::click(dialog, "Remove"); }, true},
      {"Cancel", [](Gtk::Window& dialog) { test::click(dialog, "Cancel"); }, false},
      {"Escape", [](Gtk::Window& dialog) { test::sendKey(dialog, GDK_KEY_Escape); }, false},
      {"press outside", [this](Gtk::Window&) { test::pressOn(window_, 20, 20); }, false},
  };
  for (const Way& way : ways) {
    // Each way needs a question of its own, because a dialog closes with its first answer.
    Task<bool> asking = confirm(*page_, "Remove host?", *Gtk::manage(new Gtk::Label("It goes for good.")), "Remove");
    Gtk::Window& dialog = newestDialog();
    EXPECT_EQ(dialog.get_title(), "Remove host?");
    EXPECT_TRUE(test::shows(dialog, "It goes for good."));
    way.close(dialog);
    EXPECT_EQ(test::answerOf(asking), way.expected) << way.name;
    test::drain();
  }
}

TEST_F(DialogTest, ANewDialogOpensAboveTheOneAlreadyOpen) {
  Task<bool> first = confirm(*page_, "First", *Gtk::manage(new Gtk::Label("one")), "OK");
  Gtk::Window& below = newestDialog();
  // Asked from the page under it, the second still goes on top.
  Task<std::optional<Answers>> second = fields(*page_, "Second", {FieldSpec{.label = "x"}});
  Gtk::Window& above = newestDialog();
  EXPECT_NE(&above, &below);
  // The second dialog belongs to the first and not to the main window, although both were asked
  // for from page_; this keeps it above.
  EXPECT_EQ(above.get_transient_for(), &below);
  EXPECT_TRUE(above.get_modal());
  // For a widget in the main window the parent is the topmost open dialog, so a third one would go
  // above the second.
  EXPECT_EQ(dialogParent(*page_), &above);
}

TEST_F(DialogTest, DialogsNeedAWindow) {
  Gtk::Label loose("not in a window");
  Task<std::optional<Answers>> asking = fields(loose, "Name", {FieldSpec{.label = "x"}});
  Task<bool> confirming = confirm(loose, "Sure?", *Gtk::manage(new Gtk::Label("?")), "Yes");
  // The error is held by the Task: the call itself returns normally, so a caller meets the failure
  // only when it looks at the result.
  EXPECT_TRUE(asking.failed());
  EXPECT_TRUE(confirming.failed());
  EXPECT_TRUE(openDialogs().empty());
}

TEST_F(DialogTest, ANewerMessageReplacesTheShownOneAtOnce) {
  message(*page_, "Host saved");
  EXPECT_EQ(host_.current(), "Host saved");
  message(*page_, "Copied");
  EXPECT_EQ(host_.current(), "Copied");
  const auto shown = test::shownTexts(window_);
  // Messages do not queue or stack: the older text is gone as soon as the newer one is shown.
  EXPECT_EQ(std::ranges::count(shown, "Host saved"), 0);
  EXPECT_EQ(std::ranges::count(shown, "Copied"), 1);

  // From inside a dialog, the message goes to the window below it.
  Task<std::optional<Answers>> asking = fields(*page_, "Name", {FieldSpec{.label = "x"}});
  // The widget passed in sits in the dialog's own window, which is not the one holding host_, and
  // the message still has to reach host_.
  message(*entries(newestDialog())[0], "From the dialog");
  EXPECT_EQ(host_.current(), "From the dialog");
}

TEST_F(DialogTest, AMessageForAViewNoLongerShownDoesNothing) {
  message(*page_, "Before");
  Gtk::Label closed("closed page");  // never in a window, like a page already popped
  EXPECT_NO_THROW(message(closed, "Too late"));
  // The message is dropped, and the one already on screen is left as it was.
  EXPECT_EQ(host_.current(), "Before");
}

TEST_F(DialogTest, AMessageGoesAwayByItself) {
  // A host of its own with a display time of 20 ms, so the test does not wait for the usual one.
  MessageHost brief(std::chrono::milliseconds(20));
  Gtk::Label inside("page");
  brief.add(inside);
  Gtk::Window window;
  window.add(brief);
  window.show_all();
  message(inside, "Saved");
  EXPECT_EQ(brief.current(), "Saved");
  // The message is removed by a timer, which fires only while the main loop runs; current() is
  // then empty.
  EXPECT_TRUE(test::runUntil([&] { return !brief.current(); }));
}

TEST(EnvLabelNames, ProductionInAnyCapitalsOnly) {
  for (const char* name : {"production", "Production", "PRODUCTION", "pRoDuCtIoN"}) {
    EXPECT_TRUE(EnvLabel::isProduction(name)) << name;
  }
  // Near misses: the whole name has to match, so longer names, short forms, the empty name and a
  // leading space are refused.
  for (const char* name : {"production-eu", "Productions", "prod", "", " production", "Staging"}) {
    EXPECT_FALSE(EnvLabel::isProduction(name)) << name;
  }
}

TEST_F(DialogTest, PanelRowsPutAnIndentedDividerBetweenRowsOnly) {
  std::vector<Gtk::Widget*> rows;
  for (const char* text : {"one", "two", "three"}) rows.push_back(Gtk::manage(new Gtk::Label(text)));
  PanelRows panel(rows);
  auto* column = dynamic_cast<Gtk::Box*>(panel.get_child());
  ASSERT_NE(column, nullptr);
  const auto children = column->get_children();
  // Three rows and the two dividers between them: rows at 0, 2 and 4, dividers at 1 and 3.
  ASSERT_EQ(children.size(), 5u);
  EXPECT_EQ(children[0], rows[0]) << "no divider before the first row";
  for (std::size_t i : {1u, 3u}) {
    auto* divider = dynamic_cast<Gtk::Separator*>(children[i]);
    ASSERT_NE(divider, nullptr);
    // The indent is on the start side, so it follows the text direction.
    EXPECT_EQ(divider->get_margin_start(), PanelRows::kDividerIndent);
  }
  EXPECT_EQ(children[4], rows[2]);
}

TEST_F(DialogTest, APanelClipsItsChildToTheRoundedShape) {
  // A child that paints its whole box white: the panel's corners stay clear.
  Gtk::DrawingArea* fill = Gtk::manage(new Gtk::DrawingArea());
  fill->set_size_request(120, 80);
  // Returning true ends the handling of the draw signal, so nothing is painted over the white.
  fill->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    return true;
  });
  Gtk::Window window;
  Panel panel(*fill);
  window.add(panel);
  window.show_all();
  test::drain();
  const auto image = test::drawWidget(panel);
  // The child painted this pixel too, so a clear alpha byte here means that the panel clipped it.
  EXPECT_EQ(test::pixelAt(image, 1, 1) >> 24, 0u) << "corner painted";
  // The middle of the 120 by 80 child: opaque white shows that the child was drawn at all.
  EXPECT_EQ(test::pixelAt(image, 60, 40), 0xFFFFFFFFu);
}

TEST_F(DialogTest, SectionsLeaveSpaceAboveUnlessFirst) {
  // The second argument marks the first section of a page; left out, the section gets its space
  // above.
  Section first("Favorites", true), later("All hosts");
  EXPECT_EQ(first.get_margin_top(), 0);
  EXPECT_GT(later.get_margin_top(), 0);
  EXPECT_EQ(test::all<Gtk::Label>(later).front()->get_text(), "All hosts");
}

}  // namespace
}  // namespace ostrel
