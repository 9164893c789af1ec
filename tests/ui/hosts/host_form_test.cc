// The host form as a user meets it, on a private X server with a real
// keyring: the quick-connect dialog and the server page are opened from a
// view under the program's scope, typed into key by key, submitted with
// Enter or a click, and judged by what they yield, what they store and what
// they show (texts under the fields, the focus, the message).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/keyring_store.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "ui/common.h"
#include "ui/connection_guide.h"
#include "ui/hosts/host_form.h"
#include "ui/hosts/host_form_fields.h"
#include "ui/navigator.h"
#include "ui/scope.h"

namespace ostrel {
namespace {

// These strings are both the accessible names that entryNamed looks up and the errorField values
// of the submit table. Both uses compare whole strings, so rewording a label in the form makes
// entryNamed return null and fieldOf throw.
constexpr const char* kAddress = "Host or IP address";
constexpr const char* kUsername = "SSH username";
constexpr const char* kPort = "Port";
// Compared as a complete label text with what under() finds, so the wording here has to match the
// form's message to the letter.
constexpr const char* kUsernamesDiffer = "The usernames differ. Use the same account or remove it from the address.";
constexpr const char* kBadPort = "Enter a port from 1 to 65535.";

// A transport whose connections never get anywhere: tabs stay connecting.
class StalledTransport : public SshTransport {
 public:
  // Each call parks a new Completer and hands out its task. Nothing in this class completes one,
  // so the caller stays waiting, which keeps a tab in a fixed state while a test edits its host.
  Task<Socket> openSocket(std::string, int, std::chrono::seconds, CancellationToken) override {
    pending_.emplace_back();
    return pending_.back().task();
  }
  // A client is made from a Socket, and openSocket above yields none, so a null result is enough
  // here.
  std::shared_ptr<SshClient> createClient(Socket, ClientConfig) override { return nullptr; }
  std::vector<Identity> decodeIdentity(const Secret&, const std::optional<Secret>&) const override { return {}; }

 private:
  // A deque grows at the back without moving the completers it already holds, so earlier ones stay
  // in place when another socket is asked for.
  std::deque<Completer<Socket>> pending_;
};

// Returns the first entry with exactly this accessible name, or null. Null is a useful answer too:
// a test uses it to show that the dialog has no "Display name" field.
Gtk::Entry* entryNamed(Gtk::Widget& root, const std::string& name) {
  for (Gtk::Entry* entry : test::all<Gtk::Entry>(root)) {
    if (entry->get_accessible()->get_name() == name) return entry;
  }
  return nullptr;
}

// The field view around a named entry: what is shown under it.
Gtk::Widget& fieldOf(Gtk::Widget& root, const std::string& name) {
  // Throws instead of asserting, because gtest's ASSERT macros return void from the function they
  // stand in and this one has to return a reference.
  Gtk::Entry* entry = entryNamed(root, name);
  if (!entry) throw std::logic_error("no field " + name);
  // The field view is two levels above the entry: the entry's own container, then the view that
  // also holds the texts. Another wrapper in the form's layout would make this return the wrong
  // widget, and under() would then search the wrong part of the tree.
  return *entry->get_parent()->get_parent();
}

// The style class picks the kind of text: "field-error", "field-help" or "field-hint". An empty
// result means that no label of that kind is found in the field.
std::vector<std::string> under(Gtk::Widget& root, const std::string& name, const char* styleClass) {
  return test::labelsWithClass(fieldOf(root, name), styleClass);
}

// Works as entryNamed does, for drop-downs: null when no accessible name matches, so callers check
// the result before reading the choice.
Gtk::ComboBoxText* dropDownNamed(Gtk::Widget& root, const std::string& name) {
  for (auto* choices : test::all<Gtk::ComboBoxText>(root)) {
    if (choices->get_accessible()->get_name() == name) return choices;
  }
  return nullptr;
}

// Null when there is no such switch, which is how a test shows that the dialog leaves out
// "Favorite server".
Gtk::Switch* switchNamed(Gtk::Widget& root, const std::string& name) {
  for (auto* toggle : test::all<Gtk::Switch>(root)) {
    if (toggle->get_accessible()->get_name() == name) return toggle;
  }
  return nullptr;
}

// Starts at the parent, so the widget itself is not tested, and climbs to the top of the tree. A
// widget without a parent gives false.
bool inside(Gtk::Widget& widget, const std::function<bool(Gtk::Widget&)>& matches) {
  for (Gtk::Widget* at = widget.get_parent(); at; at = at->get_parent()) {
    if (matches(*at)) return true;
  }
  return false;
}

// Builds the tree window_, scope_, messages_, navigator_, opener_, from the outside in. The tests
// open the form from opener_, at the bottom of that tree, and then look for its effects in the
// navigator, the message host, the workspace and the stores.
class HostFormTest : public test::GtkTest {
 protected:
  // The secure store under the workspace.
  virtual std::shared_ptr<SecureStore> secureStore() { return std::make_shared<test::MemorySecureStore>(); }

