// The terminal pane in a real window over sessions to a real sshd: the tools
// and the keys that are not terminal input, reviewed paste, copy, find in the
// scrollback, pinch zoom, and the scroll position kept in the tab.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"
#include "ui/common.h"
#include "ui/terminal/terminal_pane.h"

namespace ostrel {
namespace {

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;

using test::screenText;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TerminalPaneTest : public test::GtkTest {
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
    window_.set_default_size(900, 600);
    window_.add(messages_);
    window_.show_all();
  }
  void TearDown() override {
    if (pane_) messages_.remove();
    pane_.reset();
    book_.dispose();
    settle();
  }

  static void settle() {
    for (int i = 0; i < 3; ++i) {
      while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
  }

  // A tab to the test server; online unless told not to wait.
  std::shared_ptr<SessionTab> open(bool waitOnline = true, int port = 0) {
    prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
    auto tab =
        book_.add(test::TestAccount::host("h" + std::to_string(book_.tabs().size()), port ? port : server->port()));
    if (waitOnline) {
      // Typed-ahead keys would reach the shell before its line editor.
      EXPECT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
      EXPECT_TRUE(waitForText(tab, "$ "));
    }
    return tab;
  }
  // A tab that never connects: its port is closed.
  std::shared_ptr<SessionTab> openOffline() {
    auto tab = open(false, 1);
    EXPECT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }));
    return tab;
  }

  TerminalPane& show(const std::shared_ptr<SessionTab>& tab, bool active = true) {
    if (pane_) messages_.remove();
    pane_ = std::make_unique<TerminalPane>(book_, tab, workspace_, 14, active);
    messages_.add(*pane_);
    pane_->show();
    // Its first frame restores the scroll position.
    bool painted = false;
    auto watching = pane_->view().signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) { return painted = true, false; }, false);
    EXPECT_TRUE(test::runUntil([&] { return painted; }));
    watching.disconnect();
    settle();
    return *pane_;
  }

  bool waitForText(const std::shared_ptr<SessionTab>& tab, const std::string& text, size_t times = 1) {
    return test::runUntil([&] { return occurrences(screenText(tab->terminal), text) >= times; });
  }
  void type(const std::string& text) {
    for (char c : text) test::sendKey(window_, gdk_unicode_to_keyval(guint32(c)));
    settle();
  }
  void enter() { test::sendKey(window_, GDK_KEY_Return); }

  std::string counter() {
    const auto shown = test::labelsWithClass(*pane_, "find-counter");
    return shown.empty() ? "" : shown.front();
  }
  Gtk::Button& findButton(const std::string& tooltip) {
    for (Gtk::Button* button : test::all<Gtk::Button>(*pane_)) {
      if (button->get_tooltip_text() == tooltip) return *button;
    }
    throw std::runtime_error("no button " + tooltip);
  }

  static inline test::OpenSshServer* server = nullptr;
  Workspace workspace_{std::make_shared<test::MemoryPreferences>(),
                       DeviceVault(std::make_shared<test::MemorySecureStore>())};
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  SessionBook book_{workspace_, prompts_, std::make_shared<LibsshTransport>()};
  Gtk::Window window_;
  MessageHost messages_;
  std::unique_ptr<TerminalPane> pane_;
};

