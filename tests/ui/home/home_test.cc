// The home screen and the session cards, in real windows on a private X
// server: the search and grouping rules as a table over the pure listing,
// the layouts at each breakpoint and text scale, the host tiles' menu
// against the workspace, taps that open tabs in a session book whose
// transport never connects, and the shell preview over a real terminal.
#include <deque>

#include "app/ostrel_app.h"
#include "core/async/cancellation.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "ui/brand_art.h"
#include "ui/home/home.h"
#include "ui/home/host_search.h"
#include "ui/home/session_card.h"
#include "ui/navigator.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel {
namespace {

// Builds a Host positionally, so the braces below must follow the order of Host's fields. The
// label, group, environment and favourite flag default to values that let a test name only the
// parts it is about.
Host makeHost(const std::string& id, const std::string& address, const std::string& label = "",
              const std::string& group = "", const std::string& environment = "Development", bool favorite = false) {
  return Host{id, Endpoint::parse(address), label, group, environment, favorite, false, std::nullopt};
}

// The headings and host ids of a listing, in order: "#Heading", "id", ...
std::vector<std::string> listing(const std::vector<Host>& hosts, const std::string& query) {
  std::vector<std::string> out;
  // The raw query goes through normalizeQuery first, so the tables can hold queries as a user
  // types them, with capitals and stray blanks. Each section holds positions in hosts, not copies,
  // so the ids must be read from the same vector that was grouped.
  for (const HostSection& section : groupHosts(hosts, normalizeQuery(query))) {
    out.push_back("#" + section.heading);
    for (std::size_t i : section.hosts) out.push_back(hosts[i].id);
  }
  return out;
}

TEST(HostSearch, FindsByEveryPartOfTheSearchTextAndGroupsTheMatches) {
  // The hosts differ in which parts they fill in: d1 has no label, u1 no group, x1 an IPv6 address
  // with a zone and a label beyond ASCII. f1 belongs to the group "web" but is a favourite, so it
  // must appear under Favorites alone.
  const std::vector<Host> hosts = {
      makeHost("w1", "deploy@10.0.0.1", "web-1", "web", "Production"),
      makeHost("d1", "admin@db.internal:2222", "", "DB", "Staging"),
      makeHost("u1", "pi@192.168.1.40", "pi", "", "Development"),
      makeHost("f1", "root@10.0.0.9", "vault", "web", "Staging", true),
      makeHost("w2", "deploy@10.0.0.2", "web-2", "web", "Development"),
      makeHost("x1", "ops@[fe80::1%eth0]:2200", "Ünïcode", "ops", "Unlabeled"),
  };
  // With the empty query, Favorites comes first, then Ungrouped, then the groups by character
  // code: D (0x44) before o (0x6F) before w (0x77). Hosts within a section keep the order of the
  // vector, so w1 precedes w2. A section without a match leaves no heading, which is why a failed
  // search gives an empty list.
  const struct {
    const char* query;
    std::vector<std::string> shown;
  } cases[] = {
      {"", {"#Favorites", "f1", "#Ungrouped", "u1", "#DB", "d1", "#ops", "x1", "#web", "w1", "w2"}},
      {"  PROD ", {"#web", "w1"}},           // the environment alone matches, trimmed and in any case
      {"2222", {"#DB", "d1"}},               // the port as the address shows it
      {":22", {"#DB", "d1", "#ops", "x1"}},  // port 22 is never shown, so never found
      {"vault", {"#Favorites", "f1"}},       // only favourites: no group headings
      {"db.internal", {"#DB", "d1"}},
      {"db", {"#DB", "d1"}},    // the group name, lower-cased
      {"ünï", {"#ops", "x1"}},  // lower case beyond ASCII
      {"[fe80::1%eth0]", {"#ops", "x1"}},
      {"staging web", {}},  // one substring, not words
      {"nothing like it", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(listing(hosts, c.query), c.shown) << '"' << c.query << '"';
  // Pins the text that is searched: title, address, group and environment, lower-cased and joined
  // by single blanks. This host has no label, so its title is the host part of the address. The
  // fixed order is why "staging web" finds nothing: the group stands before the environment.
  EXPECT_EQ(hostSearchText(hosts[1]), "db.internal admin@db.internal:2222 db staging");
}

// The emoji group tells the two possible orders apart. Compared as UTF-8 bytes, U+FF41 (EF ...)
// would come before U+1F600 (F0 ...), so sorting the plain std::string values would swap the last
// two groups. Capitals stay ahead of small letters, so "Web" and "web" remain separate groups.
TEST(HostSearch, GroupsSortByCharacterCodesWithTheEmptyGroupFirst) {
  const std::vector<Host> hosts = {makeHost("a", "a@h1", "", "web"),
                                   makeHost("b", "b@h2", "", "DB"),
                                   makeHost("c", "c@h3", "", ""),
                                   makeHost("d", "d@h4", "", "Web"),
                                   makeHost("e", "e@h5", "", "\xF0\x9F\x98\x80"),  // U+1F600
                                   makeHost("f", "f@h6", "", "\xEF\xBD\x81")};     // U+FF41
  // UTF-16 code units: U+1F600 is D83D DE00, below U+FF41.
  EXPECT_EQ(listing(hosts, ""), (std::vector<std::string>{"#Ungrouped", "c", "#DB", "b", "#Web", "d", "#web", "a",
                                                          "#\xF0\x9F\x98\x80", "e", "#\xEF\xBD\x81", "f"}));
}

// A transport whose sockets never open: tabs stay connecting until closed.
class NeverTransport : public SshTransport {
 public:
  // The returned task can end only through its token, with Cancelled as the error. The callback
  // holds its own reference to the completer, so failing it is valid whichever of the two member
  // vectors is destroyed first.
  Task<Socket> openSocket(std::string, int, std::chrono::seconds, CancellationToken cancel) override {
    auto pending = std::make_shared<Completer<Socket>>();
    cancels_.push_back(cancel.onCancel([pending] { pending->fail(std::make_exception_ptr(Cancelled())); }));
    pending_.push_back(pending);
    return pending->task();
  }
  // openSocket never yields a socket, so no connection gets this far. Throwing here makes a test
  // fail visibly if a change lets one through.
  std::shared_ptr<SshClient> createClient(Socket, ClientConfig) override { throw SshError("no clients"); }
  std::vector<Identity> decodeIdentity(const Secret&, const std::optional<Secret>&) const override {
    throw std::runtime_error("no keys");
  }

 private:
  std::vector<CancelRegistration> cancels_;
  std::vector<std::shared_ptr<Completer<Socket>>> pending_;
};

class LocalAuthNever : public LocalAuth {
 public:
  // The refusal is ready at once. Code that awaits it goes on with false instead of hanging.
  Task<bool> authenticate(LocalAuthRequest) override { return readyTask(false); }
};

class HomeTest : public test::GtkTest {
 protected:
  // The GTK settings object is shared by the whole process, so the text scale a test sets would
  // leak into the tests after it. The value found here is what setScale(0) puts back.
  void SetUp() override { g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &savedDpi_, nullptr); }
  void TearDown() override {
    // Dialogs are closed first, as a user would close them, and the loop is drained so that
    // whatever waits for their answer finishes while the home screen still exists. Only then are
    // the scale restored and the window hidden.
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    test::drain();
    setScale(0);
    window_.hide();
    test::drain();
  }

  // Brings up the whole app around an in-memory workspace and returns its home screen once it is
  // laid out. The store is kept so that a test can make a later save fail. The widget is managed
  // and belongs to window_, so app_ is only a borrowed pointer.
  Home& start(int width, std::vector<Host> hosts = {}, int height = 700) {
    auto preferences = std::make_shared<test::MemoryPreferencesService>();
    store_ = preferences->store;
    workspace_ = test::await(Workspace::load(preferences, std::make_shared<test::MemorySecureStore>()));
    // The hosts go in before the app is built, so its first listing already contains them and no
    // change has to be announced.
    workspace_->hosts = std::move(hosts);
    app_ =
        Gtk::manage(new OstrelApp(workspace_, std::make_shared<LocalAuthNever>(), std::make_shared<NeverTransport>()));
    app_->followWindowLifecycle(false);
    // Without a transition, a pushed or popped screen is in place after a drain, and the tests
    // need not wait for an animation.
    app_->navigator().set_transition_duration(0);
    window_.add(*app_);
    window_.set_default_size(width, height);
    window_.show_all();
    Home& home = *test::all<Home>(*app_).at(0);
    settle(home, width);
    return home;
  }
  // Waits until the home screen has the window's width and laid itself out
  // for it, and a frame was painted.
  void settle(Home& home, int width) {
    // ASSERT_TRUE needs a function that returns void, so this wait stands apart from start, which
    // returns a reference. A failure ends settle only, and the calling test runs on.
    ASSERT_TRUE(test::runUntil([&] { return home.get_allocated_width() == width; }, std::chrono::seconds(10)))
        << "width " << home.get_allocated_width() << " instead of " << width;
    test::drain();
    test::nextFrame(home);
    test::drain();
  }
  // A window shrinks no further than what its layout asks for then; the
  // narrower layout that follows lets it shrink on, as a dragged border does.
  void resize(Home& home, int width) {
    // Each step asks for the same width and ignores the result of its wait, because stopping short
    // at the current layout's minimum is expected. Going from 1120 to 420 passes through narrower
    // layouts, each allowing a smaller window. After four steps settle reports a width that was
    // not reached. The height is passed back unchanged.
    for (int step = 0; step < 4 && home.get_allocated_width() != width; ++step) {
      window_.resize(width, window_.get_allocated_height());
      test::runUntil([&] { return home.get_allocated_width() == width; }, std::chrono::seconds(2));
      test::drain();
    }
    settle(home, width);
  }
  // scale 0: the desktop's own setting.
  void setScale(double scale) {
    // The setting counts 1024ths of a dot per inch, with 96 dpi as scale 1. A scale of 1.25 gives
    // 122880, and 1.3 gives 127795 after the cast drops the fraction.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi",
                 scale > 0 ? static_cast<gint>(scale * 96 * 1024) : savedDpi_, nullptr);
  }
  // Labels of the tiles shown now, in order, with the headings shown as "#...".
  std::vector<std::string> shownList(Home& home) {
    // Uses the same "#Heading" form as listing, but with host titles in place of ids, and reads it
    // from the widgets. Labels that are not mapped are skipped, so tiles hidden by a search or by
    // another page do not count. The walk is a std::function because a lambda cannot call itself
    // by name.
    std::vector<std::string> out;
    // Depth first: the order on screen.
    const std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) {
        auto style = label->get_style_context();
        if (style->has_class("group-heading")) out.push_back("#" + label->get_text());
        if (style->has_class("host-title")) out.push_back(label->get_text());
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) walk(*child);
      }
    };
    walk(home.hostsPage());
    return out;
  }
  // Finds a tile by its displayed title, the first one if several share it. The tests look the
  // tile up again for every action instead of keeping a reference, since a change to the hosts may
  // rebuild the list.
  HostTile& tile(Home& home, const std::string& title) {
    for (HostTile* t : home.hostsPage().tiles()) {
      if (t->host().title() == title) return *t;
    }
    throw std::runtime_error("no tile " + title);
  }
  // Activates the entry directly, without popping up the menu. An entry that is absent fails the
  // test under its own name, so choosing "Remove from favorites" also checks that the host is a
  // favourite at that moment.
  void choose(HostTile& tile, const std::string& entry) {
    Gtk::MenuItem* item = tile.menuItem(entry);
    ASSERT_NE(item, nullptr) << entry;
    item->activate();
    test::drain();
  }

  gint savedDpi_ = -1;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<test::MemoryPreferences> store_;
  OstrelApp* app_ = nullptr;
  // Declared last and so destroyed first: the window takes the managed app with it while the
  // workspace and the store are still alive.
  Gtk::Window window_;
};

