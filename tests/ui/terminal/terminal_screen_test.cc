// The terminal page in a real window, under a Scope and a navigator as the
// program places it: the header at its breakpoints (text scale 1 and 2),
// the connection info's note and chip rules, the tab strip's scrolling, the
// banner's texts, the session menu and closing sessions. Sessions connect
// for real: to a real sshd, to a closed port (offline), or through a
// transport that never answers (connecting for the whole test).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/async/timer.h"
#include "core/sessions/jump_chain.h"
#include "core/sessions/session_book.h"
#include "core/ssh/remote_shell.h"
#include "core/storage/workspace.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "ui/common.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/terminal/connection_banner.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel {
namespace {

// Port 9 never answers: its tabs stay connecting. Every other port is real.
class Transport : public SshTransport {
 public:
  static constexpr int kHangingPort = 9;

  // A connection to port 9 gets the task of a completer that this class does not complete, so the
  // caller waits without a Socket. The timeout and the cancel token are ignored on that path;
  // whatever ends such a wait has to come from the session's side. Other ports go to the real
  // transport with all arguments passed on.
  Task<Socket> openSocket(std::string host, int port, std::chrono::seconds timeout, CancellationToken cancel) override {
    if (port != kHangingPort) return real_.openSocket(std::move(host), port, timeout, std::move(cancel));
    // The completer is stored before its task is handed out, so it lives as long as the transport.
    // Held by pointer, it keeps its address when the vector grows for the next attempt.
    hanging_.push_back(std::make_unique<Completer<Socket>>());
    return hanging_.back()->task();
  }
  // Only sockets from the real transport arrive here, because a hanging attempt has no Socket to
  // give.
  std::shared_ptr<SshClient> createClient(Socket socket, ClientConfig config) override {
    return real_.createClient(std::move(socket), std::move(config));
  }
  std::vector<Identity> decodeIdentity(const Secret& keyText, const std::optional<Secret>& passphrase) const override {
    return real_.decodeIdentity(keyText, passphrase);
  }

 private:
  LibsshTransport real_;
  // One entry per attempt at the hanging port, kept until the transport is destroyed.
  std::vector<std::unique_ptr<Completer<Socket>>> hanging_;
};

// The id comes from name and port: "web-1" at 22 gives "id-web-1-22", and two calls with the same
// pair describe the same server. With an empty label the page shows the name instead.
Host makeHost(const std::string& name, int port, const std::string& label = "",
              const std::string& environment = "Development", bool tmux = false) {
  // Filled by position. Several neighbouring members are strings and two are flags, so a swapped
  // pair would still compile.
  return Host{"id-" + name + "-" + std::to_string(port),
              Endpoint::parse(name, test::TestAccount::kName, std::to_string(port)),
              label,
              "",
              environment,
              false,
              tmux,
              std::nullopt};
}

// Mapped and not merely visible: a widget's own visible flag stays set while a parent is hidden.
bool mapped(Gtk::Widget& widget) { return widget.get_mapped(); }

// Places the page as window, Scope, message host, navigator, with a plain label as the navigator's
// first page. Depth is therefore 1 before openScreen(), 2 with the terminal page up and 3 with a
// page on top of it. Tests add sessions to the book before or after opening the page, depending on
// whether they check the first build or an update.
class TerminalScreenTest : public test::GtkTest {
 protected:
  // A static function here hides the base's one of the same name, so the base has to be called
  // explicitly. The sshd is started once and shared by the suite's tests.
  static void SetUpTestSuite() {
    test::GtkTest::SetUpTestSuite();
    server = new test::OpenSshServer();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // The stores are new for each test, so no host key is remembered and the prompts are set to
  // accept the server's. The widgets are nested first and shown together at the end.
  void SetUp() override {
    workspace_.settings.timeout = 3600;  // a hanging tab never times out during a test
    prompts_->trustAnswer = true;
    navigator_ = Gtk::manage(new Navigator(key_, *Gtk::manage(new Gtk::Label("home"))));
    // Without a transition, a pushed or popped page is in place as soon as the pending events have
    // run.
    navigator_->set_transition_duration(0);
    messages_.add(*navigator_);
    scope_.add(messages_);
    window_.add(scope_);
    window_.set_default_size(900, 600);
    window_.show_all();
  }
  // Open dialogs get their delete event first, while the book and the window still exist to take
  // the answer. Then the sessions are ended, and the last settle() runs what both steps queued
  // before the members are destroyed.
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    book_.dispose();
    settle();
  }

  // Runs what is already due and does not block. Anything that depends on the network, a timer or
  // an animation needs runUntil instead.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
  }
  // Waits until the new width has been allocated, since a resize is only a request to the window
  // system. The result of the wait is not checked here; a test that depends on exact sizes asserts
  // the allocated width itself.
  void resize(int width, int height) {
    window_.set_default_size(width, height);
    window_.resize(width, height);
    if (window_.get_visible()) test::runUntil([&] { return window_.get_allocated_width() == width; });
    settle();
  }