TEST_F(TerminalPaneTest, ToolsSendTheirKeysAndOnlyCopyAndFindWorkOffline) {
  auto tab = open();
  TerminalPane& pane = show(tab);
  for (const TerminalToolInfo& info : kTerminalTools)
    EXPECT_TRUE(pane.tools().button(info.tool).get_sensitive()) << info.label;
  EXPECT_FALSE(pane.view().readOnly());

  // Previous recalls the last command; Interrupt sends Ctrl+C, which the
  // remote terminal turns into SIGINT for the program in front: here a shell
  // that reports it and then ends the session.
  type("echo marker-$((6*7))");
  enter();
  ASSERT_TRUE(waitForText(tab, "marker-42", 1));
  pane.tools().button(TerminalTool::previous).clicked();
  enter();
  ASSERT_TRUE(waitForText(tab, "marker-42", 2)) << screenText(tab->terminal);
  EXPECT_TRUE(tab->followOutput);
  type("bash -c 'trap \"kill \\$!; echo got-\\$((40+2)); exit\" INT; echo rea\"\"dy; sleep 77 & wait'; exit");
  enter();
  ASSERT_TRUE(waitForText(tab, "ready"));
  pane.tools().button(TerminalTool::interrupt).clicked();
  ASSERT_TRUE(waitForText(tab, "got-42"));
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }));
  settle();
  for (const TerminalToolInfo& info : kTerminalTools) {
    EXPECT_EQ(pane.tools().button(info.tool).get_sensitive(), info.usableOffline) << info.label;
  }
  EXPECT_TRUE(pane.view().readOnly());
  // Key tools and the paste keys do nothing offline; Find still opens.
  const std::string before = screenText(tab->terminal);
  pane.useTool(TerminalTool::clear);
  test::sendKey(window_, GDK_KEY_Insert, kShift);
  settle();
  EXPECT_EQ(screenText(tab->terminal), before);
  pane.useTool(TerminalTool::find);
  settle();
  EXPECT_TRUE(pane.searching());
  EXPECT_TRUE(pane.tools().button(TerminalTool::find).get_style_context()->has_class("selected"));
  EXPECT_TRUE(pane.searchField().has_focus());
}

TEST_F(TerminalPaneTest, PasteKeysReviewLineBreaksWhileCtrlVStaysTerminalInput) {
  auto tab = open();
  show(tab);
  // Ctrl+V alone is the terminal's: the shell reads the control character.
  type("read -rsn1 key; printf '<%q>\\n' \"$key\"");
  enter();
  ASSERT_TRUE(waitForText(tab, "<%q>"));
  test::sendKey(window_, GDK_KEY_v, kCtrl);
  ASSERT_TRUE(waitForText(tab, "<$'\\026'>")) << screenText(tab->terminal);

  Gtk::Clipboard::get()->set_text("echo one-line-$((1+1))");
  test::sendKey(window_, GDK_KEY_V, kCtrl | kShift);
  ASSERT_TRUE(waitForText(tab, "echo one-line-$((1+1))"));
  enter();
  ASSERT_TRUE(waitForText(tab, "one-line-2"));
  Gtk::Clipboard::get()->set_text("echo via-insert-$((2+1))");
  test::sendKey(window_, GDK_KEY_Insert, kShift);
  ASSERT_TRUE(waitForText(tab, "echo via-insert-$((2+1))"));
  enter();
  ASSERT_TRUE(waitForText(tab, "via-insert-3"));
  // The same keys under a Cyrillic layout, where the V key gives "М".
  Gtk::Clipboard::get()->set_text("echo cyrillic-$((5+5))");
  test::sendKey(window_, GDK_KEY_Cyrillic_EM, kCtrl | kShift, test::keycodeOf(GDK_KEY_v));
  ASSERT_TRUE(waitForText(tab, "echo cyrillic-$((5+5))"));
  enter();
  ASSERT_TRUE(waitForText(tab, "cyrillic-10"));

  // A paste with a line break asks first, naming the server; also after a
  // new pane for the tab replaced this one (as a rebuilt page does).
  show(tab);
  Gtk::Clipboard::get()->set_text("echo first-$((2+2))\necho second-$((3+3))\n");
  test::sendKey(window_, GDK_KEY_V, kCtrl | kShift);
  ASSERT_TRUE(test::runUntil([] { return !openDialogs().empty(); }));
  Gtk::Window& dialog = test::newestDialog();
  EXPECT_EQ(dialog.get_title(), "Send multiline paste?");
  EXPECT_TRUE(test::shows(dialog, tab->host.endpoint.display() + "\nLine breaks can run commands."));
  EXPECT_TRUE(test::shows(dialog, "echo first-$((2+2))\necho second-$((3+3))\n"));
  Gtk::Button* send = test::buttonLabelled(dialog, "Send paste");
  ASSERT_NE(send, nullptr);
  send->clicked();
  ASSERT_TRUE(waitForText(tab, "echo second-$((3+3))")) << screenText(tab->terminal);
  enter();  // bracketed: the shell runs a pasted text only on Enter
  ASSERT_TRUE(waitForText(tab, "second-6")) << screenText(tab->terminal);
  EXPECT_TRUE(pane_->view().has_focus());
}