// The widths come in pairs on both sides of a breakpoint: 739/740 for the rail, 949/950 for its
// labels, 1119/1120 for the second column. The last two rows then shrink the window far enough for
// the buttons to share a row and finally to stack.
TEST_F(HomeTest, TheLayoutFollowsTheWindowsWidth) {
  Home& home = start(739);
  const struct {
    int width;
    bool wide, extended, twoColumns;
    ActionLayout actions;
  } cases[] = {
      {739, false, false, false, ActionLayout::sharedRow}, {740, true, false, false, ActionLayout::fixedRow},
      {949, true, false, false, ActionLayout::fixedRow},   {950, true, true, false, ActionLayout::fixedRow},
      {1119, true, true, false, ActionLayout::fixedRow},   {1120, true, true, true, ActionLayout::fixedRow},
      {420, false, false, false, ActionLayout::sharedRow}, {330, false, false, false, ActionLayout::column},
  };
  for (const auto& c : cases) {
    resize(home, c.width);
    EXPECT_EQ(home.wide(), c.wide) << c.width;
    EXPECT_EQ(home.rail().get_mapped(), c.wide) << c.width;
    EXPECT_EQ(home.bottomBar().get_mapped(), !c.wide) << c.width;
    EXPECT_EQ(home.extended(), c.extended) << c.width;
    EXPECT_EQ(home.hostsPage().twoColumns(), c.twoColumns) << c.width;
    EXPECT_EQ(home.hostsPage().actionLayout(), c.actions) << c.width;
    // Labels stand beside the rail's icons only when extended; the compact
    // rail names its destinations in tooltips.
    Gtk::RadioButton& sessions = *home.destinations().at(1);
    // The bottom bar of a narrow window always has its labels, so this holds at 739, fails from
    // 740 to 949 and holds again from 950.
    EXPECT_EQ(test::shows(sessions, "Sessions"), !c.wide || c.extended) << c.width;
    const Gtk::Allocation quick = home.hostsPage().quickButton().get_allocation();
    const Gtk::Allocation add = home.hostsPage().addButton().get_allocation();
    switch (c.actions) {
      case ActionLayout::fixedRow:
        EXPECT_EQ(quick.get_width(), 205) << c.width;
        EXPECT_EQ(add.get_width(), 150) << c.width;
        EXPECT_EQ(quick.get_y(), add.get_y()) << c.width;
        break;
      case ActionLayout::sharedRow:
        // Quick Connect takes 61% of the two buttons' combined width, any gap between them left
        // out. The tolerance allows for whole pixels: 183 of 300 is exact, and one pixel more or
        // less still passes.
        EXPECT_NEAR(double(quick.get_width()) / (quick.get_width() + add.get_width()), 0.61, 0.005) << c.width;
        EXPECT_EQ(quick.get_y(), add.get_y()) << c.width;
        break;
      case ActionLayout::column:
        EXPECT_GT(add.get_y(), quick.get_y()) << "Quick Connect first";
        EXPECT_EQ(quick.get_width(), add.get_width());
        break;
    }
  }
  // The frame stops at 1160 and is centred beside the rail.
  resize(home, 1600);
  int x = -1, y = -1;
  ASSERT_TRUE(home.hostsPage().translate_coordinates(home, 0, 0, x, y));
  EXPECT_EQ(home.hostsPage().get_allocated_width(), Home::kFrameMaxWidth);
  // Beside the rail, 1600 - 1 - 1160 = 439 pixels less the rail's width are left over. Half of
  // that, rounded down, lies to the left of the frame.
  EXPECT_EQ(x, Home::kExtendedRailWidth + 1 + (1600 - Home::kExtendedRailWidth - 1 - 1160) / 2);
}