  // secureStore() is called from here and not from a constructor, because a virtual call in the
  // base constructor would not reach the override in ForgetPasswordTest.
  void SetUp() override {
    secure_ = secureStore();
    workspace_ = std::make_unique<Workspace>(preferences_, DeviceVault(secure_));
    // Gtk::manage gives ownership to the container the widget is added to, so scope_ and
    // navigator_ are plain pointers that must not be deleted here.
    scope_ = Gtk::manage(new Scope(*workspace_, nullptr));
    navigator_ = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), opener_));
    // Without a transition a pushed or popped page is in place at once, so tests can read the page
    // without waiting for an animation.
    navigator_->set_transition_duration(0);
    messages_.add(*navigator_);
    scope_->add(messages_);
    window_.add(*scope_);
    window_.set_default_size(900, 600);
    window_.show_all();
    // The key-by-key typing in the tests depends on the keyboard focus, so the window is told that
    // it has it before a test starts.
    test::sendFocusIn(window_);
    test::drain();
  }
  // A failed ASSERT can leave a test with its dialog still open. Closing what is left and draining
  // the loop lets the dialogs finish while the workspace and the widgets still exist.
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    test::drain();
  }

  // A filled-in profile for tests that care about little more than the endpoint. The last value
  // leaves the key unset, the state that the drop-down shows as "Settings default".
  Host host(const std::string& address, const std::string& id = "saved-1") const {
    return Host{id, Endpoint::parse(address), "web", "Infra", "Staging", true, false, std::nullopt};
  }

  // The quick-connect dialog, with the keyboard focus a window manager gives it.
  Gtk::Window& quickConnect(Task<std::optional<Host>>& asking) {
    // The task goes out through the reference because the return value is the dialog. A test may
    // pass the same variable again for its next dialog, once it has read the previous answer.
    asking = showQuickConnect(opener_);
    // There is no drain before this line, so it relies on showQuickConnect having opened its
    // dialog by the time it returns.
    Gtk::Window& dialog = test::newestDialog();
    test::sendFocusIn(dialog);
    test::drain();
    return dialog;
  }

  // Looks at the navigator's top at each call. After one page closes and another opens, call it
  // again instead of keeping the old reference.
  PushedPage& page() {
    auto* shown = dynamic_cast<PushedPage*>(&navigator_->top());
    if (!shown) throw std::logic_error("no page on top");
    return *shown;
  }

  void typeInto(Gtk::Window& window, Gtk::Widget& root, const std::string& name, const std::string& text) {
    Gtk::Entry* entry = entryNamed(root, name);
    // A missing entry ends this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_NE(entry, nullptr) << name;
    entry->grab_focus();
    test::typeText(window, text);
    // Shows that the keys really arrived in this entry. The entry has to hold exactly the typed
    // text afterwards, so a lost key or a wrong focus fails here and not in a later check.
    EXPECT_EQ(entry->get_text(), text) << name;
  }

  std::shared_ptr<SecureStore> secure_;
  std::shared_ptr<test::MemoryPreferences> preferences_ = std::make_shared<test::MemoryPreferences>();
  // Declared before window_ and so destroyed after it: the scope inside the window was built with
  // a reference to this workspace.
  std::unique_ptr<Workspace> workspace_;
  Gtk::Window window_;
  Scope* scope_ = nullptr;
  MessageHost messages_;
  // The navigator's bottom view. Depth 1 therefore means that just this button is left, and depth
  // 2 that a form page lies on it.
  Gtk::Button opener_{"Hosts"};
  Navigator* navigator_ = nullptr;
};

// The last @ is the one that splits: "a@b@web1" gives "a@b". Nothing before the @ counts as no
// username, "root@" already has one although no host follows, and a leading blank is kept as
// typed.
TEST(HostFormFields, TheUsernamePartOfAnAddress) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"deploy@192.0.2.10", "deploy"}, {"a@b@web1", "a@b"}, {"web1", std::nullopt},
      {"@web1", std::nullopt},         {"root@", "root"},   {" x@h", " x"},
  };
  for (const auto& [address, user] : cases) EXPECT_EQ(addressUsername(address), user) << address;
}

