// The settings section and its sub-pages as a user meets them, on a private
// X server over the real stores (the preferences file and the keyring of a
// private D-Bus session): the rows and their values, the number dialogs and
// their bounds, the preferred-key drop-down, the terminal preferences and the
// keyboard row, diagnostics, the about page with its licences and the
// privacy page with its browser fallback. Changes are judged by what the
// page shows and what the preferences file holds afterwards; the terminal
// preferences also by an open session to a real sshd.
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
#include "ui/app_bar.h"
#include "ui/common.h"
#include "ui/connection_guide.h"
#include "ui/licenses.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/settings/about_page.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/terminal_preferences.h"
#include "ui/terminal/terminal_pane.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/terminal_view.h"

namespace ostrel {
namespace {

// An opener whose platform call fails outright, which no real desktop does on demand.
class ThrowingOpener : public UrlOpener {
 public:
  // The body has no co_await or co_return, so this is an ordinary function: the exception leaves
  // the call itself, before the caller has a task to await. Code that guards only the awaiting of
  // the result would miss it.
  Task<bool> open(std::string) override { throw std::runtime_error("no launcher"); }
};

// Each test gets its own directory, workspace, session book and window, with the settings page at
// the bottom of a navigator inside a message host. The helpers work on whichever page is on top:
// open and ask tap a row found by its title, dialog picks up the window that a tap brings up, and
// storedAs polls the file until a change has been written. Expectations can therefore be checked
// against the screen, the workspace in memory and the file separately.
class SettingsTest : public test::GtkTest {
 protected:
  static void SetUpTestSuite() {
    test::GtkTest::SetUpTestSuite();
    // Done once for the suite, before a page is built, because the licence list in the about test
    // looks for font packages and library packages alike.
    registerLicenses(fontLicenses());
    registerLicenses(libraryLicenses());
  }