TEST_F(HomeTest, LargeTextStacksTheActionButtonsAndNarrowWindowsShowTheBrand) {
  Home& home = start(1000);
  EXPECT_EQ(home.hostsPage().actionLayout(), ActionLayout::fixedRow);
  // The window stays 1000 wide, so only the text scale can change the layout. The switch lies
  // above 1.25, which still keeps the row, and at or below 1.3. The new scale reaches the page
  // through the main loop, hence the waits.
  setScale(1.3);
  ASSERT_TRUE(test::runUntil([&] { return home.hostsPage().actionLayout() == ActionLayout::column; }));
  test::nextFrame(home);
  EXPECT_GT(home.hostsPage().addButton().get_allocation().get_y(),
            home.hostsPage().quickButton().get_allocation().get_y());
  setScale(1.25);
  ASSERT_TRUE(test::runUntil([&] { return home.hostsPage().actionLayout() == ActionLayout::fixedRow; }));

  // The brand stands above the title only when narrow and not compact.
  const auto brandShown = [&] {
    // The rail may carry a brand picture of its own, so pictures inside it are left out and only
    // one above the title counts.
    const std::vector<BrandArt*> arts = test::all<BrandArt>(home);
    return std::any_of(arts.begin(), arts.end(),
                       [&](BrandArt* art) { return art->get_mapped() && !art->is_ancestor(home.rail()); });
  };
  EXPECT_FALSE(brandShown());
  resize(home, 500);
  EXPECT_TRUE(brandShown());
  // The width stays at 500, where the brand was just shown, so it is the low height alone that
  // makes the header compact and hides it.
  window_.resize(500, 440);
  ASSERT_TRUE(test::runUntil([&] { return home.compact(); }));
  test::nextFrame(home);
  EXPECT_FALSE(brandShown()) << "compact header";
}