  // The page belongs to the navigator; screen_ is a plain pointer for the helpers and is meant for
  // use while the page is still pushed. One frame is awaited so that sizes and mapped states can
  // be read on return.
  TerminalScreen& openScreen() {
    screen_ = Gtk::manage(new TerminalScreen());
    navigator_->push(*screen_);
    test::nextFrame(*screen_);
    settle();
    return *screen_;
  }

  // Returns at once with the tab still connecting. No password is queued, because the attempt does
  // not get as far as a login.
  std::shared_ptr<SessionTab> connecting(const std::string& name = "127.0.0.1", const std::string& label = "") {
    return book_.add(makeHost(name, Transport::kHangingPort, label));
  }
  // Port 1 is closed, so the attempt is refused. The check is an EXPECT because an ASSERT cannot
  // be used in a function that returns a value.
  std::shared_ptr<SessionTab> offline() {
    auto tab = book_.add(makeHost("127.0.0.1", 1));
    EXPECT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }));
    settle();
    return tab;
  }
  // The password has to be queued before add() starts the connection. It covers one login: a test
  // that reconnects must queue another.
  std::shared_ptr<SessionTab> online(Host host) {
    prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
    auto tab = book_.add(std::move(host));
    EXPECT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
    settle();
    return tab;
  }

  // Asks the page each time, because the header is replaced when the session changes. A reference
  // from before such a change must not be kept.
  DesktopConnectionHeader& header() {
    EXPECT_NE(screen_->header(), nullptr);
    return *screen_->header();
  }
  // The message is the first text the banner shows, ahead of its button labels; empty means there
  // is no banner or no text. Inside the fixture this name hides the free bannerText(tab, now),
  // which the plain TEST below calls.
  std::string bannerText() {
    if (!screen_->banner()) return "";
    const auto texts = test::shownTexts(*screen_->banner());
    return texts.empty() ? "" : texts.front();
  }

  static inline test::OpenSshServer* server = nullptr;
  // Declared before the book and the Scope, which both take a reference to it: members are built
  // in this order and destroyed in reverse.
  Workspace workspace_{std::make_shared<test::MemoryPreferences>(),
                       DeviceVault(std::make_shared<test::MemorySecureStore>())};
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  SessionBook book_{workspace_, prompts_, std::make_shared<Transport>()};
  Gtk::Window window_;
  Scope scope_{workspace_, &book_};
  MessageHost messages_;
  std::shared_ptr<NavigatorKey> key_ = std::make_shared<NavigatorKey>();
  // Both widgets are made with Gtk::manage and owned by their containers, so these pointers are
  // not deleted here.
  Navigator* navigator_ = nullptr;
  TerminalScreen* screen_ = nullptr;
};

// The page is opened empty and the session added afterwards, so this also checks that an open page
// follows the book.
TEST_F(TerminalScreenTest, WithoutSessionsThePageSaysSo) {
  TerminalScreen& screen = openScreen();
  EXPECT_TRUE(test::shows(screen, "Sessions"));
  EXPECT_TRUE(test::shows(screen, "No open sessions"));
  EXPECT_EQ(screen.header(), nullptr);

  connecting();
  settle();
  EXPECT_FALSE(test::shows(screen, "No open sessions"));
  EXPECT_TRUE(mapped(header()));
}