  // The work is in start, so that a test can call stop and then start again with another opener.
  void SetUp() override { start(platformUrlOpener()); }
  // Builds from the inside out: the workspace comes first because the book and the scope take a
  // reference to it, then the widgets. The directory outlives stop, so a second start in the same
  // test loads whatever the first one stored.
  void start(std::shared_ptr<UrlOpener> opener) {
    // The file lies one level below the temporary directory, so that level has to exist before
    // loading. An existing directory is no error, which lets start run twice.
    std::filesystem::create_directories(preferencesFile().parent_path());
    workspace_ = test::await(
        Workspace::load(std::make_shared<FilePreferencesService>(preferencesFile()), std::make_shared<KeyringStore>()));
    book_ = std::make_unique<SessionBook>(*workspace_, prompts_, std::make_shared<LibsshTransport>());
    window_ = std::make_unique<Gtk::Window>();
    // The page's constructor receives only the opener. The workspace and the book are given to the
    // scope, so it has to enclose the navigator and the pages pushed on it.
    auto* scope = Gtk::manage(new Scope(*workspace_, book_.get()));
    page_ = Gtk::manage(new SettingsPage(std::move(opener)));
    navigator_ = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), *page_));
    // Without an animation a pushed or popped page is in place at once, and the tests can look at
    // it after a drain.
    navigator_->set_transition_duration(0);
    messages_ = Gtk::manage(new MessageHost());
    messages_->add(*navigator_);
    scope->add(*messages_);
    window_->add(*scope);
    window_->set_default_size(1000, 800);
    window_->show_all();
    // GTK regards a window as focused only after a focus-in event, and the key events sent later
    // need a focused window to behave as they do for a user.
    test::sendFocusIn(*window_);
    test::drain();
  }
  void TearDown() override { stop(); }
  // The order matters. Dialogs are closed and the book is disposed while the pages still exist,
  // and the drain lets work already queued finish against live widgets. Only then does the window
  // go, taking its managed children with it, and the last drain clears what their destruction
  // queued. After this the raw widget pointers are stale until start sets them again.
  void stop() {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    // The book is missing when start threw before making it, since GoogleTest still runs TearDown
    // after a failed SetUp.
    if (book_) book_->dispose();
    test::drain();
    window_.reset();
    test::drain();
  }

  std::filesystem::path preferencesFile() const { return dir_.path() / "com.veldrane.ostrel" / "preferences.json"; }

  // The settings as the preferences file holds them now.
  Json storedSettings() const {
    std::ifstream in(preferencesFile());
    // Nothing may have been written yet. An empty object lets a polling caller try again instead
    // of ending the test with a parse error.
    if (!in) return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    // Two rounds of parsing are needed: the file is a JSON object, and the workspace inside it is
    // a string that itself holds JSON.
    const auto file = nlohmann::json::parse(text.str());
    const auto document = file.find(std::string(Workspace::kDocumentKey));
    if (document == file.end()) return Json::object();
    const Json workspace = Json::parse(document->get<std::string>());
    return workspace.at("settings");
  }
  template <class T>
  bool storedAs(const std::string& key, const T& value) {
    // Writing finishes some time after the change, hence the polling. A missing key reads as null,
    // so expecting nullptr is met by an absent key as well as by a stored null. Numbers compare by
    // value, so 14.0 matches a stored 14.
    return test::runUntil([&] { return storedSettings().value(key, Json()) == Json(value); }, std::chrono::seconds(10));
  }

  // Titles can occur on a covered page too, so a row counts only while it is mapped. A missing row
  // throws, which the licence test uses as its check that a package is listed.
  LinkRow& row(Gtk::Widget& root, const std::string& title) {
    for (LinkRow* r : test::all<LinkRow>(root)) {
      if (r->title() == title && r->get_mapped()) return *r;
    }
    throw std::runtime_error("no row " + title);
  }
  // Throws while the settings section itself is on top, since that is no pushed page; topTitle
  // returns an empty string in that case.
  PushedPage& top() {
    auto* page = dynamic_cast<PushedPage*>(&navigator_->top());
    if (!page) throw std::runtime_error("no pushed page on top");
    return *page;
  }
  std::string topTitle() {
    auto* page = dynamic_cast<PushedPage*>(&navigator_->top());
    // The title is taken to be the first text that the bar shows. A bar without text makes at(0)
    // throw.
    return page ? test::shownTexts(page->bar()).at(0) : "";
  }
  // Taps the row and waits for the page it opens.
  void open(const std::string& title) {
    // The depth is read before the tap, so that the wait is for this push and not for a page that
    // was already there.
    const std::size_t depth = navigator_->depth();
    test::tap(row(navigator_->top(), title));
    EXPECT_TRUE(test::runUntil([&] { return navigator_->depth() > depth; }, std::chrono::seconds(5))) << title;
    test::drain();
  }
  // Taps a row that asks in a dialog.
  void ask(const std::string& title) { test::tap(row(navigator_->top(), title)); }
  void back() {
    // A fatal assertion in a helper leaves only the helper; the calling test carries on with its
    // next line.
    ASSERT_TRUE(navigator_->pop());
    test::drain();
  }

  // Any open dialog ends the wait, so an earlier one has to be closed before the next is asked
  // for. The focus-in event prepares the window for typed keys.
  Gtk::Window& dialog() {
    EXPECT_TRUE(test::runUntil([] { return !openDialogs().empty(); }, std::chrono::seconds(5)));
    Gtk::Window& shown = test::newestDialog();
    test::sendFocusIn(shown);
    test::drain();
    return shown;
  }
  bool says(const std::string& text) {
    // Compares the whole message. A message stays current until replaced, so a test that expects
    // the same words twice has to clear it in between.
    return test::runUntil([&] { return messages_->current() == text; }, std::chrono::seconds(5));
  }

  template <class T>
  T* named(Gtk::Widget& root, const std::string& name) {
    // Searches by accessible name, which also proves that a screen reader has a name for the
    // control. The result is null when nothing matches, and hidden widgets are not skipped.
    for (T* w : test::all<T>(root)) {
      if (w->get_accessible()->get_name() == name) return w;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order: the window and the book go before the workspace they
  // refer to, and the directory goes last.
  test::TempDir dir_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  std::unique_ptr<SessionBook> book_;
  std::unique_ptr<Gtk::Window> window_;
  // These three are owned by the window's widget tree through Gtk::manage, so they must not be
  // deleted here or used after the window is reset.
  SettingsPage* page_ = nullptr;
  Navigator* navigator_ = nullptr;
  MessageHost* messages_ = nullptr;
};

TEST_F(SettingsTest, TheSectionListsEveryRowWithItsValue) {
  auto texts = test::shownTexts(*page_);
  // Both lists are sorted, so the comparison ignores the order of the widgets but still fails on a
  // missing, extra or doubled text. The order of the rows is checked separately below.
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> expected{"Connection",
                                    "Keepalive interval",
                                    "Use 0 to turn keepalives off.",
                                    "30 s",
                                    "Connection timeout",
                                    "20 s",
                                    "Preferred key",
                                    "Security",
                                    "Key manager",
                                    "Trusted hosts",
                                    "App",
                                    "Diagnostics",
                                    "Connection guide",
                                    "About Ostrel",
                                    "Privacy policy",
                                    "Terminal preferences"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(page_->keyChoice().get_active_text(), "None");
  // Rows in their order on the page.
  std::vector<std::string> rows;
  for (LinkRow* r : test::all<LinkRow>(*page_)) rows.push_back(r->title());
  EXPECT_EQ(rows, (std::vector<std::string>{"Keepalive interval", "Connection timeout", "Key manager", "Trusted hosts",
                                            "Diagnostics", "Connection guide", "About Ostrel", "Privacy policy",
                                            "Terminal preferences"}));
  EXPECT_FALSE(test::showsContaining(*page_, "lock")) << "no switch for the app lock";
}

// One table of what the two number dialogs take and refuse.
TEST_F(SettingsTest, TheNumberDialogsTakeWholeNumbersWithinTheirBounds) {
  // The cases build on each other, because an accepted value is what the next dialog starts from.
  // Keepalive goes from 30 to 0, stays 0 after 601 is refused, then becomes 600 and keeps that
  // through the remaining refusals. The timeout stays 20 through 2 and 181, then becomes 3 and
  // finally 180, which the cancelled dialog after the loop must leave alone.
  struct Case {
    std::string row, typed;
    std::optional<std::int64_t> stored;  // nothing: refused
  } cases[] = {
      {"Keepalive interval", "0", 0},
      {"Keepalive interval", "601", std::nullopt},
      {"Keepalive interval", "600", 600},
      {"Keepalive interval", "1.5", std::nullopt},
      {"Keepalive interval", "-1", std::nullopt},
      {"Keepalive interval", "ten", std::nullopt},
      {"Keepalive interval", "99999999999999999999999", std::nullopt},
      {"Connection timeout", "2", std::nullopt},
      {"Connection timeout", "181", std::nullopt},
      {"Connection timeout", "3", 3},
      {"Connection timeout", "180", 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + " " + c.typed);
    const bool keepalive = c.row == "Keepalive interval";
    const std::int64_t before = keepalive ? workspace_->settings.keepalive : workspace_->settings.timeout;
    // The reference declared on the next line has the same name as this helper and hides it for
    // the rest of the loop body.
    this->ask(c.row);
    Gtk::Window& ask = dialog();
    EXPECT_EQ(ask.get_title(), c.row);
    EXPECT_TRUE(test::shows(ask, keepalive ? "Enter 0\u2013600 seconds." : "Enter 3\u2013180 seconds."));
    Gtk::Entry* seconds = test::entryNamed(ask, "Seconds");
    ASSERT_NE(seconds, nullptr);
    EXPECT_EQ(seconds->get_text(), std::to_string(before)) << "filled with the current value";
    seconds->grab_focus();
    // Emptied first so that the entry holds just the typed text; a 3 typed beside the 20 already
    // there would be another number.
    seconds->set_text("");
    test::typeText(ask, c.typed);
    test::sendKey(ask, GDK_KEY_Return);
    // Asks whether a value is present, not whether it is nonzero, so the case that stores 0 counts
    // as accepted.
    if (c.stored) {
      EXPECT_TRUE(storedAs(keepalive ? "keepalive" : "timeout", *c.stored));
      EXPECT_TRUE(test::runUntil([&] { return test::shows(*page_, std::to_string(*c.stored) + " s"); }));
      EXPECT_EQ(row(*page_, c.row).get_accessible()->get_description(), std::to_string(*c.stored) + " s");
    } else {
      EXPECT_TRUE(says(keepalive ? "Enter a whole number from 0 to 600." : "Enter a whole number from 3 to 180."));
      EXPECT_EQ(keepalive ? workspace_->settings.keepalive : workspace_->settings.timeout, before);
    }
    // Several refusals in a row use the same words. Without clearing, the message left by "1.5"
    // would satisfy the check for "-1" even if that refusal said nothing.
    messages_->show("");
  }
  // Cancelled: nothing changes.
  ask("Connection timeout");
  test::click(dialog(), "Cancel");
  test::drain();
  EXPECT_EQ(workspace_->settings.timeout, 180);
}

TEST_F(SettingsTest, ThePreferredKeyDropDownListsTheKeysAndStaysNarrow) {
  // Long enough to push the drop-down far beyond its share of the window if its width followed its
  // widest entry.
  const std::string longName(200, 'k');
  workspace_->keys = {{"k1", "laptop", "ssh-ed25519 AAAA laptop", false}, {"k2", longName, "ssh-ed25519 AAAA x", true}};
  (void)workspace_->persist();
  test::drain();
  KeyChoice& choice = page_->keyChoice();
  // Entry 0 is "None", followed by the keys in workspace order, so index 1 is k1 and index 2 is
  // the long name. The selections below rely on these positions.
  ASSERT_EQ(choice.get_model()->children().size(), 3u);
  EXPECT_EQ(choice.get_active_text(), "None");
  EXPECT_EQ(choice.get_accessible()->get_name(), "Preferred key");

  for (int width : {1000, 600}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    // A resize is only a request, so the width is checked once the window has really been given
    // it.
    ASSERT_TRUE(test::runUntil([&] { return window_->get_allocated_width() == width; }));
    choice.set_active(2);
    // Two frames with a drain between them give a resize queued during the first layout time to
    // take effect before the width is read.
    test::nextFrame(choice);
    test::drain();
    test::nextFrame(choice);
    // The limit is 34 percent of the window, plus one pixel for rounding: 341 at a width of 1000
    // and 205 at 600.
    EXPECT_LE(choice.get_allocated_width(), int(width * 0.34) + 1);
  }
  // What is stored is the key's id, not the name shown in the list.
  EXPECT_TRUE(storedAs("preferredKey", "k2"));

  choice.set_active(1);
  EXPECT_TRUE(storedAs("preferredKey", "k1"));
  choice.set_active(0);
  EXPECT_TRUE(storedAs("preferredKey", nullptr));

  // The key manager removes the preferred key: the drop-down follows.
  choice.set_active(1);
  ASSERT_EQ(workspace_->settings.preferredKey, "k1");
  // The key and the setting that points to it are cleared together, before the save, so no stored
  // state names a key that is gone. "None" and k2 remain, which makes two entries.
  std::erase_if(workspace_->keys, [](const KeyInfo& k) { return k.id == "k1"; });
  workspace_->settings.preferredKey.reset();
  (void)workspace_->persist();
  test::drain();
  EXPECT_EQ(choice.get_active_text(), "None");
  EXPECT_EQ(choice.get_model()->children().size(), 2u);
}

TEST_F(SettingsTest, TerminalPreferencesMoveTheFontSizeAndSwitchHighlighting) {
  open("Terminal preferences");
  EXPECT_EQ(topTitle(), "Terminal preferences");
  auto* slider = named<Gtk::Scale>(top(), "Terminal font size");
  ASSERT_NE(slider, nullptr);
  EXPECT_TRUE(test::shows(top(), "20 pt"));
  EXPECT_EQ(slider->get_adjustment()->get_lower(), 10);
  EXPECT_EQ(slider->get_adjustment()->get_upper(), 28);

  slider->grab_focus();
  // One key press is one point: six steps from the default of 20 give 14.
  for (int i = 0; i < 6; ++i) test::sendKey(*window_, GDK_KEY_Left);
  EXPECT_TRUE(storedAs("fontSize", 14.0));
  EXPECT_TRUE(test::shows(top(), "14 pt")) << "beside the title";
  EXPECT_EQ(std::string(slider->get_layout()->get_text()), "14 pt") << "on the slider";
  // End and Home jump to the slider's bounds, which shows that both 28 and 10 can be stored.
  test::sendKey(*window_, GDK_KEY_End);
  EXPECT_TRUE(storedAs("fontSize", 28.0));
  test::sendKey(*window_, GDK_KEY_Home);
  EXPECT_TRUE(storedAs("fontSize", 10.0));

  EXPECT_TRUE(test::shows(top(), "Color commands and arguments as you type."));
  auto* colors = named<Gtk::Switch>(top(), "Command highlighting");
  ASSERT_NE(colors, nullptr);
  EXPECT_TRUE(colors->get_active());
  test::tap(*colors);
  EXPECT_TRUE(storedAs("commandColors", false));
  test::tap(*colors);
  EXPECT_TRUE(storedAs("commandColors", true));
}

TEST_F(SettingsTest, TheKeyboardRowChoosesAndOrdersKeys) {
  open("Terminal preferences");
  open("Keyboard row");
  EXPECT_EQ(topTitle(), "Keyboard row");
  EXPECT_TRUE(test::shows(top(), KeyRowSettings::kIntro));
  EXPECT_TRUE(test::shows(top(), "Order"));
  const auto orderShown = [&] { return test::labelsWithClass(top(), "key-order-label"); };
  // A fresh workspace has the whole allowed list chosen, in this order, so it serves as the
  // starting point and as the order to return to.
  const std::vector<std::string> all = Preferences::allowedKeys();
  EXPECT_EQ(orderShown(), all);

  // "Move earlier" on the second row swaps the first two.
  std::vector<Gtk::Button*> earlier, later;
  // The buttons are collected in the order of the rows, so the same index in both lists belongs to
  // the same key. The first key cannot move earlier and the last cannot move later.
  for (Gtk::Button* b : test::all<Gtk::Button>(top())) {
    if (b->get_tooltip_text() == "Move earlier") earlier.push_back(b);
    if (b->get_tooltip_text() == "Move later") later.push_back(b);
  }
  ASSERT_EQ(earlier.size(), 10u);
  EXPECT_FALSE(earlier.front()->get_sensitive());
  EXPECT_FALSE(later.back()->get_sensitive());
  EXPECT_TRUE(later.front()->get_sensitive());
  test::tap(*earlier[1]);
  std::vector<std::string> swapped = all;
  std::swap(swapped[0], swapped[1]);
  EXPECT_TRUE(storedAs("keys", swapped));
  EXPECT_TRUE(test::runUntil([&] { return orderShown() == swapped; }));
  // Looked up again by a name that contains the key, because after the swap an index no longer
  // stands for the same key. Tab was second and is now first, so moving it later restores the
  // original order.
  Gtk::Button* tabLater = nullptr;
  for (Gtk::Button* b : test::all<Gtk::Button>(top())) {
    if (b->get_tooltip_text() == "Move later" && b->get_name() == "focus:Move later:Tab") tabLater = b;
  }
  ASSERT_NE(tabLater, nullptr);
  // From the keyboard, right after the first change.
  test::sendFocusIn(*window_);
  tabLater->grab_focus();
  test::sendKey(*window_, GDK_KEY_space);
  EXPECT_TRUE(storedAs("keys", all)) << "and back with Move later";
  ASSERT_TRUE(test::runUntil([&] { return orderShown() == all; }));
  // Focus has to stay on this key's button at its new position, or a keyboard user could not press
  // space again to move the same key further.
  Gtk::Widget* focused = window_->get_focus();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->get_name(), "focus:Move later:Tab") << "the focus follows the key";

  // Deselect every chip, then select Esc: it goes to the end, not its place.
  for (const std::string& label : all) {
    auto* chip = named<Gtk::ToggleButton>(top(), label);
    ASSERT_NE(chip, nullptr) << label;
    EXPECT_TRUE(chip->get_active());
    test::tap(*chip);
  }
  // An empty choice has to be stored as an empty array. A missing key would read as null and fail
  // here.
  EXPECT_TRUE(storedAs("keys", std::vector<std::string>{}));
  EXPECT_TRUE(test::runUntil([&] { return orderShown().empty(); }));
  test::tap(*named<Gtk::ToggleButton>(top(), "Tab"));
  test::tap(*named<Gtk::ToggleButton>(top(), "Esc"));
  EXPECT_TRUE(storedAs("keys", std::vector<std::string>{"Tab", "Esc"}));
  EXPECT_TRUE(test::runUntil([&] { return orderShown() == std::vector<std::string>{"Tab", "Esc"}; }));
}

TEST_F(SettingsTest, DiagnosticsShowTheLogNewestFirstOrSayItIsEmpty) {
  open("Diagnostics");
  EXPECT_EQ(topTitle(), "Diagnostics");
  EXPECT_TRUE(test::shows(top(), SettingsPage::kNoDiagnostics));
  workspace_->log(Diagnostic::connectionStarted);
  workspace_->log(Diagnostic::connected);
  // The page is already open, so this also shows that it follows new log entries without being
  // opened again.
  test::drain();
  const auto& lines = workspace_->diagnostics();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(test::shows(top(), lines[0] + "\n\n" + lines[1]));
  auto labels = test::all<Gtk::Label>(top());
  // At least one label can be selected, so the log text can be copied.
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](Gtk::Label* l) { return l->get_selectable(); }));
}