TEST_F(HomeTest, DestinationsSwitchPagesThatKeepTheirState) {
  std::vector<Host> hosts;
  // Forty hosts make the list taller than the 600 pixel window, because a GTK adjustment clamps
  // its value and 300 must be within reach. They have no label, so their titles are the bare
  // addresses.
  for (int i = 0; i < 40; ++i) hosts.push_back(makeHost("h" + std::to_string(i), "u@10.0.0." + std::to_string(i + 1)));
  Home& home = start(420, hosts, 600);
  EXPECT_EQ(home.title().get_text(), "Hosts");
  EXPECT_FALSE(home.newSnippetButton().get_mapped());
  auto scroll = home.hostsPage().get_vadjustment();
  scroll->set_value(300);
  home.hostsPage().search().set_text("10.0.0.1");

  const char* titles[] = {"Sessions", "Snippets", "Settings"};
  for (int page = 1; page <= 3; ++page) {
    // The page number serves as the index into the destinations, while the titles array leaves out
    // Hosts, page 0, and is therefore read at page - 1.
    home.destinations().at(static_cast<std::size_t>(page))->clicked();
    test::drain();
    EXPECT_EQ(home.index(), page);
    EXPECT_EQ(home.title().get_text(), titles[page - 1]);
    EXPECT_EQ(home.newSnippetButton().get_mapped(), page == Home::snippets);
  }
  EXPECT_EQ(home.newSnippetButton().get_tooltip_text(), "New snippet");
  EXPECT_TRUE(test::shows(home, "No open sessions") || home.index() != Home::sessions);
  home.destinations().at(0)->clicked();
  test::nextFrame(home);
  EXPECT_EQ(home.hostsPage().search().get_text(), "10.0.0.1") << "the page kept its state";
  EXPECT_EQ(shownList(home),
            (std::vector<std::string>{"#Ungrouped", "10.0.0.1", "10.0.0.10", "10.0.0.11", "10.0.0.12", "10.0.0.13",
                                      "10.0.0.14", "10.0.0.15", "10.0.0.16", "10.0.0.17", "10.0.0.18", "10.0.0.19"}));
  home.hostsPage().search().set_text("");
  // Eleven matches might be too short to scroll to 300. The full list has to be laid out again
  // before the adjustment has the range for it.
  test::nextFrame(home);
  scroll->set_value(300);
  home.destinations().at(1)->clicked();
  test::drain();
  EXPECT_TRUE(test::shows(home, "No open sessions"));
  home.destinations().at(0)->clicked();
  test::nextFrame(home);
  EXPECT_EQ(scroll->get_value(), 300) << "and its scroll position";

  home.hostsPage().search().set_text("zzz");
  test::drain();
  EXPECT_EQ(shownList(home), std::vector<std::string>{});
  EXPECT_TRUE(test::shows(home, "No matches."));
}