// One table of what a submit makes of the three endpoint fields, driven
// through the dialog: typed key by key, submitted with "Connect".
TEST_F(HostFormTest, SubmitParsesTheEndpointOrNamesTheFieldAtFault) {
  struct Case {
    std::string address, username, port;
    std::optional<std::string> display;  // the endpoint yielded, or
    std::string errorField;              // the field whose error shows
    std::string error;
  };
  // The rows cover both outcomes. "Web1.LAN:2222" is lowercased and supplies the port; "0022" is
  // read as 22, which the display leaves out; 65536 is one past the highest port. A value given
  // twice with different content, such as 2222 in the address and 22 in the port field, is refused
  // at the separate field.
  const Case cases[] = {
      {"deploy@192.0.2.10", "", "", "deploy@192.0.2.10", "", ""},
      {"Web1.LAN:2222", "alice", "", "alice@web1.lan:2222", "", ""},
      {"web1", "alice", "0022", "alice@web1", "", ""},
      {"alice@web1", "bob", "", std::nullopt, kUsername, kUsernamesDiffer},
      {"web1", "alice", "65536", std::nullopt, kPort, kBadPort},
      {"web1:2222", "alice", "22", std::nullopt, kPort, "The two port numbers differ."},
      {"256.1.1.1", "alice", "", std::nullopt, kAddress, "Enter a valid IPv4 address."},
      {"@web1", "", "", std::nullopt, kUsername, "Enter your SSH username."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " / " + c.username + " / " + c.port);
    // A task that is already answered, used as a starting value until quickConnect assigns the
    // real one.
    Task<std::optional<Host>> asking = readyTask(std::optional<Host>());
    Gtk::Window& dialog = quickConnect(asking);
    typeInto(dialog, dialog, kAddress, c.address);
    // An empty cell means that the field is left untouched, not that an empty text is typed into
    // it.
    if (!c.username.empty()) typeInto(dialog, dialog, kUsername, c.username);
    if (!c.port.empty()) typeInto(dialog, dialog, kPort, c.port);
    test::click(dialog, "Connect");
    test::drain();
    if (c.display) {
      const std::optional<Host> host = test::answerOf(asking);
      ASSERT_TRUE(host);
      EXPECT_EQ(host->endpoint.display(), *c.display);
      EXPECT_EQ(host->id.size(), 32u) << "a fresh id";
      EXPECT_FALSE(workspace_->isSaved(*host)) << "the dialog never saves";
      EXPECT_TRUE(openDialogs().empty()) << "the dialog closed";
      // The remaining checks read the fields of an open dialog, so they apply to refused input
      // alone.
      continue;
    }
    // A refused submit must leave the question open. An answer of nullopt would look to the caller
    // as if the user had dismissed the dialog.
    EXPECT_FALSE(asking.ready());
    EXPECT_EQ(under(dialog, c.errorField, "field-error"), std::vector<std::string>{c.error});
    for (const char* other : {kAddress, kUsername, kPort}) {
      // errorField is a std::string, so this compares the text and not two pointers.
      if (other != c.errorField) {
        EXPECT_TRUE(under(dialog, other, "field-error").empty()) << other;
      }
    }
    EXPECT_EQ(dialog.get_focus(), entryNamed(dialog, c.errorField)) << "the focus moves to the field at fault";
    // The next edit of any endpoint field clears it.
    test::typeText(dialog, "x");
    EXPECT_TRUE(under(dialog, c.errorField, "field-error").empty());
    // Closes the refused dialog, so the next row starts with a new one and newestDialog() finds
    // the right window.
    test::sendKey(dialog, GDK_KEY_Escape);
    EXPECT_EQ(test::answerOf(asking), std::nullopt);
  }
}

TEST_F(HostFormTest, TheUsernameFieldFollowsTheUserInTheAddressWhileTyping) {
  Task<std::optional<Host>> asking = readyTask(std::optional<Host>());
  Gtk::Window& dialog = quickConnect(asking);
  EXPECT_EQ(dialog.get_focus(), entryNamed(dialog, kAddress)) << "the address takes the focus first";
  EXPECT_EQ(under(dialog, kAddress, "field-help"), std::vector<std::string>{"You can also enter user@host."});
  EXPECT_EQ(under(dialog, kAddress, "field-hint"), std::vector<std::string>{"192.0.2.10 or server.example.com"});
  EXPECT_EQ(under(dialog, kUsername, "field-hint"), std::vector<std::string>{"e.g. deploy"});
  EXPECT_TRUE(under(dialog, kUsername, "field-help").empty());
  // The user is recognised as soon as the @ is typed, before there is any host. Both the help line
  // and the hint of the username field change, while the field's own text is not part of these
  // checks.
  test::typeText(dialog, "user@");
  EXPECT_EQ(under(dialog, kUsername, "field-help"), std::vector<std::string>{"Username in address: user"});
  EXPECT_EQ(under(dialog, kUsername, "field-hint"), std::vector<std::string>{"user"});
  test::typeText(dialog, "host");
  EXPECT_EQ(under(dialog, kUsername, "field-help"), std::vector<std::string>{"Username in address: user"});
  // "user@host" has nine characters, so nine backspaces empty the address and the username field
  // has to return to its first hint.
  for (int i = 0; i < 9; ++i) test::sendKey(dialog, GDK_KEY_BackSpace);
  EXPECT_TRUE(under(dialog, kUsername, "field-help").empty());
  EXPECT_EQ(under(dialog, kUsername, "field-hint"), std::vector<std::string>{"e.g. deploy"});
}