// The limit is 720 times dpi / 96. At 192 dpi it is 1440, so 1439 is compact and 1440 is not, just
// as 719 and 720 are at 96.
TEST_F(TerminalScreenTest, TheHeaderTurnsCompactBelow720ScaledWithTheTextSize) {
  connecting("db-1.example.net");
  TerminalScreen& screen = openScreen();
  // The setting applies to the whole process, so the old value is read here and put back at the
  // end; otherwise later tests would be laid out at text scale 2.
  GtkSettings* settings = gtk_settings_get_default();
  gint savedDpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &savedDpi, nullptr);

  struct Case {
    int dpi, width;
    bool compact;
  } cases[] = {{96, 719, true}, {96, 720, false}, {192, 1439, true}, {192, 1440, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi at " + std::to_string(c.width));
    // GTK takes this value in 1024ths of a dot per inch: 96 dpi is 98304.
    g_object_set(settings, "gtk-xft-dpi", c.dpi * 1024, nullptr);
    resize(c.width, 700);
    test::nextFrame(screen);
    settle();
    DesktopConnectionHeader& h = header();
    // Every position checked below is relative to this width, so a window of another size would
    // make them meaningless.
    ASSERT_EQ(h.get_allocated_width(), c.width);
    EXPECT_EQ(h.get_allocated_height(), DesktopConnectionHeader::kHeight);
    EXPECT_EQ(h.compact(), c.compact);
    // The expected sizes are the same at both text scales: the scale moves the breakpoint, not the
    // buttons.
    EXPECT_EQ(h.back().get_allocated_width(), c.compact ? 40 : 48);
    // The info starts right after the back button, or 12 further.
    EXPECT_EQ(h.info().get_allocation().get_x(), c.compact ? 40 : 60);
    EXPECT_EQ(test::shows(h, "SFTP"), !c.compact);
    EXPECT_EQ(test::shows(h, "New shell"), !c.compact);
    const auto dividers = test::all<Gtk::Separator>(h);
    // Counts mapped dividers, so one that exists but is hidden in compact form does not count.
    EXPECT_EQ(std::count_if(dividers.begin(), dividers.end(),
                            [](Gtk::Separator* s) {
                              return s->get_mapped() && s->get_style_context()->has_class("chrome-divider");
                            }),
              c.compact ? 0 : 1);
    // The menu ends at the edge, or 5 before it.
    const Gtk::Allocation menu = h.menu().get_allocation();
    // At 720 the menu ends at 715, at 719 it ends at 719.
    EXPECT_EQ(menu.get_x() + menu.get_width(), c.width - (c.compact ? 0 : 5));
    // The compact button has no visible label, so a screen reader relies on this name.
    EXPECT_EQ(h.files().get_accessible()->get_name(), c.compact ? "Files" : "SFTP");
  }
  g_object_set(settings, "gtk-xft-dpi", savedDpi, nullptr);
}

