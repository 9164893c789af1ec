// The root view: the app lock's state machine through real lifecycle
// changes and unlock requests, the cover over pages and dialogs, the
// navigator, the scope, the window's lifecycle, and the start screens.
#include <deque>
#include <stdexcept>

#include "app/bootstrap.h"
#include "app/lifecycle.h"
#include "app/ostrel_app.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "ui/brand_art.h"
#include "ui/scope.h"

namespace ostrel {
namespace {

using State = AppLifecycleState;

// A local authentication service whose answers the test gives.
class ScriptedAuth : public LocalAuth {
 public:
  // Every request in the order it came; answering one does not remove it, so size() counts how
  // often the app has asked since the test began.
  std::vector<LocalAuthRequest> requests;
  // One completer for each unanswered request, oldest first. answer() and fail() settle the front
  // one, so answers go out in the order the requests came in.
  std::deque<Completer<bool>> pending;

  // Records the request and hands back the task of a fresh completer, so the request stays open
  // until the test calls answer() or fail(). That gives a test time to look at the app while
  // authentication is under way.
  Task<bool> authenticate(LocalAuthRequest request) override {
    requests.push_back(request);
    pending.emplace_back();
    return pending.back().task();
  }
  // Needs an open request, because front() on an empty deque is undefined. The completer is
  // settled before it is popped: one destroyed unsettled would fail its task with BrokenPromise
  // instead of giving the answer.
  void answer(bool verified) {
    pending.front().complete(verified);
    pending.pop_front();
  }
  // Ends the request with an exception instead of an answer. The app tells the two apart: false
  // reads as a cancelled unlock, LocalAuthUnavailable as verification being unavailable.
  void fail() {
    pending.front().fail(std::make_exception_ptr(LocalAuthUnavailable()));
    pending.pop_front();
  }
};

// The lock setting lives in the secure store, not in the preferences, so the entry must be there
// before Workspace::load runs. Without lockOn the entry is absent, and the tests count that as
// lock off.
std::shared_ptr<Workspace> loadWorkspace(bool lockOn) {
  auto preferences = std::make_shared<test::MemoryPreferencesService>();
  auto vault = std::make_shared<test::MemorySecureStore>();
  if (lockOn) vault->entries[Workspace::kBiometricLockEntry] = "on";
  return test::await(Workspace::load(preferences, vault));
}

class RootTest : public test::GtkTest {
 protected:
  // The app is a managed widget, so window_ owns it once it is added, and the returned reference
  // is good only while it stays there. The drain lets pending main loop work finish before a test
  // checks what is mapped or focused.
  OstrelApp& start(bool lockOn) {
    auto app = Gtk::manage(new OstrelApp(loadWorkspace(lockOn), auth_));
    app->followWindowLifecycle(false);  // the test tells the lifecycle
    window_.add(*app);
    window_.set_default_size(900, 600);
    window_.show_all();
    test::drain();
    return *app;
  }
  // Some tests end with a prompt still open. Each dialog gets a close request while the window and
  // the app still exist, and the drain lets the work waiting on those prompts run to its end
  // before the members are destroyed.
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    test::drain();
  }

  // What the user sees: the cover, or the pages.
  static bool coverShown(OstrelApp& app) { return app.cover().get_mapped(); }
  // Mapped is asked for rather than the widget's own visible flag, because a widget inside a
  // hidden parent can keep that flag set while nothing of it is on the screen.
  static bool pagesShown(OstrelApp& app) { return app.navigator().get_mapped(); }