TEST_F(SettingsTest, TheLinksOpenTheirPages) {
  // Each pair holds the row's title and the page's title, since the about row and its page differ.
  const std::pair<const char*, const char*> pages[] = {
      {"Key manager", "Key manager"}, {"Trusted hosts", "Trusted hosts"},   {"Connection guide", "Connection guide"},
      {"About Ostrel", "About"},      {"Privacy policy", "Privacy policy"},
  };
  for (const auto& [rowTitle, pageTitle] : pages) {
    SCOPED_TRACE(rowTitle);
    open(rowTitle);
    EXPECT_EQ(topTitle(), pageTitle);
    back();
    // Back at the bottom, because the next open searches for its row on the page that is on top.
    EXPECT_EQ(navigator_->depth(), 1u);
  }
  open("Connection guide");
  EXPECT_NE(dynamic_cast<ConnectionGuide*>(&navigator_->top()), nullptr);
}

TEST_F(SettingsTest, TheAboutPageShowsTheBrandTheFactsAndEveryLicence) {
  open("About Ostrel");
  AboutOstrel* about = dynamic_cast<AboutOstrel*>(&navigator_->top());
  ASSERT_NE(about, nullptr);
  const auto texts = test::shownTexts(*about);
  for (const char* text : {"Version", "1.0.7", "Developed by", "Veldrane", "Open-source licenses"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  }
  auto panels = test::all<BrandPanel>(*about);
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->get_accessible()->get_name(), "Ostrel \u2013 SSH Terminal & SFTP");

  // The panel's scale follows the width it gets, within its bounds.
  const std::pair<double, double> scales[] = {{200, 0.75}, {270, 0.75}, {360, 1.0}, {432, 1.2}, {468, 1.3}, {900, 1.3}};
  // The scale is the width divided by 360, held between 0.75 and 1.3. So 432 gives 1.2, 270 and
  // 468 land exactly on the bounds, 200 would give about 0.56 and is raised to 0.75, and 900 would
  // give 2.5 and is lowered to 1.3.
  for (const auto& [width, scale] : scales) EXPECT_DOUBLE_EQ(BrandPanel::scaleFor(width), scale) << width;
  EXPECT_GT(BrandPanel::heightFor(468), BrandPanel::heightFor(360));
  // The height stops growing where the scale does, so a width of 900 gives the same height as 468.
  EXPECT_DOUBLE_EQ(BrandPanel::heightFor(900), BrandPanel::heightFor(468));
  test::nextFrame(*panels[0]);
  const int w = panels[0]->get_allocated_width();
  // Allocations are whole pixels while the computed height is not, hence the tolerance of one.
  EXPECT_NEAR(panels[0]->get_allocated_height(), BrandPanel::heightFor(w), 1.0);

  open("Open-source licenses");
  EXPECT_EQ(topTitle(), "Open-source licenses");
  for (const char* package : {"IBM Plex Mono", "Roboto", "GTK", "gtkmm", "GLib", "Pango", "cairo", "libssh",
                              "libsecret", "OpenSSL", "PCRE2", "utf8proc", "nlohmann-json"}) {
    EXPECT_NO_THROW(row(top(), package)) << package;
  }
  const std::pair<const char*, const char*> notices[] = {
      {"IBM Plex Mono", "SIL OPEN FONT LICENSE"},
      {"Roboto", "Apache License"},
      {"libssh", "LGPL"},
      {"nlohmann-json", "Permission is hereby granted"},
  };
  for (const auto& [package, words] : notices) {
    SCOPED_TRACE(package);
    open(package);
    EXPECT_EQ(topTitle(), package);
    EXPECT_TRUE(test::showsContaining(top(), words));
    back();
  }
}

