// The connection prompts as the user sees them: titles, notes, fields, the
// check label and the actions, and what each way of answering yields.
#include "core/models/endpoint.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "ui/common.h"
#include "ui/mobile_prompts.h"
#include "ui/navigator.h"

namespace ostrel {
namespace {

using test::newestDialog;

// A test here typically calls prompts_, which hands back an unfinished Task while its dialog is
// open, then drives the dialog found by newestDialog() and reads the outcome with answerOf(). key_
// links the two sides: prompts_ is built with it before any navigator exists, and SetUp gives the
// same key to navigator_, so a prompt finds its window when it is called, not when prompts_ is
// made.
class PromptsTest : public test::GtkTest {
 protected:
  void SetUp() override {
    navigator_ = Gtk::manage(new Navigator(key_, *Gtk::manage(new Gtk::Label("home"))));
    window_.add(*navigator_);
    window_.set_default_size(800, 600);
    window_.show_all();
  }
  // Some tests end with dialogs still open, so these are closed the way a user would close them,
  // and the loop then runs until idle while the fixture's window and navigator still exist.
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    test::drain();
  }

  // The brackets keep the colons of the IPv6 address apart from the port. Titles are expected to
  // show only the user, "alice", and notes only "[fd00::5]:2222".
  const Endpoint endpoint_ = Endpoint::parse("alice@[fd00::5]:2222");
  // Must stay above prompts_, whose initializer copies it: members are initialized in the order
  // they are declared.
  std::shared_ptr<NavigatorKey> key_ = std::make_shared<NavigatorKey>();
  MobilePrompts prompts_{key_};
  Gtk::Window window_;
  // Managed by its GTK parent, window_, so this is only a plain pointer for reaching it.
  Navigator* navigator_ = nullptr;
};

std::vector<Gtk::Entry*> entries(Gtk::Widget& dialog) { return test::all<Gtk::Entry>(dialog); }

TEST_F(PromptsTest, PasswordAsksForARequiredObscuredValueAndTheSaveChoice) {
  Task<std::optional<PasswordReply>> asking = prompts_.password(endpoint_);
  Gtk::Window& dialog = newestDialog();
  EXPECT_EQ(dialog.get_title(), "Password for alice");
  EXPECT_EQ(test::labelsWithClass(dialog, "dialog-note"), std::vector<std::string>{"[fd00::5]:2222"});
  EXPECT_EQ(test::labelsWithClass(dialog, "field-label"), std::vector<std::string>{"Password"});
  ASSERT_EQ(entries(dialog).size(), 1u);
  Gtk::Entry& field = *entries(dialog)[0];
  EXPECT_FALSE(field.get_visibility());
  EXPECT_EQ(field.get_text(), "");
  auto checks = test::all<Gtk::CheckButton>(dialog);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0]->get_label(), "Save password on this device");
  EXPECT_FALSE(checks[0]->get_active());
  EXPECT_NE(test::buttonLabelled(dialog, "Cancel"), nullptr);

  // The field is still empty, so this press must leave the task pending and the dialog open. That
  // is also why field and checks can be used again for the second try.
  test::click(dialog, "Connect");
  test::drain();
  EXPECT_FALSE(asking.ready()) << "an empty password is refused";
  EXPECT_EQ(test::labelsWithClass(dialog, "field-error"), std::vector<std::string>{"Enter a value"});

  // The spaces at both ends must come back unchanged, which shows that the password is not
  // trimmed.
  field.set_text(" s3cret ");
  checks[0]->clicked();
  test::click(dialog, "Connect");
  std::optional<PasswordReply> reply = test::answerOf(asking);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->password.view(), " s3cret ");
  EXPECT_TRUE(reply->remember);
}

TEST_F(PromptsTest, PasswordCancelledYieldsNothing) {
  Task<std::optional<PasswordReply>> asking = prompts_.password(endpoint_);
  test::click(newestDialog(), "Cancel");
  EXPECT_FALSE(test::answerOf(asking).has_value());
}

