// Snippets and settings as a user walks them through the whole program, over
// the real stores (the preferences file, the keyring of a private D-Bus
// session) and a real sshd: a snippet made on the home screen, inserted into
// the shell from the terminal's session menu and run; then the terminal font
// size changed in the settings while the session stays open, and a keepalive
// interval the settings refuse. Clicks and keys go through the X server and
// GTK as a user's do; what counts is what the screen and the shell show.
#include <filesystem>
#include <functional>
#include <regex>
#include <utility>

#include "core/storage/workspace.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "tests/program/program_start.h"
#include "tests/support/gtk_support.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"
#include "ui/home/home.h"
#include "ui/home/session_card.h"
#include "ui/settings/settings_rows.h"
#include "ui/terminal/session_menu.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::showing;
using test::TestAccount;

constexpr const char* kCommand = "printf '<%s>\\n' {{value}}";
constexpr const char* kValue = "it's a $HOME; rm -rf x";

class SnippetsSettingsPathTest : public test::GtkTest {
 protected:
  void SetUp() override { fs::create_directories(preferences_.parent_path()); }

  static Home& home(test::ProgramStart& start) { return *test::all<Home>(*start.bootstrap).at(0); }
  static void go(test::ProgramStart& start, const std::string& destination) {
    Gtk::RadioButton* button = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
      button = shown<Gtk::RadioButton>(home(start), [&](Gtk::RadioButton& b) {
        return b.get_style_context()->has_class("destination") && b.get_accessible()->get_name() == destination;
      });
      return button != nullptr;
    })) << destination;
    test::tap(*button);
    ASSERT_TRUE(test::runUntil([&] { return home(start).index() == indexOf(destination); })) << destination;
  }
  static int indexOf(const std::string& destination) {
    for (int i = 0; i < int(Home::kTitles.size()); ++i) {
      if (Home::kTitles[i] == destination) return i;
    }
    return -1;
  }
  template <class T>
  static T* shown(Gtk::Widget& root, const std::function<bool(T&)>& which) {
    for (T* w : test::all<T>(root)) {
      if (w->get_mapped() && which(*w)) return w;
    }
    return nullptr;
  }
  // The back button of the page shown under root.
  static void back(Gtk::Widget& root) {
    Gtk::Button* button = test::buttonWithTooltip(root, "Back");
    ASSERT_NE(button, nullptr);
    test::tap(*button);
  }
  static LinkRow* row(Gtk::Widget& root, const std::string& title) {
    return shown<LinkRow>(root, [&](LinkRow& r) { return r.title() == title; });
  }

  // Types a command into the shell the user sees and presses Enter.
  static void run(Gtk::Window& window, const std::string& command) {
    test::sendFocusIn(window);
    test::typeText(window, command);
    test::sendKey(window, GDK_KEY_Return);
  }
  // The size the shell's pseudo-terminal has now, as the shell reports it:
  // (rows, columns) from the newest report on the screen.
  static std::pair<int, int> shellSize(test::ProgramStart& start, SessionTab& tab) {
    const auto reports = [&] {
      const std::string text = test::screenText(tab.terminal);
      std::vector<std::pair<int, int>> out;
      static const std::regex report("size:([0-9]+)x([0-9]+):");
      for (auto m = std::sregex_iterator(text.begin(), text.end(), report); m != std::sregex_iterator(); ++m) {
        out.emplace_back(std::stoi((*m)[1]), std::stoi((*m)[2]));
      }
      return out;
    };
    const std::size_t before = reports().size();
    run(start.window, "echo size:$(stty size | tr ' ' x):");
    EXPECT_TRUE(test::runUntil([&] { return reports().size() > before; })) << test::screenText(tab.terminal);
    const auto now = reports();
    return now.empty() ? std::pair{0, 0} : now.back();
  }

  test::TempDir dir_;
  fs::path preferences_ = dir_.path() / "com.veldrane.ostrel" / "preferences.json";
};