// Enter: "go" where the dialog has all it needs, "next" otherwise.
TEST_F(HostFormTest, InTheDialogEnterConnectsFromUsernameAndPortAndEscapeYieldsNothing) {
  Task<std::optional<Host>> asking = readyTask(std::optional<Host>());
  Gtk::Window& dialog = quickConnect(asking);
  test::typeText(dialog, "web1");
  test::sendKey(dialog, GDK_KEY_Return);
  EXPECT_EQ(dialog.get_focus(), entryNamed(dialog, kUsername)) << "without a user in the address Enter moves on";
  EXPECT_FALSE(asking.ready());
  test::typeText(dialog, "alice");
  test::sendKey(dialog, GDK_KEY_Return);
  std::optional<Host> host = test::answerOf(asking);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->endpoint.display(), "alice@web1");

  // Here Enter is pressed in the port field, where typeInto left the focus. The first dialog did
  // the same from the username field.
  Gtk::Window& again = quickConnect(asking);
  typeInto(again, again, kAddress, "web2");
  typeInto(again, again, kUsername, "bob");
  typeInto(again, again, kPort, "2200");
  test::sendKey(again, GDK_KEY_Return);
  host = test::answerOf(asking);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->endpoint.display(), "bob@web2:2200");

  Gtk::Window& third = quickConnect(asking);
  // Typed without choosing a field: the address has the focus when the dialog opens.
  test::typeText(third, "carol@web3");
  test::sendKey(third, GDK_KEY_Return);
  host = test::answerOf(asking);
  ASSERT_TRUE(host) << "a user in the address lets Enter connect from there";
  EXPECT_EQ(host->endpoint.display(), "carol@web3");

  Gtk::Window& dismissed = quickConnect(asking);
  test::typeText(dismissed, "carol@web3");
  test::sendKey(dismissed, GDK_KEY_Escape);
  EXPECT_EQ(test::answerOf(asking), std::nullopt);
  EXPECT_TRUE(openDialogs().empty());
}

TEST_F(HostFormTest, TheDialogsOptionsStartFoldedEveryTimeAndChooseTheIdentity) {
  // Added before any dialog opens, so that each of them can offer the key under its label "work
  // laptop" and yield its id "k1".
  workspace_->keys.push_back(KeyInfo{"k1", "work laptop", "ssh-ed25519 AAAA", false});
  Task<std::optional<Host>> asking = readyTask(std::optional<Host>());
  // One dialog per identity. "Settings default" leaves keyId unset, while choosing a key yields
  // the id of that key. Each round also checks the folded state again, since the round before it
  // unfolded the options.
  for (const auto& [choice, keyId] :
       {std::pair<std::string, std::optional<std::string>>{"Settings default", std::nullopt},
        {"Password / verification", ""},
        {"work laptop", "k1"}}) {
    SCOPED_TRACE(choice);
    Gtk::Window& dialog = quickConnect(asking);
    EXPECT_EQ(dialog.get_title(), "Quick Connect");
    EXPECT_TRUE(test::shows(dialog, "Open a shell now. Save the server from your session."));
    EXPECT_FALSE(test::shows(dialog, "Environment")) << "folded at every open";
    EXPECT_EQ(entryNamed(dialog, "Display name"), nullptr) << "the page's fields only";
    test::click(dialog, "Connection options");
    test::drain();
    EXPECT_TRUE(test::shows(dialog, "Environment"));
    EXPECT_TRUE(test::shows(dialog, "Keep shell in tmux"));
    EXPECT_TRUE(test::shows(dialog, "Requires tmux on the server."));
    EXPECT_EQ(switchNamed(dialog, "Favorite server"), nullptr);
    Gtk::ComboBoxText* environment = dropDownNamed(dialog, "Environment");
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->get_active_text(), "Unlabeled");
    Gtk::ComboBoxText* identity = dropDownNamed(dialog, "SSH identity");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->get_active_text(), "Settings default");
    std::vector<std::string> offered;
    // Reads the list by selecting row after row. The comma runs set_active first and then
    // compares: with three rows, selecting row 3 does not make row 3 active, and the loop ends.
    // The selection is changed by this, so the next loop has to choose again.
    for (int i = 0; identity->set_active(i), identity->get_active_row_number() == i; ++i) {
      offered.push_back(identity->get_active_text());
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"Settings default", "Password / verification", "work laptop"}));
    // Stops at the row whose text is the wanted choice and leaves it selected. Selecting by text
    // keeps the table above independent of row numbers.
    for (int i = 0; i < 3; ++i) {
      identity->set_active(i);
      if (identity->get_active_text() == choice) break;
    }
    switchNamed(dialog, "Keep shell in tmux")->set_active(true);
    // Row 2 is "Production", as the check of the yielded host shows. Changing the order of the
    // environments breaks this line.
    environment->set_active(2);
    typeInto(dialog, dialog, kAddress, "deploy@web1");
    test::click(dialog, "Connect");
    const std::optional<Host> host = test::answerOf(asking);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->keyId, keyId);
    EXPECT_TRUE(host->tmux);
    EXPECT_EQ(host->environment, "Production");
  }
}