// The tabs are built by hand and belong to no book, so status, shell kind and revision can be
// combined freely. In the cases the line carries the note when the session is online, the info is
// at least 700 wide, and the shell is either a tmux one or a fresh one after a reconnect (revision
// 2). The tooltip carries it for all the online cases, even where the line is cut or empty.
TEST_F(TerminalScreenTest, TheInfoShowsTheShellNoteByItsRulesAndMarksOnlyProduction) {
  Transport transport;
  struct Case {
    SessionStatus status;
    std::optional<ShellKind> kind;
    int revision;
    int width;
    std::string line, tooltip;
  } cases[] = {
      {SessionStatus::online, ShellKind::fresh, 1, 800, "Connected", "Connected \u00b7 New shell"},
      {SessionStatus::online, ShellKind::fresh, 2, 800, "Connected \u00b7 New shell", "Connected \u00b7 New shell"},
      {SessionStatus::online, ShellKind::fresh, 2, 699, "Connected", "Connected \u00b7 New shell"},
      {SessionStatus::online, ShellKind::newTmux, 1, 700, "Connected \u00b7 New tmux session",
       "Connected \u00b7 New tmux session"},
      {SessionStatus::online, ShellKind::attachedTmux, 3, 700, "Connected \u00b7 Reattached to tmux",
       "Connected \u00b7 Reattached to tmux"},
      {SessionStatus::connecting, ShellKind::newTmux, 2, 800, "Connecting", "Connecting"},
      {SessionStatus::offline, ShellKind::fresh, 2, 800, "Offline", "Offline"},
      {SessionStatus::offline, std::nullopt, 1, 300, "Offline", "Offline"},
      {SessionStatus::online, ShellKind::fresh, 2, 190, "", "Connected \u00b7 New shell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " at " + std::to_string(c.width));
    auto tab = std::make_shared<SessionTab>(makeHost("web-1", 22), std::nullopt);
    tab->status = c.status;
    tab->shellKind = c.kind;
    tab->revision = c.revision;
    // Each case gets a window of its own, declared before the info so that the info is destroyed
    // first.
    Gtk::Window window;
    DesktopConnectionInfo info(tab);
    window.add(info);
    window.set_default_size(c.width, 52);
    window.show_all();
    test::nextFrame(info);
    settle();
    ASSERT_EQ(info.get_allocated_width(), c.width);
    EXPECT_EQ(info.statusLine(), c.line);
    EXPECT_EQ(info.statusTooltip(), c.tooltip);
    // The two steps overlap: at 190 the info is both narrow and tiny, at 300 only narrow.
    EXPECT_EQ(info.narrow(), c.width < 390);
    EXPECT_EQ(info.tiny(), c.width < 191);
    EXPECT_EQ(info.dot().diameter(), c.width < 390 ? 7 : 9);
    // Tiny: only the dot, which carries the status for assistive technologies.
    EXPECT_EQ(info.dot().get_accessible()->get_name(), c.width < 191 ? "Connected" : "");
    // Where the status is written beside it, the dot would only repeat it to a screen reader, so
    // it is marked redundant. Alone, it becomes an image with a name.
    EXPECT_EQ(info.dot().get_accessible()->get_role(), c.width < 191 ? Atk::ROLE_IMAGE : Atk::ROLE_REDUNDANT_OBJECT);
    if (c.width < 390) {
      EXPECT_GT(info.chip().get_allocation().get_y(), info.title().get_allocation().get_y()) << "two lines";
    } else {
      EXPECT_EQ(info.title().get_tooltip_text(), "web-1:22");
      EXPECT_TRUE(test::shows(info, "web-1"));
    }
  }

  // The match is exact and case-sensitive: "production" gets the plain chip.
  for (const auto& [environment, amber] : {std::pair{"Production", true}, {"production", false}, {"Staging", false}}) {
    auto tab = std::make_shared<SessionTab>(makeHost("web-1", 22, "", environment), std::nullopt);
    // No window is needed here, as the chip's text and style class do not depend on layout.
    DesktopConnectionInfo info(tab);
    EXPECT_EQ(info.chip().get_text(), environment);
    EXPECT_EQ(info.chip().get_style_context()->has_class("production"), amber) << environment;
  }
}

// Twelve tabs do not fit in a 600 wide window, so the strip has to scroll to either end.
TEST_F(TerminalScreenTest, TheSelectedTabIsScrolledIntoViewBothWays) {
  resize(600, 600);
  std::vector<std::shared_ptr<SessionTab>> tabs;
  for (int i = 0; i < 12; ++i) tabs.push_back(connecting("10.0.0." + std::to_string(i + 1)));
  TerminalScreen& screen = openScreen();
  auto scroll = screen.tabs().scroll();
  // The right edge of the visible part of the strip. It equals twelve tab widths exactly when the
  // strip is scrolled to its end.
  const auto rightEdgeOfLast = [&] { return scroll->get_value() + scroll->get_page_size(); };
  // Tab 12 was selected last: its right edge meets the strip's.
  ASSERT_TRUE(
      test::runUntil([&] { return rightEdgeOfLast() == 12 * DesktopTabs::kTabWidth; }, std::chrono::seconds(10)))
      << scroll->get_value() << " + " << scroll->get_page_size();

  // Looks the button up again on each call, by a name built from the tab's id, so it still works
  // after the strip has been rebuilt. A missing button throws, and the callers need no null check.
  const auto tabButton = [&](int index) {
    for (Gtk::ToggleButton* button : test::all<Gtk::ToggleButton>(screen.tabs())) {
      if (button->get_name() == "focus:tab-" + tabs[index]->id) return button;
    }
    throw std::runtime_error("no tab button");
  };
  tabButton(0)->clicked();
  EXPECT_EQ(book_.selected(), tabs[0]);
  ASSERT_TRUE(test::runUntil([&] { return scroll->get_value() == 0; }, std::chrono::seconds(10)));
  EXPECT_TRUE(tabButton(0)->get_active());
  EXPECT_FALSE(tabButton(11)->get_active());
  // The name stands in for the empty label, followed by the endpoint with the hanging port.
  EXPECT_EQ(tabButton(0)->get_tooltip_text(), "10.0.0.1 \u00b7 10.0.0.1:9");
  EXPECT_TRUE(test::shows(screen.tabs(), "1 \u00b7 10.0.0.1"));
  EXPECT_EQ(tabButton(0)->get_parent()->get_allocated_width(), DesktopTabs::kTabWidth);

  // Clicking the selected tab keeps it selected.
  tabButton(0)->clicked();
  settle();
  EXPECT_EQ(book_.selected(), tabs[0]);
  // A click by itself flips a toggle button, so the strip has to have set this one active again.
  EXPECT_TRUE(tabButton(0)->get_active());

  // Selected through the book this time, with no click on the strip.
  book_.select(tabs[11]);
  ASSERT_TRUE(
      test::runUntil([&] { return rightEdgeOfLast() == 12 * DesktopTabs::kTabWidth; }, std::chrono::seconds(10)));
}

TEST_F(TerminalScreenTest, TheBannerExplainsEveryEnding) {
  // A SHA-256 fingerprint is 32 bytes, which is 43 characters in base64 without padding, so the
  // texts have their real length.
  const std::string remembered = "SHA256:" + std::string(43, 'A');
  const std::string presented = "SHA256:" + std::string(43, 'B');
  // The connecting case also carries a failure, to check that the status wins over what an earlier
  // attempt left behind.
  struct Case {
    std::string what;
    SessionStatus status;
    std::exception_ptr failure;
    std::string text;
    bool reconnect;
  } cases[] = {
      {"connecting", SessionStatus::connecting, std::make_exception_ptr(TrustDeclined()),
       "Connecting to web-1:2222\u2026", false},
      {"logout", SessionStatus::offline, nullptr, "Shell disconnected", true},
      {"trust", SessionStatus::offline, std::make_exception_ptr(TrustDeclined()), "Server trust declined", true},
      {"tmux", SessionStatus::offline, std::make_exception_ptr(TmuxUnavailable()),
       "Could not start tmux. Check that tmux is installed or turn it off in the server profile.", true},
      {"cancel", SessionStatus::offline, std::make_exception_ptr(ConnectionCancelled()), "Connection cancelled", true},
      {"key", SessionStatus::offline, std::make_exception_ptr(IdentityUnavailable()),
       "Could not unlock the selected key. Check the key and passphrase.", true},
      {"auth", SessionStatus::offline, std::make_exception_ptr(AuthenticationFailed()),
       "Authentication failed. Check the account, key or password.", true},
      {"socket", SessionStatus::offline, std::make_exception_ptr(SocketError("refused")),
       "Server unreachable. Check the address, port and network.", true},
      {"time-out", SessionStatus::offline, std::make_exception_ptr(TimeoutError("SSH negotiation")),
       "Server unreachable. Check the address, port and network.", true},
      {"other", SessionStatus::offline, std::make_exception_ptr(SshError("closed")),
       "Connection ended. Check the server and reconnect.", true},
      {"host key", SessionStatus::offline, std::make_exception_ptr(HostKeyChanged(remembered, presented)),
       kHostKeyChangedTitle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tab = std::make_shared<SessionTab>(makeHost("web-1", 2222), std::nullopt);
    tab->status = c.status;
    tab->failure = c.failure;
    Gtk::Window window;
    window.set_default_size(700, 400);
    ConnectionBanner banner(tab, book_);
    // The banner stands alone here, with no page to report a height, so it is given one. The host
    // key case below expects its details to take at most 76 of these 200.
    banner.setPageHeight(200);
    window.add(banner);
    window.show_all();
    test::nextFrame(banner);
    const auto texts = test::shownTexts(banner);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), c.text);
    // A missing button and a hidden one both count as not offered.
    EXPECT_EQ(banner.reconnect() != nullptr && banner.reconnect()->get_mapped(), c.reconnect);
    if (c.what == "host key") {
      EXPECT_TRUE(test::shows(banner, "Remembered  " + remembered + "\nPresented     " + presented));
      EXPECT_TRUE(test::shows(banner, kHostKeyBlocked));
      const auto scrollers = test::all<Gtk::ScrolledWindow>(banner);
      ASSERT_EQ(scrollers.size(), 1u);
      EXPECT_LE(scrollers.front()->get_allocated_height(), 76) << "scrolls within its share";
    }
  }
}