TEST_F(SnippetsSettingsPathTest, ASnippetRunsAsTypedAndTheSettingsReachTheOpenTerminal) {
  TestAccount::ensure();
  test::OpenSshServer server;
  test::ProgramStart start(preferences_);
  Gtk::Window& window = start.window;
  ASSERT_TRUE(showing(window, "No saved servers"));
  // The first layout at this width puts the rail in place of the bottom bar.
  ASSERT_TRUE(test::runUntil([&] { return home(start).wide(); }));
  test::nextFrame(home(start));
  test::sendFocusIn(window);

  // A new snippet from the Snippets destination's header.
  go(start, "Snippets");
  test::tap(home(start).newSnippetButton());
  Gtk::Window* editor =
      test::dialogShowing("Use {{name}} for a shell argument. Ostrel quotes each value when you insert it.");
  ASSERT_NE(editor, nullptr);
  test::sendFocusIn(*editor);
  test::typeText(*editor, "Quote");
  test::sendTab(*editor);
  test::typeText(*editor, kCommand);
  EXPECT_EQ(test::entryNamed(*editor, "Name")->get_text(), "Quote");
  EXPECT_EQ(test::entryNamed(*editor, "Command")->get_text(), kCommand);
  test::sendKey(*editor, GDK_KEY_Return);
  ASSERT_TRUE(showing(window, kCommand)) << ::testing::PrintToString(test::shownTexts(window));

  // Connected through quick connect.
  ASSERT_NO_FATAL_FAILURE(start.quickConnect(server.port()));
  const std::shared_ptr<SessionTab> tab = start.book().tabs().at(0);
  ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find('$') != std::string::npos; }));
  const int revision = tab->revision;

  // "Snippets" in the session menu opens "Insert snippet" on this session.
  ASSERT_NE(start.screen(), nullptr);
  SessionMenu* menu = shown<SessionMenu>(*start.screen(), [](SessionMenu&) { return true; });
  ASSERT_NE(menu, nullptr);
  test::tap(*menu);
  ASSERT_TRUE(test::runUntil([&] { return menu->menu().get_mapped(); }));
  test::tap(*menu->entry("Snippets"));
  ASSERT_TRUE(showing(window, "Insert snippet"));
  Gtk::Button* card = nullptr;
  ASSERT_TRUE(test::runUntil([&] {
    card = shown<Gtk::Button>(window, [](Gtk::Button& b) {
      return b.get_style_context()->has_class("card-button") && b.get_accessible()->get_name().find("Quote, ") == 0;
    });
    return card != nullptr;
  }));
  test::tap(*card);
  Gtk::Window* ask =
      test::dialogShowing("Insert into " + tab->host.endpoint.display() + ". Press Enter in the terminal to run it.");
  ASSERT_NE(ask, nullptr);
  test::sendFocusIn(*ask);
  test::typeText(*ask, kValue);
  EXPECT_EQ(test::entryNamed(*ask, "value")->get_text(), kValue);
  test::sendKey(*ask, GDK_KEY_Return);

  // At the prompt, quoted, and not run until Enter.
  const std::string atPrompt = "$ printf '<%s>\\n' 'it'\\''s a $HOME; rm -rf x'";
  ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find(atPrompt) != std::string::npos; }))
      << test::screenText(tab->terminal);
  ASSERT_TRUE(test::runUntil([&] { return start.screen() != nullptr; })) << "back on the terminal";
  const std::string ran = std::string("\n<") + kValue + ">";
  test::drain();
  EXPECT_EQ(test::screenText(tab->terminal).find(ran), std::string::npos) << "nothing ran yet";
  test::sendFocusIn(window);
  test::sendKey(window, GDK_KEY_Return);
  ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find(ran) != std::string::npos; }))
      << test::screenText(tab->terminal);

  // The font size, from the Settings destination, while the session stays open.
  TerminalView* view = &start.screen()->pane(tab->id)->view();
  const double cellBefore = view->cellWidth(), lineBefore = view->lineHeight();
  const auto [rowsBefore, columnsBefore] = shellSize(start, *tab);
  ASSERT_EQ(columnsBefore, tab->terminal.model().columns());
  back(*start.screen());
  go(start, "Settings");
  ASSERT_NE(row(window, "Terminal preferences"), nullptr);
  test::tap(*row(window, "Terminal preferences"));
  ASSERT_TRUE(showing(window, "Keyboard row"));
  auto* slider =
      shown<Gtk::Scale>(window, [](Gtk::Scale& s) { return s.get_accessible()->get_name() == "Terminal font size"; });
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(showing(window, "20 pt"));
  slider->grab_focus();
  for (int i = 0; i < 4; ++i) test::sendKey(window, GDK_KEY_Right);
  ASSERT_TRUE(showing(window, "24 pt"));
  back(window);
  go(start, "Sessions");
  SessionCard* session = nullptr;
  ASSERT_TRUE(test::runUntil([&] {
    session = shown<SessionCard>(window, [](SessionCard&) { return true; });
    return session != nullptr;
  }));
  test::tap(session->button());
  ASSERT_TRUE(test::runUntil([&] { return start.screen() != nullptr; }));
  view = &start.screen()->pane(tab->id)->view();
  ASSERT_TRUE(test::runUntil([&] { return view->has_focus(); })) << "the terminal takes the keys again";
  EXPECT_GT(view->cellWidth(), cellBefore);
  EXPECT_GT(view->lineHeight(), lineBefore);
  const auto [rowsAfter, columnsAfter] = shellSize(start, *tab);
  EXPECT_LT(rowsAfter, rowsBefore) << "the shell sees fewer, larger cells";
  EXPECT_LT(columnsAfter, columnsBefore);
  EXPECT_EQ(rowsAfter, tab->terminal.model().rows());
  EXPECT_EQ(columnsAfter, tab->terminal.model().columns());
  EXPECT_EQ(tab->revision, revision) << "no reconnect";
  EXPECT_EQ(tab->status, SessionStatus::online);

  // A keepalive interval out of bounds: the dialog names the bounds, the
  // refusal repeats them and the setting stays.
  back(*start.screen());
  go(start, "Settings");
  ASSERT_TRUE(showing(window, "30 s"));
  ASSERT_NE(row(window, "Keepalive interval"), nullptr);
  test::tap(*row(window, "Keepalive interval"));
  Gtk::Window* seconds = test::dialogShowing("Enter 0\u2013600 seconds.");
  ASSERT_NE(seconds, nullptr);
  EXPECT_EQ(test::entryNamed(*seconds, "Seconds")->get_text(), "30");
  test::sendFocusIn(*seconds);
  test::sendKey(*seconds, GDK_KEY_a, GDK_CONTROL_MASK);
  test::typeText(*seconds, "601");
  test::sendKey(*seconds, GDK_KEY_Return);
  EXPECT_TRUE(showing(window, "Enter a whole number from 0 to 600."))
      << ::testing::PrintToString(test::shownTexts(window));
  EXPECT_TRUE(test::shows(window, "30 s"));
  start.book().dispose();

  // What the preferences file holds for the next start.
  const auto saved = test::await(
      Workspace::load(std::make_shared<FilePreferencesService>(preferences_), std::make_shared<KeyringStore>()));
  EXPECT_EQ(saved->settings.fontSize, 24);
  EXPECT_EQ(saved->settings.keepalive, 30);
  EXPECT_EQ(saved->snippets.back().name, "Quote");
  EXPECT_EQ(saved->snippets.back().command, kCommand);
}

}  // namespace
}  // namespace ostrel