TEST_F(TerminalPaneTest, CtrlTabCyclesTheTabsOnePressAtATime) {
  const std::vector<std::shared_ptr<SessionTab>> tabs{openOffline(), openOffline(), openOffline()};
  // As the terminal page does: a pane per tab, only the selected one shown
  // and active.
  Gtk::Stack stack;
  std::vector<std::unique_ptr<TerminalPane>> panes;
  for (const auto& tab : tabs) {
    panes.push_back(std::make_unique<TerminalPane>(book_, tab, workspace_, 14, false));
    stack.add(*panes.back(), tab->id);
  }
  const auto follow = [&] {
    for (size_t i = 0; i < tabs.size(); ++i) {
      const bool selected = book_.selected() == tabs[i];
      panes[i]->setActive(selected);
      if (selected) stack.set_visible_child(*panes[i]);
    }
  };
  auto following = book_.listen(follow);
  book_.select(tabs[0]);
  follow();
  messages_.add(stack);
  stack.show_all();
  settle();
  ASSERT_TRUE(panes[0]->view().has_focus());

  const auto position = [&] { return int(std::find(tabs.begin(), tabs.end(), book_.selected()) - tabs.begin()) + 1; };
  const auto press = [&](guint keyval, unsigned modifiers) {
    test::sendKey(window_, keyval, modifiers);
    settle();
    return position();
  };
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(press(GDK_KEY_Tab, kCtrl));
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 1}));
  seen.clear();
  for (int i = 0; i < 3; ++i) seen.push_back(press(GDK_KEY_ISO_Left_Tab, kCtrl | kShift));
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));

  // A held key repeats its press, each time in the newly focused pane.
  for (int i = 0; i < 4; ++i) {
    test::sendKeyEvent(window_, GDK_KEY_PRESS, GDK_KEY_Tab, kCtrl);
    settle();
  }
  EXPECT_EQ(position(), 2);
  test::sendKeyEvent(window_, GDK_KEY_RELEASE, GDK_KEY_Tab, kCtrl);
  EXPECT_EQ(press(GDK_KEY_Tab, kCtrl), 3);
  messages_.remove();
}

TEST_F(TerminalPaneTest, CopyTellsWhatHappened) {
  auto tab = openOffline();
  TerminalPane& pane = show(tab);
  const auto shown = [&] { return messages_.current(); };
  pane.useTool(TerminalTool::copy);
  settle();
  EXPECT_EQ(shown(), "Drag across terminal text to select it.");

  tab->terminal.write("copy me please");
  tab->controller.select({0, term::LineIndex(0)}, {6, term::LineIndex(0)});
  pane.useTool(TerminalTool::copy);
  settle();
  EXPECT_EQ(shown(), "Selection copied.");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "copy me");
}

// A program on the server copies with OSC 52 (as vim and tmux do over SSH):
// the text reaches the clipboard and the user is told; a read is refused
// (nothing comes back, so the shell only ever sees the typed command).
TEST_F(TerminalPaneTest, ARemoteProgramMayCopyToTheClipboardButNeverReadIt) {
  auto tab = open();
  show(tab);
  Gtk::Clipboard::get()->set_text("mine");
  settle();
  // An answer would arrive as input for the read.
  type("printf '\\033]52;c;?\\007'; read -t 1 -r reply; echo \"got[${#reply}]\"");
  enter();
  ASSERT_TRUE(waitForText(tab, "got[0]"));
  EXPECT_FALSE(messages_.current());
  type("printf '\\033]52;c;%s\\007' $(printf 'from the server' | base64)");
  enter();
  ASSERT_TRUE(test::runUntil([&] { return messages_.current() == "A remote program copied text to the clipboard."; }));
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "from the server");
}