TEST_F(PromptsTest, PassphraseNamesTheKey) {
  Task<std::optional<Secret>> asking = prompts_.passphrase("work laptop");
  Gtk::Window& dialog = newestDialog();
  EXPECT_EQ(dialog.get_title(), "Unlock private key");
  EXPECT_EQ(test::labelsWithClass(dialog, "dialog-note"), std::vector<std::string>{"work laptop"});
  EXPECT_EQ(test::labelsWithClass(dialog, "field-label"), std::vector<std::string>{"Passphrase"});
  EXPECT_TRUE(test::all<Gtk::CheckButton>(dialog).empty());
  ASSERT_EQ(entries(dialog).size(), 1u);
  EXPECT_FALSE(entries(dialog)[0]->get_visibility());
  entries(dialog)[0]->set_text("correct horse");
  // Return in the only field submits the dialog, so no button is needed here.
  test::sendKey(dialog, GDK_KEY_Return);
  const std::optional<Secret> passphrase = test::answerOf(asking);
  ASSERT_TRUE(passphrase);
  EXPECT_EQ(passphrase->view(), "correct horse");
}

TEST_F(PromptsTest, ChallengeShowsOneOptionalFieldPerPromptHiddenUnlessEchoed) {
  // The flag beside each prompt is its echo: "Password: " is hidden and "Code: " is shown as
  // typed.
  ChallengeRequest request{"", "", {{"Password: ", false}, {"Code: ", true}}};
  Task<std::optional<std::vector<Secret>>> asking = prompts_.challenge(endpoint_, request);
  Gtk::Window& dialog = newestDialog();
  EXPECT_EQ(dialog.get_title(), "Verify alice");
  EXPECT_EQ(test::labelsWithClass(dialog, "dialog-note"), std::vector<std::string>{"[fd00::5]:2222"})
      << "an empty instruction is left out";
  EXPECT_EQ(test::labelsWithClass(dialog, "field-label"), (std::vector<std::string>{"Password: ", "Code: "}));
  auto typed = entries(dialog);
  ASSERT_EQ(typed.size(), 2u);
  typed[0]->set_text("hunter2");
  typed[1]->set_text("492113");
  // What is drawn: the echoed answer as typed, the other one hidden.
  EXPECT_STREQ(pango_layout_get_text(gtk_entry_get_layout(typed[1]->gobj())), "492113");
  // Looks for the absence of the typed text instead of a particular mask character, so the check
  // does not depend on what GTK draws in its place.
  EXPECT_EQ(std::string(pango_layout_get_text(gtk_entry_get_layout(typed[0]->gobj()))).find("hunter2"),
            std::string::npos);
  typed[0]->set_text("");  // an empty answer is allowed
  test::click(dialog, "Continue");
  const auto answers = test::answerOf(asking);
  ASSERT_TRUE(answers);
  // An answer left empty still takes its place in the list, so answers keep matching prompts by
  // position: "" for the first and "492113" for the second.
  ASSERT_EQ(answers->size(), 2u);
  EXPECT_EQ((*answers)[0].view(), "");
  EXPECT_EQ((*answers)[1].view(), "492113");
}

TEST_F(PromptsTest, ChallengeNoteCarriesTheInstructionOnItsOwnLine) {
  ChallengeRequest request{"", "Enter the code from your app.", {{"Code: ", true}}};
  Task<std::optional<std::vector<Secret>>> asking = prompts_.challenge(endpoint_, request);
  EXPECT_EQ(test::labelsWithClass(newestDialog(), "dialog-note"),
            std::vector<std::string>{"[fd00::5]:2222\nEnter the code from your app."});
  // Closing the window counts as giving no answer at all, which differs from a list of empty
  // answers.
  test::sendDelete(newestDialog());
  EXPECT_FALSE(test::answerOf(asking).has_value());
}

