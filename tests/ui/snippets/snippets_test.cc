// The snippets page as a user meets it, on a private X server over the real
// stores (the preferences file and the keyring of a private D-Bus session):
// the list and its empty state, the editor and its trial render, the row
// menu's delete question, and insertion into live shells on a real sshd,
// judged by what the remote terminal shows, what is stored and what the
// message line says. The page is tried in both of its places: at the bottom
// of a navigator as on the home screen, and pushed as a terminal's "Insert
// snippet" page bound to a tab.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"
#include "ui/app_bar.h"
#include "ui/common.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/snippets/snippets_page.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel {
namespace {

constexpr const char* kNote = "Use {{name}} for a shell argument. Ostrel quotes each value when you insert it.";
constexpr const char* kOneLine = "A snippet must be one editable command line.";
constexpr const char* kSingleLineValues = "Enter a single-line value for every parameter.";
constexpr const char* kDisconnected = "This shell has disconnected.";

class SnippetsTest : public test::GtkTest {
 protected:
  static void SetUpTestSuite() {
    test::GtkTest::SetUpTestSuite();
    server = new test::OpenSshServer();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    std::filesystem::create_directories(preferencesFile().parent_path());
    workspace_ = test::await(
        Workspace::load(std::make_shared<FilePreferencesService>(preferencesFile()), std::make_shared<KeyringStore>()));
    book_ = std::make_unique<SessionBook>(*workspace_, prompts_, std::make_shared<LibsshTransport>());
    window_ = std::make_unique<Gtk::Window>();
    auto* scope = Gtk::manage(new Scope(*workspace_, book_.get()));
    home_ = Gtk::manage(new SnippetsPage());
    navigator_ = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), *home_));
    navigator_->set_transition_duration(0);
    messages_ = Gtk::manage(new MessageHost());
    messages_->add(*navigator_);
    scope->add(*messages_);
    window_->add(*scope);
    window_->set_default_size(900, 700);
    window_->show_all();
    test::sendFocusIn(*window_);
    test::drain();
  }
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    book_->dispose();
    test::drain();
    window_.reset();
    test::drain();
  }

  std::filesystem::path preferencesFile() const { return dir_.path() / "com.veldrane.ostrel" / "preferences.json"; }

  // The snippets as the preferences file holds them now.
  std::vector<Snippet> stored() const {
    std::ifstream in(preferencesFile());
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    const auto file = nlohmann::json::parse(text.str());
    const auto document = file.find(std::string(Workspace::kDocumentKey));
    if (document == file.end()) return {};
    std::vector<Snippet> out;
    const Json workspace = Json::parse(document->get<std::string>());
    for (const auto& s : workspace.at("snippets")) {
      out.push_back(Snippet::fromJson(s));
    }
    return out;
  }
  bool storedAs(const std::vector<Snippet>& expected) {
    return test::runUntil([&] {
      const auto now = stored();
      return std::equal(now.begin(), now.end(), expected.begin(), expected.end(),
                        [](const Snippet& a, const Snippet& b) {
                          return a.id == b.id && a.name == b.name && a.command == b.command;
                        });
    });
  }

  void setSnippets(std::vector<Snippet> snippets) {
    workspace_->snippets = std::move(snippets);
    (void)workspace_->persist();
    test::drain();
  }

  std::shared_ptr<SessionTab> online() {
    prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
    auto tab = book_->add(Host{"h-" + std::to_string(book_->tabs().size()),
                               Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server->port())),
                               "", "", "Development", false, false, std::nullopt});
    EXPECT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
    // The prompt is there before anything is pasted.
    EXPECT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find('$') != std::string::npos; }));
    return tab;
  }

  // The row of the snippet called name: its card button and its menu button.
  Gtk::Button& card(Gtk::Widget& page, const std::string& name) {
    for (Gtk::Button* b : test::all<Gtk::Button>(page)) {
      if (b->get_style_context()->has_class("card-button") && b->get_accessible()->get_name().find(name + ", ") == 0) {
        return *b;
      }
    }
    throw std::runtime_error("no snippet row " + name);
  }
  void choose(Gtk::Widget& page, const std::string& name, const std::string& entry) {
    auto* line = card(page, name).get_parent();
    for (Gtk::MenuButton* menuButton : test::all<Gtk::MenuButton>(*line)) {
      EXPECT_EQ(menuButton->get_tooltip_text(), SnippetsPage::kMenuTooltip);
      for (Gtk::Widget* child : menuButton->get_popup()->get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        if (item && item->get_label() == entry) {
          item->activate();
          test::drain();
          return;
        }
      }
    }
    ADD_FAILURE() << "no menu entry " << entry;
  }

  // The Enter key of the terminal's keyboard row.
  static void pressEnter(SessionTab& tab) { tab.terminal.sendShortcut(term::Key::enter); }

  // The newest dialog, once the event that opens it has been handled.
  Gtk::Window& dialog() {
    EXPECT_TRUE(test::runUntil([] { return !openDialogs().empty(); }, std::chrono::seconds(5)));
    Gtk::Window& shown = test::newestDialog();
    test::sendFocusIn(shown);
    test::drain();
    return shown;
  }
  void typeInto(Gtk::Window& window, const std::string& field, const std::string& text) {
    Gtk::Entry* entry = test::entryNamed(window, field);
    ASSERT_NE(entry, nullptr) << field;
    entry->grab_focus();
    entry->set_text("");
    test::typeText(window, text);
  }
  bool says(const std::string& text) {
    return test::runUntil([&] { return messages_->current() == text; }, std::chrono::seconds(5));
  }

  static inline test::OpenSshServer* server = nullptr;
  test::TempDir dir_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  std::unique_ptr<SessionBook> book_;
  std::unique_ptr<Gtk::Window> window_;
  SnippetsPage* home_ = nullptr;
  Navigator* navigator_ = nullptr;
  MessageHost* messages_ = nullptr;
};