TEST_F(TerminalPaneTest, FindCountsStepsAndHighlightsMatches) {
  auto tab = openOffline();
  TerminalPane& pane = show(tab);
  tab->terminal.write("A.B here\r\naXb not\r\n\xe6\xbc\xa2 a.b twice a.b\r\n");
  pane.useTool(TerminalTool::find);
  settle();
  EXPECT_EQ(counter(), "0/0");

  pane.searchField().set_text("a.b");
  settle();
  ASSERT_EQ(pane.matches().size(), 3u);
  EXPECT_EQ(counter(), "3/3");
  const auto highlighted = [&] {
    const auto ranges = tab->controller.highlights();
    EXPECT_EQ(ranges.size(), 1u);
    return ranges.empty() ? term::CellRange{} : ranges.front().range;
  };
  // The last match is after a wide character: columns 13 to 16 of row 2.
  EXPECT_EQ(highlighted().start, (term::Position{13, term::LineIndex(2)}));
  EXPECT_EQ(highlighted().end, (term::Position{16, term::LineIndex(2)}));
  EXPECT_EQ(tab->controller.highlights().front().argb, TerminalPane::kMatchColor);

  findButton("Next match").clicked();
  EXPECT_EQ(counter(), "1/3");
  EXPECT_EQ(highlighted().start, (term::Position{0, term::LineIndex(0)}));
  findButton("Previous match").clicked();
  EXPECT_EQ(counter(), "3/3");

  // Closing keeps query and results, without the highlight.
  findButton("Close search").clicked();
  settle();
  EXPECT_FALSE(pane.searching());
  EXPECT_TRUE(tab->controller.highlights().empty());
  pane.useTool(TerminalTool::find);
  settle();
  EXPECT_EQ(pane.searchField().get_text(), "a.b");
  EXPECT_EQ(counter(), "3/3");
  EXPECT_TRUE(tab->controller.highlights().empty());

  pane.searchField().set_text("a.b ");
  settle();
  ASSERT_EQ(tab->controller.highlights().size(), 1u);
  pane.searchField().set_text("");
  settle();
  EXPECT_EQ(counter(), "0/0");
  EXPECT_FALSE(findButton("Next match").get_sensitive());
  EXPECT_TRUE(tab->controller.highlights().empty());
}

TEST_F(TerminalPaneTest, RevealPutsAMatchInTheMiddleOfTheView) {
  auto tab = openOffline();
  TerminalPane& pane = show(tab);
  for (int i = 0; i < 300; ++i) tab->terminal.write("line " + std::to_string(i) + "\r\n");
  settle();
  pane.search("line 100");
  settle();
  ASSERT_EQ(pane.matches().size(), 1u);
  const auto scroll = pane.view().vadjustment();
  const double wanted = 100 * pane.view().lineHeight() - scroll->get_page_size() / 2;
  EXPECT_NEAR(scroll->get_value(), wanted, pane.view().lineHeight());
  EXPECT_FALSE(tab->followOutput);
}

TEST_F(TerminalPaneTest, PinchZoomsTheTabWithinLimits) {
  auto tab = openOffline();
  TerminalPane& pane = show(tab);
  int sequence[2];
  const auto touch = [&](GdkEventType type, int finger, double x) {
    GdkEvent* event = gdk_event_new(type);
    event->touch.window = GDK_WINDOW(g_object_ref(pane.view().get_window()->gobj()));
    event->touch.sequence = reinterpret_cast<GdkEventSequence*>(&sequence[finger]);
    event->touch.x = x;
    event->touch.y = 50;
    pane.view().event(event);
    gdk_event_free(event);
  };
  const auto gesture = [&](double from, double to) {
    touch(GDK_TOUCH_BEGIN, 0, 100);
    touch(GDK_TOUCH_BEGIN, 1, 100 + from);
    touch(GDK_TOUCH_UPDATE, 1, 100 + to);
    touch(GDK_TOUCH_END, 1, 100 + to);
    touch(GDK_TOUCH_END, 0, 100);
  };
  gesture(3, 300);
  EXPECT_EQ(pane.size(), 14) << "fingers 3 apart never zoom";
  gesture(100, 150);
  EXPECT_DOUBLE_EQ(pane.size(), 21);
  tab->fontSize.reset();
  gesture(100, 300);
  EXPECT_EQ(pane.size(), 28);
  tab->fontSize.reset();
  gesture(100, 20);
  EXPECT_EQ(pane.size(), 10);

  // The size belongs to the tab: a new pane keeps it.
  TerminalPane& again = show(tab);
  EXPECT_EQ(again.size(), 10);
}