// With room the button stays in view below the scrolling fields; in a
// window too low for that it scrolls with them.
TEST_F(HostFormTest, TheConnectButtonStaysInViewWhileTheDialogHasRoom) {
  // The position of the button is judged by its ancestors: under a ScrolledWindow it scrolls with
  // the fields, otherwise it has a place of its own.
  const auto scrolled = [](Gtk::Widget& widget) {
    return inside(widget, [](Gtk::Widget& w) { return dynamic_cast<Gtk::ScrolledWindow*>(&w) != nullptr; });
  };
  Task<std::optional<Host>> asking = readyTask(std::optional<Host>());
  Gtk::Window& dialog = quickConnect(asking);
  test::click(dialog, "Connection options");
  // Unfolding the options changes the layout, and the new sizes hold after the next frame.
  test::nextFrame(dialog);
  Gtk::Button* connect = test::buttonLabelled(dialog, "Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_FALSE(scrolled(*connect));
  EXPECT_TRUE(connect->get_mapped());
  int width = 0, height = 0;
  dialog.get_default_size(width, height);
  EXPECT_EQ(width, 480);
  test::sendKey(dialog, GDK_KEY_Escape);
  test::drain();

  window_.resize(900, 150);
  // A resize is a request to the X server, so the new height arrives later. The second dialog must
  // not open before it, or it would still be laid out for the tall window.
  ASSERT_TRUE(test::runUntil([&] { return window_.get_allocated_height() == 150; }));
  Gtk::Window& low = quickConnect(asking);
  test::nextFrame(low);
  connect = test::buttonLabelled(low, "Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_TRUE(scrolled(*connect));
  typeInto(low, low, kAddress, "deploy@web1");
  // Emits the signal directly, so the button need not be scrolled into view first.
  connect->clicked();
  EXPECT_TRUE(test::answerOf(asking));
}

TEST_F(HostFormTest, TheGuideOpensAboveTheDialogAndTheDialogComesBack) {
  Task<std::optional<Host>> asking = readyTask(std::optional<Host>());
  Gtk::Window& dialog = quickConnect(asking);
  test::typeText(dialog, "web1");
  Gtk::Button* guide = test::buttonLabelled(dialog, "Connection guide");
  ASSERT_NE(guide, nullptr);
  guide->clicked();
  test::drain();
  // The guide is a page in the main window, beneath a modal dialog. The dialog is therefore hidden
  // while the guide is on top, not closed: its text survives and its task stays unanswered until
  // the guide is popped.
  ASSERT_NE(dynamic_cast<ConnectionGuide*>(&navigator_->top()), nullptr);
  EXPECT_FALSE(dialog.get_visible()) << "a modal dialog would cover the guide";
  navigator_->pop();
  test::drain();
  EXPECT_TRUE(dialog.get_visible());
  EXPECT_EQ(entryNamed(dialog, kAddress)->get_text(), "web1") << "the form is as the user left it";
  EXPECT_FALSE(asking.ready());
}

TEST_F(HostFormTest, AddingOnThePageSavesTheServerAndYieldsIt) {
  // Without a host the form adds a new server. The drain lets the page arrive before page() looks
  // for it.
  Task<std::optional<Host>> adding = editHost(opener_);
  test::drain();
  PushedPage& shown = page();
  EXPECT_EQ(test::labelsWithClass(shown, "title"), std::vector<std::string>{"Add Server"});
  EXPECT_FALSE(test::shows(shown, "Connection options"));
  EXPECT_EQ(test::buttonLabelled(shown, "Forget saved password"), nullptr) << "only for a saved server";
  EXPECT_EQ(dropDownNamed(shown, "Environment")->get_active_text(), "Unlabeled");
  EXPECT_FALSE(switchNamed(shown, "Favorite server")->get_active());
  // The column is at most 640 wide, centred in the wider window.
  test::nextFrame(shown);
  // One level above what fieldOf returns: entry, its container, the field view, then the column
  // that holds the fields.
  Gtk::Widget& column = *entryNamed(shown, kAddress)->get_parent()->get_parent()->get_parent();
  int x = 0, y = 0;
  column.translate_coordinates(window_, 0, 0, x, y);
  // GTK's allocated width leaves the margins out, so they are added before the comparison with the
  // limit.
  EXPECT_LE(column.get_allocated_width() + column.get_margin_start() + column.get_margin_end(), 640);
  EXPECT_GT(column.get_allocated_width(), 500);
  // Compares the two centres in window coordinates. In a window 900 wide, a column of 640 would
  // start at 130, and 130 + 320 is 450, the middle. The 8 pixels leave room for small differences
  // in the layout.
  EXPECT_NEAR(x + column.get_allocated_width() / 2.0, window_.get_allocated_width() / 2.0, 8);

  // On the page Enter moves from field to field.
  typeInto(window_, shown, kAddress, "web1");
  test::sendKey(window_, GDK_KEY_Return);
  EXPECT_EQ(window_.get_focus(), entryNamed(shown, kUsername));
  test::typeText(window_, "alice");
  test::sendKey(window_, GDK_KEY_Return);
  EXPECT_EQ(window_.get_focus(), entryNamed(shown, kPort));
  test::typeText(window_, "2222");
  test::sendKey(window_, GDK_KEY_Return);
  // Unlike in the dialog, Enter in the port field goes on to the next field, because the page has
  // more to fill in.
  EXPECT_EQ(window_.get_focus(), entryNamed(shown, "Display name"));
  EXPECT_FALSE(adding.ready());
  // The blanks around the name and the group are there to be trimmed: "API" and "Infra" are what
  // must be yielded.
  test::typeText(window_, "  API  ");
  typeInto(window_, shown, "Group", " Infra ");
  switchNamed(shown, "Favorite server")->set_active(true);
  test::click(shown, "Save server");

  const std::optional<Host> host = test::answerOf(adding);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->endpoint.display(), "alice@web1:2222");
  EXPECT_EQ(host->label, "API");
  EXPECT_EQ(host->group, "Infra");
  EXPECT_EQ(host->environment, "Unlabeled");
  EXPECT_TRUE(host->favorite);
  EXPECT_EQ(host->keyId, std::nullopt);
  ASSERT_EQ(workspace_->hosts.size(), 1u);
  // Comparing the JSON forms checks every field that is written out, not just those named above.
  EXPECT_EQ(workspace_->hosts[0].json(), host->json());
  ASSERT_FALSE(preferences_->written.empty());
  EXPECT_NE(preferences_->written.back().find(R"("address":"alice@web1:2222")"), std::string::npos);
  EXPECT_EQ(navigator_->depth(), 1u) << "the page closed";
}

TEST_F(HostFormTest, AFailedSaveKeepsThePageOpenAndSaysSo) {
  Task<std::optional<Host>> adding = editHost(opener_);
  test::drain();
  typeInto(window_, page(), kAddress, "deploy@web1");
  // Makes one write fail. The second click meets no such outcome and goes through, so the same
  // page first reports the failure and then yields the server.
  preferences_->outcomes.push_back(false);
  test::click(page(), "Save server");
  ASSERT_TRUE(test::runUntil([&] { return test::shows(window_, kChangeNotSaved); }));
  EXPECT_FALSE(adding.ready());
  EXPECT_EQ(navigator_->depth(), 2u) << "still open, to try again";
  test::click(page(), "Save server");
  ASSERT_TRUE(test::answerOf(adding));
}

TEST_F(HostFormTest, LeavingThePageWithoutSavingYieldsNothing) {
  Task<std::optional<Host>> adding = editHost(opener_);
  test::drain();
  typeInto(window_, page(), kAddress, "deploy@web1");
  // Alt+Left is the way back. Leaving has to answer the task with nullopt, or the caller would
  // wait for good.
  test::sendKey(window_, GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(test::answerOf(adding), std::nullopt);
  EXPECT_TRUE(workspace_->hosts.empty());
}

TEST_F(HostFormTest, EditingShowsTheProfileAndKeepsWhatTheFormDoesNotOffer) {
  // No key "gone-key" exists in the workspace, so the drop-down has to show a substitute and still
  // keep the id. Dropping it would change the profile on a save in which the user edited nothing.
  Host saved{"saved-1", Endpoint::parse("deploy@192.0.2.10"), "web", "Infra", "QA", true, true, "gone-key"};
  Task<std::optional<Host>> editing = editHost(opener_, saved);
  test::drain();
  PushedPage& shown = page();
  EXPECT_EQ(test::labelsWithClass(shown, "title"), std::vector<std::string>{"Server profile"});
  EXPECT_EQ(entryNamed(shown, kAddress)->get_text(), "192.0.2.10");
  EXPECT_EQ(entryNamed(shown, kUsername)->get_text(), "deploy");
  EXPECT_EQ(entryNamed(shown, kPort)->get_text(), "") << "port 22 shows empty";
  EXPECT_EQ(entryNamed(shown, "Display name")->get_text(), "web");
  EXPECT_EQ(dropDownNamed(shown, "SSH identity")->get_active_text(), "Missing key");
  EXPECT_EQ(dropDownNamed(shown, "Environment")->get_active_text(), "QA");
  EXPECT_TRUE(switchNamed(shown, "Keep shell in tmux")->get_active());
  EXPECT_TRUE(switchNamed(shown, "Favorite server")->get_active());
  EXPECT_TRUE(entryNamed(shown, kAddress)->get_editable());
  test::click(shown, "Save server");
  const std::optional<Host> yielded = test::answerOf(editing);
  ASSERT_TRUE(yielded);
  EXPECT_EQ(yielded->json(), saved.json()) << "saving unchanged keeps every choice";

  // An IPv6 address needs its brackets to keep its colons apart from the port. Splitting it into
  // fields and joining it again must give the same endpoint, and a port other than 22 is shown.
  Task<std::optional<Host>> other = editHost(opener_, host("root@[2001:db8::1]:2222"));
  test::drain();
  EXPECT_EQ(entryNamed(page(), kPort)->get_text(), "2222");
  test::click(page(), "Save server");
  ASSERT_TRUE(test::answerOf(other));
  EXPECT_EQ(test::answerOf(other)->endpoint.display(), "root@[2001:db8::1]:2222");
}

// The connection options of a profile: the jump host among the other saved
// servers, the agent switches with their notes, and a chain that would come
// back to the edited server refused with a message.
TEST_F(HostFormTest, TheJumpHostAndAgentOptionsAreSavedAndALoopIsRefused) {
  Host bastion{"b", Endpoint::parse("ops@bastion"), "bastion", "", "Development", false, false, std::nullopt};
  Host db{"d", Endpoint::parse("app@db"), "db", "", "Development", false, false, std::nullopt};
  db.jumpHostId = "b";
  // Stored with db first, while the drop-down below is expected to list bastion first, so the
  // order comes from the names and not from the workspace.
  workspace_->hosts = {db, bastion};

  Task<std::optional<Host>> adding = editHost(opener_);
  test::drain();
  Gtk::ComboBoxText* jump = dropDownNamed(page(), "Jump host");
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->get_active_text(), "None");
  Gtk::Switch* agent = switchNamed(page(), "Use SSH agent");
  Gtk::Switch* forward = switchNamed(page(), "Forward SSH agent");
  ASSERT_TRUE(agent && forward);
  EXPECT_TRUE(agent->get_active());
  EXPECT_FALSE(forward->get_active()) << "off unless asked for";
  EXPECT_TRUE(test::shows(page(),
                          "The server's administrator can use your forwarded agent to sign in elsewhere as "
                          "you while you are connected."));
  // By keyboard: the drop-down takes the focus and moves down its list.
  jump->grab_focus();
  // From "None" the first Down reaches "bastion" and the second "db", which leaves "db" chosen for
  // the save.
  test::sendKey(window_, GDK_KEY_Down);
  EXPECT_EQ(jump->get_active_text(), "bastion") << "saved servers by name";
  test::sendKey(window_, GDK_KEY_Down);
  EXPECT_EQ(jump->get_active_text(), "db");
  typeInto(window_, page(), kAddress, "deploy@cache");
  forward->set_active(true);
  agent->set_active(false);
  test::click(page(), "Save server");
  const std::optional<Host> added = test::answerOf(adding);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->jumpHostId, "d");
  EXPECT_FALSE(added->useAgent);
  EXPECT_TRUE(added->forwardAgent);
  // Searches for the three keys side by side, so this depends on the order in which a host writes
  // its JSON as well as on the values.
  EXPECT_NE(preferences_->written.back().find(R"("jumpHostId":"d","useAgent":false,"forwardAgent":true)"),
            std::string::npos);

  // The bastion through db, which runs through the bastion: refused, still open.
  Task<std::optional<Host>> editing = editHost(opener_, bastion);
  test::drain();
  Gtk::ComboBoxText* own = dropDownNamed(page(), "Jump host");
  std::vector<std::string> offered;
  for (int i = 0; own->set_active(i), own->get_active_row_number() == i; ++i) offered.push_back(own->get_active_text());
  // "cache" is the server saved a moment ago. It was given no display name and is listed by its
  // host instead.
  EXPECT_EQ(offered, (std::vector<std::string>{"None", "cache", "db"})) << "never itself";
  own->set_active(2);
  test::click(page(), "Save server");
  ASSERT_TRUE(test::runUntil(
      [&] { return test::shows(window_, "The jump hosts of bastion lead back to a host already in the chain."); }));
  EXPECT_FALSE(editing.ready());
  // "None" breaks the loop, so the page that refused the save accepts it now without being opened
  // again.
  own->set_active(0);
  test::click(page(), "Save server");
  ASSERT_TRUE(test::answerOf(editing));
  EXPECT_EQ(test::answerOf(editing)->jumpHostId, std::nullopt);

  // A jump host deleted meanwhile stays chosen, so saving changes nothing else.
  Host orphan = bastion;
  // The new id keeps this profile apart from the saved bastion, and no host in the workspace has
  // the id "deleted".
  orphan.id = "o";
  orphan.jumpHostId = "deleted";
  Task<std::optional<Host>> keeping = editHost(opener_, orphan);
  test::drain();
  EXPECT_EQ(dropDownNamed(page(), "Jump host")->get_active_text(), "Missing host");
  test::click(page(), "Save server");
  ASSERT_TRUE(test::answerOf(keeping));
  EXPECT_EQ(test::answerOf(keeping)->jumpHostId, "deleted");
}