  // Shared with the app, so the test can still read the requests and answer them after handing the
  // service over.
  std::shared_ptr<ScriptedAuth> auth_ = std::make_shared<ScriptedAuth>();
  Gtk::Window window_;
};

TEST_F(RootTest, WithTheLockOnTheProgramStartsCoveredWithTheContentBuiltUnderneath) {
  OstrelApp& app = start(true);
  EXPECT_TRUE(app.locked());
  EXPECT_TRUE(coverShown(app));
  EXPECT_FALSE(pagesShown(app)) << "not painted, no input";
  EXPECT_EQ(app.navigator().depth(), 1u) << "the home page exists";
  EXPECT_FALSE(app.navigator().is_visible()) << "takes no room";
  EXPECT_NE(window_.get_focus(), nullptr);
  EXPECT_FALSE(window_.get_focus()->is_ancestor(app.navigator())) << "no focus under the cover";
  EXPECT_TRUE(test::shows(window_, "Unlock Ostrel"));
  EXPECT_FALSE(test::shows(window_, "Hosts")) << "the home page's title is hidden";
  EXPECT_EQ(test::all<Brand>(app.cover()).front()->width(), 150);
}

// The app starts locked, so the test unlocks it first; otherwise the first row, which expects
// locked to be false, could not hold.
TEST_F(RootTest, TheLockFollowsTheLifecycle) {
  OstrelApp& app = start(true);
  // The click has to reach authenticate() before it returns, since answer() on the next line needs
  // a pending request and no main loop turn lies between them.
  test::buttonLabelled(app.cover(), "Unlock Ostrel")->clicked();
  auth_->answer(true);
  ASSERT_TRUE(test::runUntil([&] { return !app.authenticating(); }));
  ASSERT_FALSE(app.covered());

  struct Step {
    State state;
    // The expected flags after the step. obscured follows the latest state and is false only for
    // resumed; locked, once set, lasts through later states because no step unlocks.
    bool locked, obscured;
  };
  // In order: a brief inactive period only covers; hidden or paused lock;
  // resuming then only clears obscured.
  const Step steps[] = {
      {State::inactive, false, true}, {State::resumed, false, false}, {State::detached, false, true},
      {State::resumed, false, false}, {State::hidden, true, true},    {State::resumed, true, false},
      {State::paused, true, true},    {State::inactive, true, true},  {State::resumed, true, false},
  };
  // The app is not reset between steps, so each row builds on the one before. The fifth, hidden,
  // sets both flags; the sixth, resumed, clears obscured but leaves locked, so the cover stays
  // mapped. From detached, in contrast, resumed uncovers the pages, as detached did not lock.
  for (const Step& step : steps) {
    app.didChangeAppLifecycleState(step.state);
    test::drain();
    EXPECT_EQ(app.locked(), step.locked) << lifecycleName(step.state);
    EXPECT_EQ(app.obscured(), step.obscured) << lifecycleName(step.state);
    EXPECT_EQ(coverShown(app), step.locked || step.obscured) << lifecycleName(step.state);
    EXPECT_EQ(pagesShown(app), !(step.locked || step.obscured)) << lifecycleName(step.state);
  }
}

// Takes one app through the three outcomes of an unlock: refused, failed and verified. The button
// is the same object throughout, so it must become usable again after each attempt that does not
// unlock.
TEST_F(RootTest, UnlockAsksOnceWithTheReasonAndShowsTheOutcome) {
  OstrelApp& app = start(true);
  Gtk::Button& button = *test::buttonLabelled(app.cover(), "Unlock Ostrel");
  button.clicked();
  button.clicked();  // pressed twice quickly
  test::drain();
  // The second press finds the first request still open and must not start another, or the
  // platform would ask the user twice.
  ASSERT_EQ(auth_->requests.size(), 1u);
  EXPECT_TRUE(app.authenticating());
  EXPECT_FALSE(button.get_sensitive());
  const LocalAuthRequest& request = auth_->requests.front();
  EXPECT_EQ(request.reason, "Unlock Ostrel to access your servers");
  EXPECT_TRUE(request.biometricOnly);
  EXPECT_FALSE(request.platformErrorDialogs);
  EXPECT_FALSE(request.sticky);
  EXPECT_TRUE(request.sensitiveTransaction);

  // The platform's own dialog takes the program out of the foreground: ignored.
  app.didChangeAppLifecycleState(State::hidden);
  // Only obscured can show that the state was ignored: the app is already locked here, so locked
  // would be true either way.
  EXPECT_FALSE(app.obscured());

  auth_->answer(false);  // refused or cancelled
  // Settling the completer does not resume the waiting unlock on the spot; the main loop does
  // that, so the test runs it until authenticating() drops.
  ASSERT_TRUE(test::runUntil([&] { return !app.authenticating(); }));
  EXPECT_TRUE(app.locked());
  EXPECT_EQ(app.lockMessage(), "Unlock was cancelled. Try again.");
  EXPECT_TRUE(button.get_sensitive());
  EXPECT_TRUE(test::shows(window_, "Unlock was cancelled. Try again."));

  button.clicked();
  auth_->fail();
  ASSERT_TRUE(test::runUntil([&] { return !app.authenticating(); }));
  EXPECT_TRUE(app.locked()) << "a failed request keeps the state";
  EXPECT_TRUE(coverShown(app));
  EXPECT_EQ(app.lockMessage(), "Biometric verification is unavailable. Check device settings and retry.");

  button.clicked();
  auth_->answer(true);
  ASSERT_TRUE(test::runUntil([&] { return !app.authenticating(); }));
  EXPECT_FALSE(app.locked());
  // A successful unlock also clears the message left by the failure before it.
  EXPECT_EQ(app.lockMessage(), std::nullopt);
  EXPECT_FALSE(coverShown(app));
  EXPECT_TRUE(pagesShown(app));
  // Four presses gave three requests: the double press counts once, then one each for the failure
  // and the success.
  EXPECT_EQ(auth_->requests.size(), 3u);
}

// Leaves out the authentication argument, so the app uses its default service. unlock() is called
// directly to get a task the test can await, and that task ends normally: the failure shows up as
// a message, not as an exception.
TEST_F(RootTest, ThisDesktopHasNoLocalAuthenticationSoUnlockSaysItIsUnavailable) {
  auto app = Gtk::manage(new OstrelApp(loadWorkspace(true)));  // the platform's own service
  app->followWindowLifecycle(false);
  window_.add(*app);
  window_.show_all();
  Task<void> unlocking = app->unlock();
  test::await(unlocking);
  EXPECT_EQ(app->lockMessage(), "Biometric verification is unavailable. Check device settings and retry.");
  EXPECT_TRUE(app->covered());
}

// Goes through all five states, among them hidden and paused, which lock the app when the setting
// is on. Here not even the passing cover of inactive may appear.
TEST_F(RootTest, WithTheLockOffLifecycleChangesHaveNoEffect) {
  OstrelApp& app = start(false);
  for (State state : {State::hidden, State::paused, State::inactive, State::detached, State::resumed}) {
    app.didChangeAppLifecycleState(state);
    test::drain();
    EXPECT_FALSE(app.covered()) << lifecycleName(state);
    EXPECT_FALSE(coverShown(app));
    EXPECT_TRUE(pagesShown(app));
  }
  EXPECT_TRUE(test::shows(window_, "Hosts"));
}

TEST_F(RootTest, TheCoverHidesOpenDialogsAndGivesThemBack) {
  OstrelApp& app = start(true);
  test::buttonLabelled(app.cover(), "Unlock Ostrel")->clicked();
  auth_->answer(true);
  ASSERT_TRUE(test::runUntil([&] { return !app.authenticating(); }));

  // The prompt opens before passphrase() returns, so newestDialog() finds it without a turn of the
  // main loop. The task stays unanswered for the whole test.
  Task<std::optional<Secret>> asking = app.prompts().passphrase("key");
  Gtk::Window& dialog = test::newestDialog();
  EXPECT_EQ(dialog.get_transient_for(), &window_);
  EXPECT_TRUE(dialog.get_visible());
  app.didChangeAppLifecycleState(State::inactive);
  EXPECT_FALSE(dialog.get_visible()) << "the cover lies over dialogs too";
  // A prompt asked for while covered waits under the cover.
  Task<std::optional<Secret>> later = app.prompts().passphrase("other");
  Gtk::Window& waiting = test::newestDialog();
  EXPECT_FALSE(waiting.get_visible());
  // Only inactive came before, which covers without locking, so resumed alone brings both dialogs
  // back. After hidden or paused the cover would stay until an unlock.
  app.didChangeAppLifecycleState(State::resumed);
  EXPECT_TRUE(dialog.get_visible());
  EXPECT_TRUE(waiting.get_visible());
  EXPECT_FALSE(asking.ready()) << "the question is still open";
}

TEST_F(RootTest, PagesPushAndPopOnTheNavigator) {
  OstrelApp& app = start(false);
  Navigator& navigator = app.navigator();
  EXPECT_FALSE(navigator.canPop());
  auto* page = Gtk::manage(new Gtk::Label("Settings"));
  bool destroyed = false;
  // The callback runs when the label's C++ object is destroyed, and the flag's address is handed
  // to it as its data. This shows that the page is really gone, not just out of the stack.
  page->add_destroy_notify_callback(&destroyed, [](void* flag) -> void* {
    *static_cast<bool*>(flag) = true;
    return nullptr;
  });
  navigator.push(*page);
  EXPECT_EQ(navigator.depth(), 2u);
  EXPECT_EQ(&navigator.top(), page);
  EXPECT_EQ(navigator.get_visible_child(), page);
  EXPECT_EQ(Navigator::of(*page), &navigator);
  EXPECT_EQ(&Scope::of(*page).workspace(), &app.workspace());
  // From a depth of 2 the first pop succeeds and leaves 1; the second is refused, so the navigator
  // is never without a page.
  EXPECT_TRUE(navigator.pop());
  EXPECT_TRUE(destroyed) << "a popped page is released";
  EXPECT_FALSE(navigator.pop()) << "the first page stays";
  EXPECT_EQ(navigator.depth(), 1u);
}

TEST_F(RootTest, TheScopeReachesDialogsAndNotifiesOnlyForOtherObjects) {
  OstrelApp& app = start(false);
  Scope& scope = app.scope();
  EXPECT_EQ(scope.book(), nullptr) << "no session book yet";
  // The dialog is a window of its own, so its entry does not sit inside the app's widgets, yet
  // Scope::of must lead from it to the same scope.
  Task<std::optional<Answers>> asking = fields(app.navigator(), "Name", {FieldSpec{.label = "x"}});
  EXPECT_EQ(&Scope::of(*test::all<Gtk::Entry>(test::newestDialog()).front()), &scope);
  Gtk::Label loose("loose");
  EXPECT_THROW(Scope::of(loose), std::logic_error);

  int notified = 0;
  // The subscription has to be kept in a variable: a dropped one stops its listener, and the count
  // would stay at 0 whatever update() did.
  Subscription listening = scope.listen([&] { ++notified; });
  // Same workspace and still no book, so nothing changed: update() returns false and the listener
  // is not called.
  EXPECT_FALSE(scope.update(app.workspace(), nullptr));
  EXPECT_EQ(notified, 0);
  Workspace other(std::make_shared<test::MemoryPreferences>(),
                  DeviceVault(std::make_shared<test::MemorySecureStore>()));
  EXPECT_TRUE(scope.update(other, nullptr));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(&scope.workspace(), &other);
  // Puts the app's own workspace back, because the scope refers to the object it was given and
  // `other` is destroyed at the end of this test, before the app is.
  EXPECT_TRUE(scope.update(app.workspace(), nullptr));
}

TEST(Lifecycle, TheWindowStatesMapToLifecycleStates) {
  struct Case {
    bool shown, minimised, active;
    State expected;
  };
  // Not shown or minimised gives hidden even when active is true. Active matters only for a shown,
  // unminimised window, where it decides between resumed and inactive.
  const Case cases[] = {{true, false, true, State::resumed},  {true, false, false, State::inactive},
                        {true, true, false, State::hidden},   {true, true, true, State::hidden},
                        {false, false, false, State::hidden}, {false, false, true, State::hidden}};
  for (const Case& c : cases) {
    EXPECT_EQ(windowLifecycleState(c.shown, c.minimised, c.active), c.expected) << c.shown << c.minimised << c.active;
  }
}

TEST_F(RootTest, HidingTheWindowReportsHiddenAndLocks) {
  OstrelApp& app = start(true);
  test::buttonLabelled(app.cover(), "Unlock Ostrel")->clicked();
  auth_->answer(true);
  ASSERT_TRUE(test::runUntil([&] { return !app.authenticating(); }));
  std::vector<State> seen;
  // A second watcher on the same window, apart from the app's own, so the test sees the reported
  // states directly.
  WindowLifecycle watcher(window_, [&](State state) { seen.push_back(state); });
  app.followWindowLifecycle(true);
  window_.hide();
  // Other states may be reported on the way, so only the last one counts. The app hears of the
  // change through its own watcher, hence the separate wait for locked().
  ASSERT_TRUE(test::runUntil([&] { return !seen.empty() && seen.back() == State::hidden; }));
  ASSERT_TRUE(test::runUntil([&] { return app.locked(); }));
  EXPECT_TRUE(app.covered());
}

TEST_F(RootTest, BootstrapShowsTheLockupAtSize118WhileLoading) {
  class HeldPreferences : public PreferencesService {
   public:
    // The completer is left unsettled while the screen is checked, so Bootstrap cannot get past
    // loading.
    Task<std::shared_ptr<PreferencesStore>> instance() override { return never_.task(); }
    std::string location() const override { return "held"; }
    Task<void> moveAside() override { return readyTask(); }
    Completer<std::shared_ptr<PreferencesStore>> never_;
  };
  Services services;
  auto held = std::make_shared<HeldPreferences>();
  services.preferences = held;
  services.secureStore = std::make_shared<test::MemorySecureStore>();
  {
    // The inner block destroys the start screen while its load is still waiting, so the load has
    // to outlive the widget that began it.
    Bootstrap bootstrap(services);
    window_.add(bootstrap);
    window_.show_all();
    test::drain();
    const auto brands = test::all<Brand>(bootstrap);
    ASSERT_EQ(brands.size(), 1u);
    EXPECT_EQ(brands.front()->width(), 118);
    EXPECT_TRUE(brands.front()->get_mapped());
    EXPECT_EQ(brands.front()->get_accessible()->get_name(), "Ostrel");
    window_.remove();
  }
  // The load still waits and holds the preferences that hold its answer:
  // end it, or the two keep each other alive past the test.
  held->never_.fail(std::make_exception_ptr(std::runtime_error("test over")));
  // fail() only makes the waiting load ready to go on; this drain is what resumes it and lets it
  // release the preferences.
  test::drain();
}

}  // namespace
}  // namespace ostrel