TEST_F(HomeTest, EmptyListsShowTheirPanels) {
  Home& home = start(800);
  EXPECT_TRUE(test::shows(home, "No active sessions"));
  EXPECT_TRUE(test::shows(home, "Quick Connect opens a shell without saving a server."));
  EXPECT_TRUE(test::shows(home, "No saved servers"));
  EXPECT_TRUE(test::shows(home, "Add a server now or save it after connecting."));
  // An empty workspace and a search without hits are separate cases with separate texts. With no
  // query typed, only the first may show.
  EXPECT_FALSE(test::shows(home, "No matches."));
  EXPECT_EQ(home.hostsPage().search().get_placeholder_text(), "Search by name, host, or IP");
}

TEST_F(HomeTest, TheTileMenuFavouritesDuplicatesAndDeletes) {
  Home& home = start(800, {makeHost("a", "u@a.example", "alpha", "web"), makeHost("b", "u@b.example", "beta", "web"),
                           makeHost("c", "u@c.example", "gamma", "web")});
  EXPECT_EQ(shownList(home), (std::vector<std::string>{"#web", "alpha", "beta", "gamma"}));
  EXPECT_EQ(tile(home, "alpha").menuButton().get_tooltip_text(), "Server actions");

  choose(tile(home, "alpha"), "Add to favorites");
  test::nextFrame(home);
  EXPECT_EQ(shownList(home), (std::vector<std::string>{"#Favorites", "alpha", "#web", "beta", "gamma"}));
  EXPECT_NE(tile(home, "alpha").menuItem("Remove from favorites"), nullptr);
  choose(tile(home, "alpha"), "Remove from favorites");
  test::nextFrame(home);
  // Taking the star off moves the host to the end of the workspace's own list, not back to its old
  // place. The listing keeps that order within a group, so alpha now follows gamma.
  EXPECT_EQ(shownList(home), (std::vector<std::string>{"#web", "beta", "gamma", "alpha"})) << "to the end of its group";
  EXPECT_EQ(workspace_->hosts.back().id, "a");
  EXPECT_FALSE(test::shows(window_, kChangeNotSaved));

  // A change the disk did not take is not passed over in silence.
  store_->outcomes.push_back(false);
  // The queued false makes the save behind this change fail, and the notice must then appear in
  // the window.
  choose(tile(home, "alpha"), "Add to favorites");
  EXPECT_TRUE(test::runUntil([&] { return test::shows(window_, kChangeNotSaved); }));
  // This entry exists only if the favourite stayed set in memory although the save failed.
  // Removing it leaves alpha last in the group, the order the next listing starts from.
  choose(tile(home, "alpha"), "Remove from favorites");

  choose(tile(home, "beta"), "Duplicate");
  test::nextFrame(home);
  EXPECT_EQ(shownList(home), (std::vector<std::string>{"#web", "beta", "gamma", "alpha", "beta copy"}));
  ASSERT_EQ(workspace_->hosts.size(), 4u);
  // The copy is appended with an id of its own. A shared id would leave two hosts that cannot be
  // told apart by it.
  EXPECT_NE(workspace_->hosts.back().id, "b");

  choose(tile(home, "gamma"), "Delete");
  Gtk::Window& question = test::newestDialog();
  EXPECT_EQ(question.get_title(), "Remove server?");
  EXPECT_TRUE(test::shows(question, "gamma"));
  // Delete only asks. Cancel must leave all four hosts, and the second attempt opens a new
  // question, so the dialog is fetched again.
  test::click(question, "Cancel");
  test::drain();
  EXPECT_EQ(workspace_->hosts.size(), 4u) << "kept on Cancel";
  choose(tile(home, "gamma"), "Delete");
  test::click(test::newestDialog(), "Remove");
  ASSERT_TRUE(test::runUntil([&] { return workspace_->hosts.size() == 3u; }));
  test::nextFrame(home);
  EXPECT_EQ(shownList(home), (std::vector<std::string>{"#web", "beta", "alpha", "beta copy"}));
}