// Saving a quick-connect session: the endpoint can't change and the id
// stays, so the open tab becomes the saved server; open sessions of an
// edited server take its new profile.
TEST_F(HostFormTest, ALockedEndpointKeepsItsIdAndOpenSessionsTakeTheNewProfile) {
  auto book = std::make_unique<SessionBook>(*workspace_, std::make_shared<test::ScriptedPrompts>(),
                                            std::make_shared<StalledTransport>());
  // The form is opened under this scope, and passing the book in is what gives it a way to the
  // open sessions.
  scope_->update(*workspace_, book.get());
  const Host session = host("deploy@192.0.2.10", "quick-1");
  auto tab = book->add(session);
  // The third argument locks the endpoint: the three fields show it but take no edits.
  Task<std::optional<Host>> saving = editHost(opener_, session, true);
  test::drain();
  PushedPage& shown = page();
  for (const char* name : {kAddress, kUsername, kPort}) {
    Gtk::Entry* entry = entryNamed(shown, name);
    EXPECT_FALSE(entry->get_editable()) << name;
    // Tries real keys as well as the editable flag, since a field that takes the focus could still
    // react to typing.
    entry->grab_focus();
    test::typeText(window_, "9");
  }
  EXPECT_EQ(entryNamed(shown, kAddress)->get_text(), "192.0.2.10") << "typing changes nothing";
  Gtk::Entry* label = entryNamed(shown, "Display name");
  label->set_text("production web");
  test::click(shown, "Save server");
  const std::optional<Host> host = test::answerOf(saving);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->id, "quick-1");
  EXPECT_TRUE(workspace_->isSaved(*host));
  // The tab was opened before the edit. Its own host has to carry the new label, not just the copy
  // in the workspace.
  EXPECT_EQ(tab->host.label, "production web");
  // The scope belongs to the fixture and outlives this test's book, so it has to let go of the
  // book before that is disposed of and destroyed.
  scope_->update(*workspace_, nullptr);
  book->dispose();
}