TEST_F(PromptsTest, TrustShowsTheKeyAndIsTrueOnlyForTrustAndConnect) {
  const std::string fingerprint = "SHA256:Qe3Wm0n8X5pZ3k1fHd0s7uVt2yLx9cR4bN6aJ8gT1oE";
  struct Way {
    const char* name;
    std::function<void(Gtk::Window& dialog)> answer;
    bool expected;
  };
  // Only the first row expects true. The press outside goes to window_ at (10, 10) and not to the
  // dialog, which is why that row captures this and ignores its argument.
  const Way ways[] = {
      {"Trust and connect", [](Gtk::Window& dialog) { test::click(dialog, "Trust and connect"); }, true},
      {"Cancel", [](Gtk::Window& dialog) { test::click(dialog, "Cancel"); }, false},
      {"window close", [](Gtk::Window& dialog) { test::sendDelete(dialog); }, false},
      {"press outside", [this](Gtk::Window&) { test::pressOn(window_, 10, 10); }, false},
      {"Escape", [](Gtk::Window& dialog) { test::sendKey(dialog, GDK_KEY_Escape); }, false},
  };
  for (const Way& way : ways) {
    Task<bool> asking = prompts_.trust(endpoint_, "ssh-ed25519", fingerprint);
    Gtk::Window& dialog = newestDialog();
    EXPECT_EQ(dialog.get_title(), "Trust this server?");
    EXPECT_EQ(test::labelsWithClass(dialog, "dialog-heading"), std::vector<std::string>{"[fd00::5]:2222"});
    EXPECT_EQ(test::labelsWithClass(dialog, "dialog-body"),
              std::vector<std::string>{
                  "Compare this ssh-ed25519 fingerprint with the one supplied by your server administrator."});
    // The label is found by its exact text, so a shortened or reformatted fingerprint leaves this
    // null and the assertion below stops the test before it is used.
    Gtk::Label* print = nullptr;
    for (Gtk::Label* label : test::all<Gtk::Label>(dialog)) {
      if (label->get_text() == fingerprint) print = label;
    }
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->get_selectable());
    EXPECT_TRUE(print->get_style_context()->has_class("monospace"));
    way.answer(dialog);
    EXPECT_EQ(test::answerOf(asking), way.expected) << way.name;
    // Lets the answered dialog finish closing before the next round asks for the newest one.
    test::drain();
  }
}

TEST_F(PromptsTest, EnterDoesNotTrustAKeyAndTabStopsOnlyOnTheButtons) {
  const std::string fingerprint = "SHA256:Qe3Wm0n8X5pZ3k1fHd0s7uVt2yLx9cR4bN6aJ8gT1oE";
  Task<bool> pressed = prompts_.trust(endpoint_, "ssh-ed25519", fingerprint);
  Gtk::Window& dialog = newestDialog();
  // Stands in for the focus a window manager would give, so that the dialog's initial focus can be
  // checked.
  test::sendFocusIn(dialog);
  EXPECT_EQ(dialog.get_focus(), test::buttonLabelled(dialog, "Cancel"));
  test::sendKey(dialog, GDK_KEY_Return);
  EXPECT_FALSE(test::answerOf(pressed)) << "Enter by habit declines";
  test::drain();

  Task<bool> chosen = prompts_.trust(endpoint_, "ssh-ed25519", fingerprint);
  Gtk::Window& again = newestDialog();
  test::sendFocusIn(again);
  Gtk::Widget* cancel = test::buttonLabelled(again, "Cancel");
  Gtk::Widget* trust = test::buttonLabelled(again, "Trust and connect");
  // Starting on Cancel, the walk is Tab to trust, Tab round to Cancel, Tab to trust, Shift+Tab to
  // Cancel and Shift+Tab round to trust. A further tab stop, such as the selectable fingerprint
  // label, would break the sequence. It has to end on trust, because the Return below presses
  // whichever button has the focus.
  for (auto [backward, expected] :
       {std::pair{false, trust}, {false, cancel}, {false, trust}, {true, cancel}, {true, trust}}) {
    test::sendTab(again, backward);
    EXPECT_EQ(again.get_focus(), expected)
        << (backward ? "Shift+Tab" : "Tab") << " to " << G_OBJECT_TYPE_NAME(again.get_focus()->gobj());
  }
  test::sendKey(again, GDK_KEY_Return);
  EXPECT_TRUE(test::answerOf(chosen)) << "chosen on purpose";
}