TEST_F(TerminalScreenTest, AConnectingSessionOffersNoReconnectAndNoSnippets) {
  connecting("127.0.0.1");
  TerminalScreen& screen = openScreen();
  EXPECT_EQ(bannerText(), "Connecting to 127.0.0.1:9\u2026");
  EXPECT_EQ(screen.banner()->reconnect(), nullptr);
  // The entry stays in the menu and is only greyed out, so its presence is checked before its
  // state.
  ASSERT_NE(header().menu().entry("Snippets"), nullptr);
  EXPECT_FALSE(header().menu().entry("Snippets")->get_sensitive());
  EXPECT_TRUE(test::shows(header(), "Connecting"));

  // A quick connect dismissed without a host opens nothing.
  header().menu().entry("Quick Connect")->activate();
  settle();
  EXPECT_EQ(book_.tabs().size(), 1u);

  EXPECT_EQ(header().back().get_tooltip_text(), "Back");
  header().back().clicked();
  // Only the home label is left in the navigator.
  EXPECT_EQ(navigator_->depth(), 1u);
}

// The session was refused at a closed port, so the pane is there but has no shell behind it.
TEST_F(TerminalScreenTest, OfflineOnlyCopyFindAndNewShellWork) {
  auto tab = offline();
  TerminalScreen& screen = openScreen();
  EXPECT_EQ(bannerText(), "Server unreachable. Check the address, port and network.");
  ASSERT_NE(screen.banner()->reconnect(), nullptr);
  TerminalPane& pane = *screen.pane(tab->id);
  for (const TerminalToolInfo& info : kTerminalTools) {
    // Spelled out here and not read from info.usableOffline, so that a change in that table shows
    // up as a failure.
    const bool usable = info.tool == TerminalTool::copy || info.tool == TerminalTool::find;
    EXPECT_EQ(pane.tools().button(info.tool).get_sensitive(), usable) << info.label;
  }
  EXPECT_FALSE(header().files().get_sensitive());
  EXPECT_TRUE(header().newShell().get_sensitive());
  EXPECT_TRUE(test::shows(header(), "Offline"));

  header().newShell().clicked();
  settle();
  ASSERT_EQ(book_.tabs().size(), 2u);
  // Compares host ids, not tabs: the new tab is a separate session with the same server entry.
  EXPECT_EQ(book_.tabs()[1]->host.id, tab->host.id) << "another session to the same server";
}