TEST_F(HomeTest, TappingATileTwiceOpensTwoTabsAndCardsOpenTheirTab) {
  Home& home = start(800, {makeHost("a", "u@127.0.0.1", "alpha", "", "Production")});
  SessionBook& book = *app_->book();
  // Each tap must open a new tab for the same host, select it and push a terminal screen over the
  // home screen, hence depth 2. Popping back before the next tap leaves the tab open, still
  // connecting because its socket never arrives.
  for (int tap = 1; tap <= 2; ++tap) {
    tile(home, "alpha").button().clicked();
    test::drain();
    ASSERT_EQ(book.tabs().size(), static_cast<std::size_t>(tap));
    EXPECT_EQ(book.selected(), book.tabs().back());
    EXPECT_EQ(app_->navigator().depth(), 2u);
    EXPECT_NE(dynamic_cast<TerminalScreen*>(&app_->navigator().top()), nullptr);
    app_->navigator().pop();
    test::drain();
  }
  test::nextFrame(home);
  const std::vector<SessionCard*> cards = home.hostsPage().cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]->tab(), book.tabs()[0]);
  EXPECT_TRUE(test::shows(*cards[0], "Connecting"));
  EXPECT_TRUE(test::shows(*cards[0], "alpha"));
  EXPECT_TRUE(test::shows(*cards[0], "Production"));
  EXPECT_TRUE(test::shows(*cards[0], "Open terminal"));
  EXPECT_FALSE(test::shows(home, "No active sessions"));

  // The second tab is selected at this point, so a card that merely showed the current terminal
  // would fail here.
  cards[0]->button().clicked();
  test::drain();
  EXPECT_EQ(book.selected(), book.tabs()[0]);
  EXPECT_EQ(app_->navigator().depth(), 2u);
  app_->navigator().pop();

  book.close(book.tabs()[0]);
  test::drain();
  // One card left after closing one tab also shows that tapping the card opened no third. The
  // cards are asked for again, as the closed tab's card may be gone, and tabs()[0] is now what was
  // the second tab.
  ASSERT_EQ(home.hostsPage().cards().size(), 1u);
  EXPECT_EQ(home.hostsPage().cards()[0]->tab(), book.tabs()[0]);
  home.destinations().at(Home::sessions)->clicked();
  test::nextFrame(home);
  const auto previews = test::all<ShellPreview>(home.sessionsPage());
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_TRUE(previews[0]->get_mapped());
  EXPECT_GE(previews[0]->get_allocated_height(), ShellPreview::kMinHeight);
}