TEST_F(SnippetsTest, TheListFollowsTheWorkspaceAndSaysWhenItIsEmpty) {
  EXPECT_TRUE(test::shows(*home_, defaultSnippet().name));
  EXPECT_TRUE(test::shows(*home_, defaultSnippet().command));
  EXPECT_FALSE(test::shows(*home_, "No saved snippets"));
  EXPECT_EQ(test::buttonLabelled(*home_, "New snippet"), nullptr) << "the home screen's header has that button";

  setSnippets({});
  EXPECT_TRUE(test::shows(*home_, "No saved snippets"));
  EXPECT_TRUE(test::shows(*home_, "Save a command to use it in any open shell."));

  setSnippets({{"a", "Disk", "df -h"}, {"b", "Logs", "journalctl -fu {{service}}"}});
  EXPECT_FALSE(test::shows(*home_, "No saved snippets"));
  const auto texts = test::shownTexts(*home_);
  EXPECT_EQ(texts, (std::vector<std::string>{"Disk", "df -h", "Logs", "journalctl -fu {{service}}"}));
}

TEST_F(SnippetsTest, TheEditorSavesATrimmedNameAndTheCommandAsTypedAndAnEditMovesToTheEnd) {
  setSnippets({{"first", "Disk", "df -h"}, {"second", "Uptime", "uptime"}});

  Task<void> creating = editSnippet(*home_);
  Gtk::Window& editor = dialog();
  EXPECT_EQ(editor.get_title(), "New snippet");
  EXPECT_TRUE(test::shows(editor, kNote));
  EXPECT_TRUE(test::shows(editor, "journalctl -fu {{service}}")) << "the command's hint";
  typeInto(editor, "Name", "  Logs ");
  typeInto(editor, "Command", " journalctl -fu {{service}}  ");
  test::sendKey(editor, GDK_KEY_Return);  // submits from the last field
  test::await(creating);
  ASSERT_EQ(workspace_->snippets.size(), 3u);
  const Snippet created = workspace_->snippets.back();
  EXPECT_EQ(created.name, "Logs");
  EXPECT_EQ(created.command, " journalctl -fu {{service}}  ");
  EXPECT_EQ(created.id.size(), 32u);
  EXPECT_TRUE(test::shows(*home_, "Logs"));

  choose(*home_, "Disk", "Edit");
  Gtk::Window& edit = dialog();
  EXPECT_EQ(edit.get_title(), "Edit snippet");
  EXPECT_EQ(test::entryNamed(edit, "Name")->get_text(), "Disk");
  EXPECT_EQ(test::entryNamed(edit, "Command")->get_text(), "df -h");
  typeInto(edit, "Command", "df -h /");
  test::click(edit, "Save");
  ASSERT_TRUE(storedAs({{"second", "Uptime", "uptime"}, created, {"first", "Disk", "df -h /"}}))
      << "same id, moved to the end, stored";
  EXPECT_EQ(test::shownTexts(*home_).back(), "df -h /");

  // Cancelled: nothing changes.
  choose(*home_, "Uptime", "Edit");
  typeInto(dialog(), "Command", "changed");
  test::click(dialog(), "Cancel");
  test::drain();
  EXPECT_EQ(workspace_->snippets.front().command, "uptime");
}