TEST_F(SettingsTest, ThePrivacyPageHoldsItsTextAndNamesTheAddressWithoutABrowser) {
  open("Privacy policy");
  const std::string& text = privacyPolicyText();
  // Searching backwards from position 0 can match only at the start, so this tests the opening
  // words without scanning the text.
  EXPECT_EQ(text.rfind("Ostrel by Veldrane\n", 0), 0u);
  std::size_t blocks = 1;
  // Counts one block more than there are blank lines, so four blocks mean three separators.
  // Stepping on by 2 keeps a newline from being counted in two pairs.
  for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++blocks;
  EXPECT_EQ(blocks, 4u);
  for (const char* point :
       {"IP address", "SSH user name", "private SSH keys stay on this device", "administrator", "secure storage",
        "biometrics", "no Veldrane account, advertising or analytics", "Forget saved password",
        "Settings \u2192 Key manager", "Settings \u2192 Trusted hosts", "uninstalling", "privacy@veldrane.com"}) {
    EXPECT_NE(text.find(point), std::string::npos) << point;
  }
  EXPECT_TRUE(test::shows(top(), text));

  // This desktop has no browser for https addresses.
  Gtk::Button* online = test::buttonLabelled(top(), "Open online privacy policy");
  ASSERT_NE(online, nullptr);
  test::tap(*online);
  EXPECT_TRUE(says(std::string("Could not open your browser. Visit ") + kPrivacyPolicyUrl + "."));
}