TEST_F(HomeTest, ControlNOpensQuickConnect) {
  Home& home = start(800);
  // The window must be shown and the focus within the home screen, or real key presses would not
  // reach its shortcut. The events below are handed to the widget directly and bypass the window's
  // own dispatch.
  ASSERT_TRUE(window_.get_focus() == &home || (window_.get_focus() && window_.get_focus()->is_ancestor(home)))
      << "the home screen takes the keyboard focus";
  // The dialog is not ours to drive here; the key must be taken by the home.
  GdkEventKey event{};
  event.type = GDK_KEY_PRESS;
  event.window = window_.get_window()->gobj();
  event.keyval = GDK_KEY_n;
  event.state = GDK_CONTROL_MASK;
  // The return value says whether the key was taken. Control and Super both count, while a bare n
  // must pass through as ordinary typing. TearDown closes any dialog this opens.
  EXPECT_TRUE(home.event(reinterpret_cast<GdkEvent*>(&event)));
  event.state = GDK_SUPER_MASK;
  EXPECT_TRUE(home.event(reinterpret_cast<GdkEvent*>(&event)));
  event.state = 0;
  EXPECT_FALSE(home.event(reinterpret_cast<GdkEvent*>(&event)));
}

// Cards made from tabs directly, their terminals fed as a shell would.
class SessionCardTest : public test::GtkTest {
 protected:
  std::shared_ptr<SessionTab> makeTab(SessionStatus status, const std::string& output) {
    auto tab = std::make_shared<SessionTab>(makeHost("s", "deploy@10.0.4.21:2222", "web-1", "web", "Production"),
                                            std::nullopt);
    tab->status = status;
    // The output is written as raw terminal bytes. Lines end in \r\n because a line feed alone
    // moves down without returning to the first column.
    tab->terminal.write(output);
    return tab;
  }
  // The card belongs to window_, which each call replaces, so a reference from an earlier call is
  // no longer valid. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that
  // returns a value.
  SessionCard& show(const std::shared_ptr<SessionTab>& tab, bool art, int width) {
    auto* card = Gtk::manage(new SessionCard(
        tab, [this] { ++taps_; }, art));
    window_ = std::make_unique<Gtk::Window>();
    window_->add(*card);
    window_->set_default_size(width, -1);
    window_->show_all();
    EXPECT_TRUE(test::runUntil([&] { return card->get_allocated_width() == width; }));
    test::drain();
    test::nextFrame(*card);
    return *card;
  }
  void TearDown() override {
    // -1 returns the setting to GTK's default and so undoes the scales set by the illustration
    // test.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", -1, nullptr);
    window_.reset();
    test::drain();
  }

  int taps_ = 0;
  std::unique_ptr<Gtk::Window> window_;
};

using Mark = ShellPreviewLines::Mark;

TEST_F(SessionCardTest, ThePreviewShowsTheLineAboveAndTheCursorLineWithItsMark) {
  // The expected values are the line above, the text before the cursor, the mark, the marked text
  // and the rest. "$ echo hello" ends at column 12; three steps left give column 9, so "$ echo he"
  // stands before, "l" is marked and "lo" follows. A combining accent takes no column, so it stays
  // with its e. Without a mark, the character under the cursor belongs to the rest: "$ ls" one
  // step back gives "$ l" and "s".
  const struct {
    const char* name;
    SessionStatus status;
    std::string output;
    ShellPreviewLines expected;
  } cases[] = {
      {"prompt, cursor at the end",
       SessionStatus::online,
       "Last login\r\n$ ",
       {"Last login", "$ ", Mark::block, "", ""}},
      {"cursor inside a word",
       SessionStatus::online,
       "$ ls\r\n$ echo hello\x1b[3D",
       {"$ ls", "$ echo he", Mark::inverted, "l", "lo"}},
      {"one grapheme cluster",
       SessionStatus::online,
       "$ cafe\xCC\x81s\x1b[2D",
       {std::nullopt, "$ caf", Mark::inverted, "e\xCC\x81", "s"}},
      {"still connecting", SessionStatus::connecting, "$ ls\x1b[1D", {std::nullopt, "$ l", Mark::none, "", "s"}},
      {"offline", SessionStatus::offline, "$ ", {std::nullopt, "$ ", Mark::none, "", ""}},
      {"cursor hidden (mode 25)",
       SessionStatus::online,
       "top\r\nload 0.1\x1b[?25l",
       {"top", "load 0.1", Mark::none, "", ""}},
      {"blank line above", SessionStatus::online, "x\r\n   \r\n$ ", {std::nullopt, "$ ", Mark::block, "", ""}},
      {"trailing blanks above", SessionStatus::online, "ok   \r\n$ ", {"ok", "$ ", Mark::block, "", ""}},
  };
  for (const auto& c : cases) {
    auto tab = makeTab(c.status, c.output);
    // Only an online session may show its cursor, so connecting and offline both pass false.
    // Blanks at the end of the line above are dropped, and a line of nothing but blanks counts as
    // none, while the prompt keeps its own.
    EXPECT_EQ(shellPreviewLines(tab->terminal.model(), c.status == SessionStatus::online), c.expected) << c.name;
  }
  // The cursor line counts from the start of the scroll-back.
  auto scrolled = makeTab(SessionStatus::online, "");
  for (int i = 0; i < 60; ++i) scrolled->terminal.write("line " + std::to_string(i) + "\r\n");
  scrolled->terminal.write("$ ");
  EXPECT_EQ(shellPreviewLines(scrolled->terminal.model(), true),
            (ShellPreviewLines{"line 59", "$ ", Mark::block, "", ""}));
}