TEST_F(TerminalScreenTest, AfterAnAuthenticationFailureReconnectShowsTheConnectingText) {
  // No method this account can use: every attempt ends refused.
  test::OpenSshServer keysOnly("ed25519", "PasswordAuthentication no\nKbdInteractiveAuthentication no");
  // No password is queued, since this server accepts no method that would ask for one.
  auto tab = book_.add(makeHost("127.0.0.1", keysOnly.port()));
  TerminalScreen& screen = openScreen();
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }));
  settle();
  EXPECT_EQ(bannerText(), "Authentication failed. Check the account, key or password.");
  ASSERT_NE(screen.banner()->reconnect(), nullptr);
  screen.banner()->reconnect()->clicked();
  // Read directly after the click with no event run in between, so the banner has to change within
  // the click itself.
  EXPECT_EQ(bannerText(), "Connecting to 127.0.0.1:" + std::to_string(keysOnly.port()) + "\u2026");
  EXPECT_EQ(screen.banner()->reconnect(), nullptr);
  // keysOnly is a local and stops before TearDown disposes the book. Waiting here lets the second
  // attempt end while its server is still running.
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }));
}

// What the strip says on the way through jump hosts and while a lost
// session comes back.
TEST(ConnectionBannerText, JumpHostsAndReconnectsSayWhereTheyAre) {
  // One fixed instant is passed to each call, so the countdown texts do not depend on how fast the
  // test runs.
  const auto now = std::chrono::steady_clock::now();
  auto tab = std::make_shared<SessionTab>(makeHost("db", 2200), std::nullopt);
  tab->status = SessionStatus::connecting;
  // While a hop is set it is named in place of the target; once it is cleared, the text names the
  // tab's own endpoint.
  tab->hop = Endpoint::parse("ops@bastion:2222");
  EXPECT_EQ(bannerText(*tab, now), "Connecting to jump host bastion:2222\u2026");
  tab->hop.reset();
  EXPECT_EQ(bannerText(*tab, now), "Connecting to db:2200\u2026");
  // A retry count above zero turns "Connecting" into "Reconnecting".
  tab->retries = 3;
  EXPECT_EQ(bannerText(*tab, now), "Reconnecting to db:2200\u2026");

  tab->status = SessionStatus::offline;
  tab->failure = std::make_exception_ptr(SocketError("lost"));
  // Seconds are rounded up and do not go below 1: 3200 ms shows 4, 900 ms shows 1, and a moment
  // already 50 ms past still shows 1.
  const std::pair<std::chrono::milliseconds, std::string> waits[] = {
      {std::chrono::milliseconds(4000), "4"},
      {std::chrono::milliseconds(3200), "4"},
      {std::chrono::milliseconds(900), "1"},
      {std::chrono::milliseconds(-50), "1"},
  };
  for (const auto& [left, shown] : waits) {
    tab->retryAt = now + left;
    EXPECT_EQ(bannerText(*tab, now), "Connection lost. Reconnecting in " + shown + " s\u2026") << left.count();
  }
  // With no retry planned, the failure itself is explained again.
  tab->retryAt.reset();
  EXPECT_EQ(bannerText(*tab, now), "Server unreachable. Check the address, port and network.");
  // The failed hop goes in front of the usual text for the failure, so the user knows which
  // machine refused the login.
  tab->failedHop = Endpoint::parse("ops@bastion:2222");
  tab->failure = std::make_exception_ptr(AuthenticationFailed());
  EXPECT_EQ(bannerText(*tab, now),
            "Jump host bastion:2222: Authentication failed. Check the account, key or password.");
  tab->failedHop.reset();
  // This failure brings its own sentence, which is shown as it is.
  tab->failure = std::make_exception_ptr(JumpChainError("The jump host of db is no longer saved.", false));
  EXPECT_EQ(bannerText(*tab, now), "The jump host of db is no longer saved.");
}

// The session's server process dies: the banner counts down, offers to
// reconnect at once, and the tab comes back by itself.
TEST_F(TerminalScreenTest, ALostSessionSaysItIsComingBackAndDoes) {
  auto tab = online(makeHost("127.0.0.1", server->port()));
  TerminalScreen& screen = openScreen();
  EXPECT_EQ(screen.banner(), nullptr);
  // Queued before the connection is killed, because the tab reconnects by itself and may ask at
  // any time after that.
  prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
  // Hits the processes of open connections while the server keeps listening, as the tab comes back
  // on the same port. A count of zero would mean that no session was cut.
  ASSERT_GT(server->signalConnections(SIGKILL), 0);
  // Compares only the beginning, as the number of seconds left changes while the test waits.
  ASSERT_TRUE(test::runUntil([&] { return bannerText().starts_with("Connection lost. Reconnecting in "); }))
      << bannerText();
  EXPECT_NE(screen.banner()->reconnect(), nullptr) << "the user need not wait";
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
  settle();
  EXPECT_EQ(screen.banner(), nullptr);
}