TEST_F(SettingsTest, AnOpenerThatFailsOutrightGetsTheSameMessage) {
  // SetUp has already built a window with the platform's opener. It is torn down first, and
  // TearDown later stops the second one.
  stop();
  start(std::make_shared<ThrowingOpener>());
  open("Privacy policy");
  test::tap(*test::buttonLabelled(top(), "Open online privacy policy"));
  EXPECT_TRUE(says(std::string("Could not open your browser. Visit ") + kPrivacyPolicyUrl + "."));
}

// The font size and the highlighting switch reach a terminal that is open,
// without a reconnect.
TEST_F(SettingsTest, AnOpenTerminalFollowsTheTerminalPreferences) {
  test::OpenSshServer server;
  // Queued before the host is added, because adding it starts the connection, which asks for this
  // password.
  prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
  auto tab = book_->add(Host{"h", Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server.port())),
                             "", "", "Development", false, false, std::nullopt});
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
  auto* screen = Gtk::manage(new TerminalScreen());
  navigator_->push(*screen);
  test::nextFrame(*screen);
  TerminalPane* pane = screen->pane(tab->id);
  ASSERT_NE(pane, nullptr);
  // The line height and the revision are taken before the change, as the values to compare with
  // afterwards.
  const double lineAt20 = pane->view().lineHeight();
  const int revision = tab->revision;

  // The preferences go over the open terminal, which stays as it is below.
  openTerminalPreferences(*page_);
  test::drain();
  EXPECT_EQ(topTitle(), "Terminal preferences");
  auto* slider = named<Gtk::Scale>(top(), "Terminal font size");
  ASSERT_NE(slider, nullptr);
  slider->grab_focus();
  // Eight steps of one point from 20 reach 28, the upper bound.
  for (int i = 0; i < 8; ++i) test::sendKey(*window_, GDK_KEY_Right);
  EXPECT_TRUE(storedAs("fontSize", 28.0));
  // The same pane object must still be there: the new size was applied to it, not to a
  // replacement.
  EXPECT_EQ(screen->pane(tab->id), pane);
  EXPECT_DOUBLE_EQ(pane->size(), 28.0);
  EXPECT_GT(pane->view().lineHeight(), lineAt20);
  test::tap(*named<Gtk::Switch>(top(), "Command highlighting"));
  EXPECT_TRUE(storedAs("commandColors", false));
  // A reconnect raises the revision, so an equal number means that the shell is still the one
  // opened at the start.
  EXPECT_EQ(tab->revision, revision) << "no reconnect";
  EXPECT_EQ(tab->status, SessionStatus::online);
}

}  // namespace
}  // namespace ostrel