TEST_F(SessionCardTest, TheCardShowsTheStatusAndFollowsItsTerminal) {
  auto tab = makeTab(SessionStatus::online, "$ ");
  SessionCard& card = show(tab, false, 420);
  EXPECT_TRUE(test::shows(card, "Connected"));
  EXPECT_TRUE(test::shows(card, "web-1"));
  EXPECT_TRUE(test::shows(card, "deploy@10.0.4.21:2222"));
  EXPECT_TRUE(test::shows(card, "Production"));
  EXPECT_TRUE(test::shows(card, "Open terminal"));
  ShellPreview& preview = *card.preview();
  EXPECT_GE(preview.get_allocated_height(), ShellPreview::kMinHeight);
  // The block is drawn in the light text colour.
  const auto image = test::drawWidget(preview);
  const Gdk::Rectangle block = preview.blockArea();
  // An empty area would mean that no block was drawn, and the pixel read below would say nothing.
  // The middle of the block is sampled to stay clear of its edges.
  ASSERT_GT(block.get_width(), 0);
  EXPECT_EQ(test::pixelAt(image, block.get_x() + block.get_width() / 2, block.get_y() + block.get_height() / 2),
            0xFFF7F3EBu);

  // Completes the prompt to "$ ls", adds a line of output and starts a new prompt, so README
  // becomes the line above.
  tab->terminal.write("ls\r\nREADME\r\n$ ");
  ASSERT_TRUE(test::runUntil([&] { return preview.lines().above == std::optional<std::string>("README"); }))
      << "the preview follows the terminal without being asked";
  // Both lines are short enough to fit the new size, so the preview must still show README after
  // it.
  tab->terminal.model().resize(40, 10);
  EXPECT_TRUE(test::runUntil([&] { return preview.lines().above == std::optional<std::string>("README"); }));

  tab->status = SessionStatus::connecting;
  // The status is a plain field that announces nothing, unlike the terminal's output, so the card
  // has to be told to read it again. The cursor mark goes too, since the session is no longer
  // online.
  card.sync();
  EXPECT_TRUE(test::shows(card, "Connecting"));
  EXPECT_EQ(preview.lines().mark, Mark::none);
  card.button().clicked();
  EXPECT_EQ(taps_, 1);
}

// At normal text size the picture needs a width of 275, and one pixel less drops it. At 420 it
// survives a scale of 1.5 but not 1.55.
TEST_F(SessionCardTest, TheIllustrationNeedsRoomAndModerateText) {
  const struct {
    int width;
    double scale;
    bool illustrated;
  } cases[] = {{420, 1.0, true}, {274, 1.0, false}, {275, 1.0, true}, {420, 1.55, false}, {420, 1.5, true}};
  for (const auto& c : cases) {
    // The scale is set before the card is made, so the card is measured with it from the start.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<gint>(c.scale * 96 * 1024), nullptr);
    auto tab = makeTab(SessionStatus::online, "$ ");
    SessionCard& card = show(tab, true, c.width);
    EXPECT_TRUE(test::runUntil([&] { return card.illustrated() == c.illustrated; }, std::chrono::seconds(5)))
        << c.width << " at " << c.scale;
    // The address gets a second line exactly when the picture is absent.
    EXPECT_EQ(card.addressLines(), c.illustrated ? 1 : 2) << c.width << " at " << c.scale;
    test::drain();
  }
}

}  // namespace
}  // namespace ostrel