TEST_F(TerminalScreenTest, AnOnlineSessionShowsItsNoteAfterAReconnectAndKeepsItsPane) {
  // Wide enough to leave the info at least 700, below which the note for a new shell would be
  // dropped.
  resize(1200, 700);
  auto tab = online(makeHost("127.0.0.1", server->port()));
  TerminalScreen& screen = openScreen();
  EXPECT_EQ(screen.banner(), nullptr) << "no banner while online";
  EXPECT_TRUE(header().files().get_sensitive());
  EXPECT_TRUE(header().menu().entry("Snippets")->get_sensitive());
  // On the first connection a new shell is what the user expects, so there is no note yet.
  EXPECT_EQ(header().info().statusLine(), "Connected");
  TerminalPane* pane = screen.pane(tab->id);
  ASSERT_NE(pane, nullptr);
  for (const TerminalToolInfo& info : kTerminalTools) EXPECT_TRUE(pane->tools().button(info.tool).get_sensitive());

  prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
  // Called on a session that is online. The wait below works only if the tab has left that status
  // by the time connect() returns, or it would end at once.
  book_.connect(tab);
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
  test::nextFrame(screen);
  settle();
  ASSERT_GE(header().info().get_allocated_width(), 700);
  EXPECT_EQ(header().info().statusLine(), "Connected \u00b7 New shell");
  // The same object, not an equal one: a new pane would lose its search and focus.
  EXPECT_EQ(screen.pane(tab->id), pane) << "the pane outlives the reconnect";

  header().files().clicked();
  settle();
  EXPECT_EQ(navigator_->depth(), 3u) << "the files page is pushed";
  navigator_->pop();
  header().menu().entry("Snippets")->activate();
  settle();
  // The pop brought the depth back to 2, so this 3 is the snippets page.
  EXPECT_EQ(navigator_->depth(), 3u);
  EXPECT_TRUE(test::shows(navigator_->top(), "Insert snippet"));
}

// The session's host has not been saved in the workspace, which is what brings the entry into the
// menu.
TEST_F(TerminalScreenTest, SaveServerIsOfferedUntilTheServerIsSaved) {
  auto tab = connecting();
  openScreen();
  EXPECT_NE(header().menu().entry("Save server"), nullptr);
  std::vector<std::string> entries;
  for (Gtk::Widget* item : header().menu().menu().get_children()) {
    entries.push_back(dynamic_cast<Gtk::MenuItem*>(item)->get_label());
    int minimum = 0, natural = 0;
    // A size request can be asked for without popping the menu up.
    item->get_preferred_height(minimum, natural);
    EXPECT_GE(minimum, SessionMenu::kEntryHeight);
  }
  EXPECT_EQ(entries,
            (std::vector<std::string>{"Quick Connect", "Save server", "Snippets", "New session", "Close session"}));
  EXPECT_EQ(header().menu().get_tooltip_text(), "Session actions");

  // Saving is a task, so it is run to its end first. The menu is then fetched anew, as the entry
  // has to vanish from an open page.
  test::await(workspace_.saveHost(tab->host));
  settle();
  EXPECT_EQ(header().menu().entry("Save server"), nullptr);
  EXPECT_NE(header().menu().entry("New session"), nullptr);
}