// What the trial render refuses, and that nothing is saved then. A pasted
// tab or line separator is what a user can get into a one-line field.
TEST_F(SnippetsTest, TheEditorRefusesACommandThatIsNotOneEditableLine) {
  setSnippets({{"first", "Disk", "df -h"}});
  struct Case {
    std::string command;
    const char* said;
  } cases[] = {
      {"   ", kOneLine},
      {"ls\t-l", kOneLine},
      {"echo a\u2028b", kOneLine},
      {"", kEnterAValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Task<void> creating = editSnippet(*home_);
    Gtk::Window& editor = dialog();
    typeInto(editor, "Name", "Broken");
    test::entryNamed(editor, "Command")->set_text(c.command);
    test::click(editor, "Save");
    if (std::string(c.said) == kEnterAValue) {
      EXPECT_TRUE(test::shows(editor, kEnterAValue)) << "the dialog stays";
      test::click(editor, "Cancel");
    } else {
      EXPECT_TRUE(says(c.said));
    }
    test::await(creating);
    EXPECT_EQ(workspace_->snippets.size(), 1u);
  }
  EXPECT_TRUE(storedAs({{"first", "Disk", "df -h"}}));
}

TEST_F(SnippetsTest, DeletingAsksFirstAndEnterKeepsTheSnippet) {
  setSnippets({{"a", "Disk", "df -h"}, {"b", "Uptime", "uptime"}});
  choose(*home_, "Disk", "Delete");
  Gtk::Window& question = dialog();
  EXPECT_EQ(question.get_title(), "Delete snippet?");
  EXPECT_TRUE(test::shows(question, "Disk"));
  test::sendKey(question, GDK_KEY_Return);
  test::drain();
  EXPECT_TRUE(openDialogs().empty());
  EXPECT_EQ(workspace_->snippets.size(), 2u) << "Enter answers Cancel";

  choose(*home_, "Disk", "Delete");
  test::click(dialog(), "Delete");
  EXPECT_TRUE(storedAs({{"b", "Uptime", "uptime"}}));
  EXPECT_FALSE(test::shows(*home_, "Disk"));
}

TEST_F(SnippetsTest, WithoutAConnectedSessionNothingIsInserted) {
  setSnippets({{"a", "Disk", "df -h"}});
  test::tap(card(*home_, "Disk"));
  EXPECT_TRUE(says(SnippetsPage::kNoSession)) << "no session at all";

  // A session that is still connecting: the server answers nothing.
  messages_->show("");
  std::shared_ptr<SessionTab> tab;
  {
    test::PausedServer paused(*server);
    tab = book_->add(Host{"c", Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server->port())),
                          "", "", "Development", false, false, std::nullopt});
    test::drain();
    ASSERT_EQ(tab->status, SessionStatus::connecting);
    test::tap(card(*home_, "Disk"));
    EXPECT_TRUE(says(SnippetsPage::kNoSession));
    EXPECT_TRUE(openDialogs().empty());
    book_->close(tab);
  }
  EXPECT_EQ(navigator_->depth(), 1u);
}

// On the home screen the value is quoted, the command waits at the prompt
// for Enter, and the terminal screen opens on the selected session.
TEST_F(SnippetsTest, FromHomeAQuotedCommandWaitsInTheSelectedShellUntilEnter) {
  setSnippets({{"e", "Echo", "echo {{msg}}"}});
  auto tab = online();
  test::tap(card(*home_, "Echo"));
  Gtk::Window& ask = dialog();
  EXPECT_EQ(ask.get_title(), "Echo");
  EXPECT_TRUE(
      test::shows(ask, "Insert into " + tab->host.endpoint.display() + ". Press Enter in the terminal to run it."));
  ASSERT_NE(test::entryNamed(ask, "msg"), nullptr);
  EXPECT_EQ(test::entryNamed(ask, "msg")->get_text(), "");
  test::click(ask, "Insert");
  EXPECT_TRUE(test::shows(ask, kEnterAValue)) << "every parameter gets some text";
  typeInto(ask, "msg", "it's");
  test::sendKey(ask, GDK_KEY_Return);

  ASSERT_TRUE(test::runUntil([&] { return dynamic_cast<TerminalScreen*>(&navigator_->top()) != nullptr; }));
  ASSERT_TRUE(
      test::runUntil([&] { return test::screenText(tab->terminal).find("echo 'it'\\''s'") != std::string::npos; }));
  test::drain();
  EXPECT_EQ(test::screenText(tab->terminal).find("\nit's"), std::string::npos) << "nothing ran";

  test::sendKey(*window_, GDK_KEY_Return);
  EXPECT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find("\nit's") != std::string::npos; }));
}