TEST_F(PromptsTest, APasswordTypedThenTabAndSpaceTicksTheSaveChoice) {
  Task<std::optional<PasswordReply>> asking = prompts_.password(endpoint_);
  Gtk::Window& dialog = newestDialog();
  test::sendFocusIn(dialog);
  // Nothing was clicked first, so the text arrives only if the password field has the initial
  // focus.
  test::typeText(dialog, "s3cret");
  test::sendTab(dialog);
  EXPECT_EQ(dialog.get_focus(), test::all<Gtk::CheckButton>(dialog).at(0));
  test::sendKey(dialog, GDK_KEY_space);
  // Two steps are needed because one other tab stop lies between the check box and Connect.
  test::sendTab(dialog);
  test::sendTab(dialog);
  EXPECT_EQ(dialog.get_focus(), test::buttonLabelled(dialog, "Connect"));
  test::sendKey(dialog, GDK_KEY_Return);
  const std::optional<PasswordReply> reply = test::answerOf(asking);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->password.view(), "s3cret");
  EXPECT_TRUE(reply->remember);
}

TEST_F(PromptsTest, PromptsShowAboveADialogAlreadyOpen) {
  Task<bool> open = confirm(*navigator_, "Close session?", *Gtk::manage(new Gtk::Label("?")), "Close");
  Gtk::Window& below = newestDialog();
  Task<std::optional<Secret>> asking = prompts_.passphrase("key");
  Gtk::Window& prompt = newestDialog();
  EXPECT_EQ(prompt.get_title(), "Unlock private key");
  // The prompt must belong to the dialog below it and not to window_, or it could end up
  // underneath. Both tasks stay unanswered, and TearDown closes the two dialogs.
  EXPECT_EQ(prompt.get_transient_for(), &below);
}

TEST_F(PromptsTest, WithoutAMountedNavigatorEveryCallFails) {
  auto gone = std::make_shared<NavigatorKey>();
  MobilePrompts orphan(gone);  // no navigator was ever made with this key
  auto detachedKey = std::make_shared<NavigatorKey>();
  Navigator detached(detachedKey, *Gtk::manage(new Gtk::Label("page")));  // in no window
  MobilePrompts unplaced(detachedKey);
  // Two different failures are covered: orphan's key never had a navigator, while unplaced's key
  // has one that sits in no window to show a dialog over.
  for (MobilePrompts* prompts : {&orphan, &unplaced}) {
    Task<std::optional<PasswordReply>> password = prompts->password(endpoint_);
    Task<std::optional<Secret>> passphrase = prompts->passphrase("key");
    Task<std::optional<std::vector<Secret>>> challenge = prompts->challenge(endpoint_, {});
    Task<bool> trust = prompts->trust(endpoint_, "ssh-ed25519", "SHA256:x");
    // The four calls above return normally. The failure travels in the task and is thrown when its
    // result is fetched.
    EXPECT_THROW(password.get(), PromptsUnavailable);
    EXPECT_THROW(passphrase.get(), PromptsUnavailable);
    EXPECT_THROW(challenge.get(), PromptsUnavailable);
    EXPECT_THROW(trust.get(), PromptsUnavailable);
  }
  EXPECT_TRUE(openDialogs().empty());

  // A navigator that is gone clears its key.
  {
    // The key is held outside the inner scope so that it outlives the navigator and can be asked
    // again after the navigator is destroyed.
    auto key = std::make_shared<NavigatorKey>();
    {
      Navigator shortLived(key, *Gtk::manage(new Gtk::Label("page")));
      EXPECT_NE(key->navigator(), nullptr);
    }
    EXPECT_EQ(key->navigator(), nullptr);
  }
}

}  // namespace
}  // namespace ostrel