TEST_F(TerminalScreenTest, ClosingAsksFirstThenSelectsTheLastTabAndLeavesWithTheLast) {
  // The label and the tmux flag both show up in the question: the label as its title, the flag as
  // the line about the session that can continue.
  auto first = book_.add(makeHost("db-1", Transport::kHangingPort, "Billing DB", "Production", true));
  auto second = connecting("web-2");
  TerminalScreen& screen = openScreen();
  // Kept to compare addresses later: opening and closing other sessions must not replace this
  // pane.
  TerminalPane* firstPane = screen.pane(first->id);
  ASSERT_NE(firstPane, nullptr);
  EXPECT_NE(screen.pane(second->id), firstPane);

  // A second session to the same server: a pane of its own, and the first
  // pane is the same one as before.
  header().menu().entry("New session")->activate();
  settle();
  ASSERT_EQ(book_.tabs().size(), 3u);
  auto third = book_.tabs()[2];
  // The new session copies the server of the selected tab, which is the second one here.
  EXPECT_EQ(third->host.id, second->host.id);
  EXPECT_NE(screen.pane(third->id), screen.pane(second->id));
  EXPECT_EQ(screen.pane(first->id), firstPane);
  // Closing through the book asks nothing; the question belongs to the page's controls.
  book_.close(third);
  settle();

  // Closing asks, and Cancel keeps the session.
  book_.select(first);
  settle();
  header().menu().entry("Close session")->activate();
  ASSERT_TRUE(test::runUntil([] { return !openDialogs().empty(); }));
  Gtk::Window& question = test::newestDialog();
  EXPECT_TRUE(test::shows(question, "Close this session?"));
  EXPECT_TRUE(test::shows(question, "Billing DB \u00b7 db-1:9\nThe remote tmux session can continue on the server."));
  test::click(question, "Cancel");
  settle();
  EXPECT_EQ(book_.tabs().size(), 2u);

  // Closing the selected first of two selects the last.
  header().menu().entry("Close session")->activate();
  ASSERT_TRUE(test::runUntil([] { return !openDialogs().empty(); }));
  test::click(test::newestDialog(), "Close");
  ASSERT_TRUE(test::runUntil([&] { return book_.tabs().size() == 1; }));
  settle();
  EXPECT_EQ(book_.selected(), second);
  // The closed tab's pane is gone, while the page stays as long as a session is left.
  EXPECT_EQ(screen.pane(first->id), nullptr);
  EXPECT_EQ(navigator_->depth(), 2u);

  // The tab strip's close button asks the same question; closing the only
  // session leaves the page.
  Gtk::Button* close = nullptr;
  for (Gtk::Button* button : test::all<Gtk::Button>(screen.tabs())) {
    if (button->get_tooltip_text() == "Close web-2") close = button;
  }
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->get_accessible()->get_name(), "Close web-2");
  close->clicked();
  ASSERT_TRUE(test::runUntil([] { return !openDialogs().empty(); }));
  // Without a label the name is the title, and without tmux the text says that the shell will
  // close.
  EXPECT_TRUE(test::shows(test::newestDialog(), "web-2 \u00b7 web-2:9\nThe remote shell will close."));
  test::click(test::newestDialog(), "Close");
  ASSERT_TRUE(test::runUntil([&] { return navigator_->depth() == 1; }));
  EXPECT_TRUE(book_.tabs().empty());
}

// The question is about the second tab, which was selected last. Confirming it after that tab has
// gone must not close the one selected in its place.
TEST_F(TerminalScreenTest, ATabClosedElsewhereWhileAskingIsLeftAlone) {
  auto first = connecting("db-1");
  auto second = connecting("web-2");
  openScreen();
  header().menu().entry("Close session")->activate();
  ASSERT_TRUE(test::runUntil([] { return !openDialogs().empty(); }));
  book_.close(second);  // from somewhere else, while the question is open
  settle();
  test::click(test::newestDialog(), "Close");
  settle();
  ASSERT_EQ(book_.tabs().size(), 1u);
  EXPECT_EQ(book_.tabs()[0], first);
  // A session is left, so the page has to stay as well.
  EXPECT_EQ(navigator_->depth(), 2u);
}

// The second tab is selected at the start, so choosing the first by keyboard is a real change.
TEST_F(TerminalScreenTest, TabsAreKeyboardReachableAndTheFocusSurvivesRebuilds) {
  auto first = offline();
  auto second = connecting("web-2");
  TerminalScreen& screen = openScreen();
  Gtk::ToggleButton* firstTab = nullptr;
  for (Gtk::ToggleButton* button : test::all<Gtk::ToggleButton>(screen.tabs())) {
    if (button->get_name() == "focus:tab-" + first->id) firstTab = button;
  }
  ASSERT_NE(firstTab, nullptr);
  EXPECT_TRUE(firstTab->get_can_focus());
  EXPECT_EQ(firstTab->get_accessible()->get_role(), Atk::ROLE_TOGGLE_BUTTON);
  firstTab->grab_focus();
  test::sendKey(window_, GDK_KEY_space);
  // The chosen session takes the keyboard, as a click on its tab gives it.
  ASSERT_TRUE(test::runUntil([&] { return window_.get_focus() == &screen.pane(first->id)->view(); }));
  EXPECT_EQ(book_.selected(), first);

  // The header is rebuilt as the session reconnects; the focus stays on the
  // control the user was on.
  header().menu().grab_focus();
  ASSERT_NE(screen.banner()->reconnect(), nullptr);
  screen.banner()->reconnect()->clicked();
  settle();
  ASSERT_NE(window_.get_focus(), nullptr);
  // header() returns the current header, so this compares with the menu button of the rebuilt one
  // and not with the button focused before.
  EXPECT_EQ(window_.get_focus(), &header().menu());
  // The new attempt is refused at the closed port too, which changes the header a second time; the
  // focus has to survive that change as well.
  ASSERT_TRUE(test::runUntil([&] { return first->status == SessionStatus::offline; }));
  settle();
  EXPECT_EQ(window_.get_focus(), &header().menu());
}

}  // namespace
}  // namespace ostrel