// On the terminal's own page: values with blanks and metacharacters arrive
// as one argument each, a repeated parameter is asked once, and the page
// closes back to the terminal. What is no placeholder stays as written,
// and a snippet without parameters is pasted at once.
TEST_F(SnippetsTest, OnATerminalsPageEachValueIsOneArgumentAndThePageCloses) {
  const std::string list = "printf '<%s>' {{src}} {{dst}} && echo && printf '[%s]' {{dst}}";
  setSnippets({{"c", "Copy", list}, {"l", "Literal", "echo {{1x}} {{my-name}} done"}});
  auto tab = online();
  auto* bound = Gtk::manage(new SnippetsPage(tab));
  navigator_->push(*Gtk::manage(new PushedPage("Insert snippet", *bound)));
  test::drain();
  ASSERT_NE(test::buttonLabelled(*bound, "New snippet"), nullptr);

  test::tap(card(*bound, "Copy"));
  Gtk::Window& ask = dialog();
  const auto entries = test::all<Gtk::Entry>(ask);
  ASSERT_EQ(entries.size(), 2u) << "dst is asked once";
  EXPECT_EQ(entries[0]->get_accessible()->get_name(), "src");
  EXPECT_EQ(entries[1]->get_accessible()->get_name(), "dst");
  typeInto(ask, "src", "a b");
  typeInto(ask, "dst", "$(id);`x`|*");
  test::click(ask, "Insert");
  ASSERT_TRUE(test::runUntil([&] { return navigator_->depth() == 1u; })) << "back to the terminal";
  pressEnter(*tab);
  ASSERT_TRUE(test::runUntil([&] {
    return test::screenText(tab->terminal).find("\n[$(id);`x`|*]") != std::string::npos;
  })) << test::screenText(tab->terminal);
  EXPECT_NE(test::screenText(tab->terminal).find("\n<a b><$(id);`x`|*> "), std::string::npos);

  navigator_->push(*Gtk::manage(new PushedPage("Insert snippet", *Gtk::manage(new SnippetsPage(tab)))));
  test::drain();
  test::tap(card(navigator_->top(), "Literal"));
  ASSERT_TRUE(test::runUntil([&] { return navigator_->depth() == 1u; }));
  EXPECT_TRUE(openDialogs().empty()) << "no parameters, no dialog";
  pressEnter(*tab);
  EXPECT_TRUE(test::runUntil(
      [&] { return test::screenText(tab->terminal).find("\n{{1x}} {{my-name}} done") != std::string::npos; }));
}

// Failures leave the terminal untouched and say why.
TEST_F(SnippetsTest, AFailedInsertionSaysWhyAndPastesNothing) {
  setSnippets({{"e", "Echo", "echo {{msg}}"}, {"t", "Tabbed", "ls\t-l"}});
  auto tab = online();
  test::drain();
  std::string before = test::screenText(tab->terminal);

  // A stored command that is not one line (another copy wrote it).
  test::tap(card(*home_, "Tabbed"));
  EXPECT_TRUE(says(kOneLine));

  // A value with a control character in it (pasted into the field).
  test::tap(card(*home_, "Echo"));
  Gtk::Window& ask = dialog();
  test::entryNamed(ask, "msg")->set_text("a\tb");
  test::click(ask, "Insert");
  EXPECT_TRUE(says(kSingleLineValues));

  // Cancelled: nothing at all.
  test::tap(card(*home_, "Echo"));
  test::click(dialog(), "Cancel");
  test::drain();
  EXPECT_EQ(test::screenText(tab->terminal), before);
  EXPECT_EQ(navigator_->depth(), 1u);

  // The shell reconnects while the dialog is open.
  test::tap(card(*home_, "Echo"));
  Gtk::Window& again = dialog();
  typeInto(again, "msg", "late");
  prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
  (void)book_->connect(tab);
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online && tab->revision > 0; }));
  ASSERT_TRUE(test::runUntil([&] {
    const std::string now = test::screenText(tab->terminal);
    return std::count(now.begin(), now.end(), '$') > std::count(before.begin(), before.end(), '$');
  })) << "the new shell's prompt";
  test::drain();
  before = test::screenText(tab->terminal);
  test::click(again, "Insert");
  EXPECT_TRUE(says(kDisconnected));
  test::drain();
  EXPECT_EQ(test::screenText(tab->terminal), before);
  EXPECT_EQ(navigator_->depth(), 1u);
}

}  // namespace
}  // namespace ostrel