// Over the real keyring: the entry named for the stored endpoint and the
// fingerprint its server is trusted with goes, nothing else does.
class ForgetPasswordTest : public HostFormTest {
 protected:
  std::shared_ptr<SecureStore> secureStore() override { return std::make_shared<KeyringStore>(); }
  // Goes through secure_, the same store the workspace was given, and waits for the write, so the
  // entry exists before the form is opened.
  void write(const std::string& name, const std::string& value) { test::await(secure_->write(name, Secret(value))); }
  bool stored(const std::string& name) { return test::await(secure_->read(name)).has_value(); }
};

TEST_F(ForgetPasswordTest, ForgetDeletesTheTrustedServersPasswordAndSaysSo) {
  // A SHA-256 digest has 32 bytes, which take 43 base64 characters without padding, so this has
  // the length of a real fingerprint.
  const std::string fingerprint = "SHA256:" + std::string(43, 'A');
  const Endpoint endpoint = Endpoint::parse("deploy@192.0.2.10");
  const Endpoint otherUser = Endpoint::parse("root@192.0.2.10");
  // The trust entry maps a server to its fingerprint. The name of a stored password contains that
  // fingerprint, so the form has to look it up here before it can tell which entry to delete.
  nlohmann::ordered_json trusted = {{endpoint.trustId(), fingerprint}};
  write(HostTrust::kEntry, trusted.dump());
  write(endpoint.passwordId(fingerprint), "hunter2");
  // The same server and fingerprint with another user. It has to survive, which shows that the
  // deletion goes by account and not by server.
  write(otherUser.passwordId(fingerprint), "other");

  Task<std::optional<Host>> editing = editHost(opener_, host("deploy@192.0.2.10"));
  test::drain();
  // The edited fields don't matter: the stored endpoint does.
  Gtk::Entry* address = entryNamed(page(), kAddress);
  address->set_text("elsewhere.example.com");
  test::click(page(), "Forget saved password");
  const std::string said = "Saved password cleared for deploy@192.0.2.10.";
  ASSERT_TRUE(test::runUntil([&] { return messages_.current() == said; }));
  EXPECT_FALSE(stored(endpoint.passwordId(fingerprint)));
  EXPECT_TRUE(stored(otherUser.passwordId(fingerprint)));
  EXPECT_FALSE(editing.ready()) << "the page stays open";

  // Nothing stored any more: still said.
  messages_.show("other");
  test::click(page(), "Forget saved password");
  ASSERT_TRUE(test::runUntil([&] { return messages_.current() == said; }));
}

TEST_F(ForgetPasswordTest, AnUnreadableTrustStoreDeletesNothingAndSaysNothing) {
  const std::string fingerprint = "SHA256:" + std::string(43, 'B');
  const Endpoint endpoint = Endpoint::parse("deploy@192.0.2.10");
  // Makes reading the trust entries fail. Without a fingerprint the form can't name the password
  // entry, so it must neither delete one nor claim that it did.
  write(HostTrust::kEntry, "not json");
  write(endpoint.passwordId(fingerprint), "hunter2");
  Task<std::optional<Host>> editing = editHost(opener_, host("deploy@192.0.2.10"));
  test::drain();
  test::click(page(), "Forget saved password");
  // The read is answered before the second one below.
  Task<TrustEntries> reading = workspace_->trust().entries();
  // Waiting for this later read gives the form's own read time to fail first. Checking right after
  // the click could pass simply because nothing had happened yet.
  EXPECT_THROW(test::await(reading), std::exception);
  test::drain();
  EXPECT_EQ(messages_.current(), std::nullopt);
  EXPECT_TRUE(stored(endpoint.passwordId(fingerprint)));
}

}  // namespace
}  // namespace ostrel