TEST_F(TerminalPaneTest, ANewPaneComesBackAtTheBottomOrAtTheRememberedOffset) {
  auto tab = openOffline();
  show(tab);
  for (int i = 0; i < 200; ++i) tab->terminal.write("first " + std::to_string(i) + "\r\n");
  settle();
  EXPECT_TRUE(tab->followOutput);

  // At the bottom: more output while no pane shows it, still at the bottom.
  pane_.reset();
  for (int i = 0; i < 50; ++i) tab->terminal.write("later " + std::to_string(i) + "\r\n");
  show(tab);
  const auto atBottom = [&] {
    const auto scroll = pane_->view().vadjustment();
    return scroll->get_upper() - scroll->get_page_size() - scroll->get_value() < 2;
  };
  EXPECT_TRUE(atBottom());
  EXPECT_EQ(pane_->view().scrollOffset(), 0);

  // Scrolled up: the same offset again.
  pane_->view().vadjustment()->set_value(40 * pane_->view().lineHeight());
  settle();
  EXPECT_FALSE(tab->followOutput);
  const double offset = tab->scrollOffset;
  EXPECT_DOUBLE_EQ(offset, 40 * pane_->view().lineHeight());
  show(tab);
  EXPECT_DOUBLE_EQ(pane_->view().vadjustment()->get_value(), offset);
  EXPECT_FALSE(atBottom());
}

TEST_F(TerminalPaneTest, TheTerminalKeepsPaintingWhileOutputFloodsIn) {
  auto tab = open();
  TerminalPane& pane = show(tab);
  // The remote side names the flood in the title as it begins.
  int paintedDuringFlood = 0;
  auto counting = pane.view().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        paintedDuringFlood += tab->terminal.model().title() == "flood";
        return false;
      },
      false);
  type("printf '\\033]0;flood\\007'; head -c 48000000 /dev/zero | tr '\\0' x; echo flood-over");
  enter();
  // The prompt after it sets its own title at once, so the end is the title
  // leaving "flood".
  bool flooding = false;
  ASSERT_TRUE(test::runUntil(
      [&] {
        const bool now = tab->terminal.model().title() == "flood";
        if (flooding && !now) return true;
        flooding = flooding || now;
        return false;
      },
      std::chrono::seconds(120)));
  counting.disconnect();
  EXPECT_GE(paintedDuringFlood, 3) << "frames are painted while output is still arriving";
}

TEST_F(TerminalPaneTest, TheToolsBarDropsItsLabelsWhenTheyDoNotFit) {
  auto tab = openOffline();
  TerminalPane& pane = show(tab);
  const auto labelsShown = [&] { return test::shows(pane.tools(), "Copy") && test::shows(pane.tools(), "Find"); };
  EXPECT_FALSE(pane.tools().compact());
  EXPECT_TRUE(labelsShown());
  window_.resize(420, 600);
  ASSERT_TRUE(test::runUntil([&] { return pane.tools().compact(); }));
  settle();
  EXPECT_FALSE(labelsShown());
  window_.resize(900, 600);
  ASSERT_TRUE(test::runUntil([&] { return !pane.tools().compact(); }));
  settle();
  EXPECT_TRUE(labelsShown());
}

}  // namespace
}  // namespace ostrel
