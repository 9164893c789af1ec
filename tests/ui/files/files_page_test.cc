// The files page in a real window, under a Scope, a message line and a
// navigator as the program places it, over session tabs connected for real
// to sshd (internal-sftp) and to Dropbear (whose sftp-server is a process of
// its own: stopped with SIGSTOP it holds a transfer for as long as a test
// needs, with no timing involved). The test builds the remote files under
// the test account's home and checks what the server's disk holds. Only the
// file dialogs are scripted, at the platform's file-picker boundary; the
// temporary folder is a private one, so a test sees what a download left.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/process_counts.h"
#include "tests/support/scripted_picker.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"
#include "ui/common.h"
#include "ui/files/files_page.h"
#include "ui/navigator.h"
#include "ui/scope.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

using test::ScriptedPicker;

// Answers the one folder it was given each time, so whatever the page stages for a download can be
// listed through leftInTemp().
class PrivateTemp : public TempDirs {
 public:
  explicit PrivateTemp(fs::path dir) : dir_(std::move(dir)) {}
  fs::path temporaryDirectory() const override { return dir_; }

 private:
  fs::path dir_;
};

// Reads in binary. A file that cannot be opened reads as an empty string, so comparing with
// non-empty bytes also proves that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Calls with
// different seeds make contents that can be told apart after an overwrite.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = char(rng());
  return bytes;
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes are written out before the next line runs.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Names only, in whatever order the directory gives them, and without going into subfolders. It
// throws if the folder does not exist.
std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// The id comes from the port, so port 2222 gives "id-2222" and two hosts for the same port share
// an id.
Host hostFor(int port, const std::string& environment = "Development") {
  Host host = test::TestAccount::host("id-" + std::to_string(port), port);
  host.environment = environment;
  return host;
}

// A window of another program, as far as the page can tell, whose label
// drags the URIs it offers as text/uri-list, as a desktop file manager does.
class DragSource : public Gtk::Window {
 public:
  // Read when the drop target asks for the data, not when the window is built, so a test can
  // change the list between drags and keep one source.
  std::vector<std::string> uris;

  DragSource() {
    label_.set_text("drag me");
    // A label has no input window of its own in GTK 3, so the event box around it is what receives
    // the button press that starts a drag.
    handle_.add(label_);
    add(handle_);
    set_default_size(160, 80);
    // Keeps the source from covering the page's window, which is 900 wide, when that window sits
    // near the left edge of the screen.
    move(1100, 100);
    handle_.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    handle_.signal_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
          std::vector<Glib::ustring> list(uris.begin(), uris.end());
          data.set_uris(list);
        });
    show_all();
  }
  Gtk::Widget& handle() { return handle_; }

 private:
  Gtk::EventBox handle_;
  Gtk::Label label_;
};

// One pair for the whole suite. A test that changes the state of a server, such as stopping its
// sftp-server, has to undo it for the tests that follow.
struct Servers {
  test::OpenSshServer openssh;
  test::DropbearServer dropbear;
};
// Set only between SetUpTestSuite and TearDownTestSuite. The explicit delete shuts the servers
// down at the end of the suite and not during static destruction.
Servers* servers = nullptr;

// Builds the window as scope, message line, navigator and then pages, over a real session book. A
// typical test makes files in work_, calls openAtWork(), acts on the returned page and waits with
// runUntil, waitForMessage or idle before it looks at the disk.
class FilesPageTest : public test::GtkTest {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the base class's one, so the GTK set-up runs only because it is
    // called here.
    test::GtkTest::SetUpTestSuite();
    servers = new Servers;
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  void SetUp() override {
    home_ = test::TestAccount::ensure();
    work_ = home_ / "files-page";
    // An interrupted run may have left the folder behind, and create_directories accepts an
    // existing one. Stale files would then show up in tests that compare the whole listing.
    test::shell("rm -rf '" + work_.string() + "'");
    fs::create_directories(work_);
    prompts_->trustAnswer = true;
    scope_.setLocalFiles(picker_, std::make_shared<PrivateTemp>(temp_.path()));
    navigator_ = Gtk::manage(new Navigator(key_, *Gtk::manage(new Gtk::Label("home"))));
    // Without a slide between pages, a push or pop is finished once the pending events are
    // handled, and settle() is enough.
    navigator_->set_transition_duration(0);
    messages_.add(*navigator_);
    scope_.add(messages_);
    window_.add(scope_);
    window_.set_default_size(900, 700);
    window_.show_all();
  }
  // The order matters: dialogs are closed first because they may belong to an action of a page,
  // then the pages go, then the sessions below them. The remote folder is removed last, when no
  // page works in it.
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    while (navigator_->canPop()) navigator_->pop();
    book_.dispose();
    // Lets work queued by the closing steps run while the members it may refer to still exist.
    settle();
    // A test that ended early may have left the shared server's sftp-server stopped. SIGCONT does
    // nothing to a process that is already running.
    servers->dropbear.signalProgram("sftp-server", SIGCONT);
    test::shell("rm -rf '" + work_.string() + "'");
  }

  // Drains the event queue three times, to catch events that arrive just after it first ran empty.
  // It does not block, so it covers queued work only; anything that depends on a server's answer
  // needs runUntil.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
  }
  // Gives what the test made under the work folder to the test account.
  void own() { test::shell(std::string("chown -R ") + test::TestAccount::kName + ": '" + work_.string() + "'"); }

  // The password is queued before the session is added, so it is there when the login asks for it.
  // Each new login uses up one reply. The check is an EXPECT because the ASSERT macros cannot be
  // used in a function that returns a value.
  std::shared_ptr<SessionTab> online(int port) {
    prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
    auto tab = book_.add(hostFor(port));
    EXPECT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }));
    return tab;
  }
  // The page is a managed widget and belongs to the navigator, so the reference must not be used
  // once the page has been popped.
  FilesPage& open(std::shared_ptr<SessionTab> tab) {
    auto* page = Gtk::manage(new FilesPage(std::move(tab)));
    navigator_->push(*page);
    EXPECT_TRUE(test::runUntil([&] { return !page->loading(); }));
    settle();
    return *page;
  }
  // The page at the work folder, reached as the user does from the home
  // folder.
  FilesPage& openAtWork(int port) {
    // Runs after the test has made its files and before the page touches them. Without it the
    // account could not rename or upload in the folder. Files the test writes later are not handed
    // over.
    own();
    FilesPage& page = open(online(port));
    enter(page, "files-page");
    EXPECT_EQ(page.currentPath(), work_.string());
    return page;
  }
  // For rows that lead to another folder only: it waits for the path to change, so a row that
  // shows an error instead would run into the time limit. A failed ASSERT here leaves this helper,
  // not the calling test.
  void enter(FilesPage& page, const std::string& name) {
    Gtk::Button* row = page.entryRow(name);
    ASSERT_NE(row, nullptr) << name;
    // Taken before the tap, because the wait below needs the old path to tell a finished move from
    // one that has not started.
    const std::string before = page.currentPath();
    test::tap(*row);
    ASSERT_TRUE(test::runUntil([&] { return page.currentPath() != before && !page.loading(); })) << name;
    settle();
  }
  // Rows in the order they show, the parent row included.
  std::vector<std::string> rowTexts(FilesPage& page) {
    std::vector<std::string> out;
    for (Gtk::Button* b : test::all<Gtk::Button>(page)) {
      // The page has other buttons too; the style class picks out the rows, and the mapped check
      // drops those that are not showing.
      if (b->get_style_context()->has_class("files-row") && b->get_mapped()) {
        const auto texts = test::shownTexts(*b);
        std::string line;
        // Joins a row's texts with a bar, so "big" and "1.5 KB" become "big | 1.5 KB", while a row
        // with a single text stays as it is.
        for (const auto& t : texts) line += (line.empty() ? "" : " | ") + t;
        out.push_back(line);
      }
    }
    return out;
  }
  // Waits until the page takes actions again (a listing or transfer done).
  static void idle(FilesPage& page) {
    // Both flags are needed, since loading() stands for a listing and busy() for a transfer, and
    // either can hold back the next action.
    ASSERT_TRUE(test::runUntil([&] { return !page.loading() && !page.busy(); }));
    settle();
  }
  std::optional<std::string> shownMessage() { return messages_.current(); }
  // Compares with the message showing now, so a text left from an earlier step satisfies it at
  // once. That is why some tests put up "before" ahead of a step that ends in the same message
  // again. The limit is longer to leave time for a transfer.
  bool waitForMessage(const std::string& text) {
    return test::runUntil([&] { return shownMessage() == text; }, std::chrono::seconds(20));
  }
  // Goes through the dialog with the keyboard and returns right after Enter. The caller waits for
  // the outcome, which may be a message, a question or a changed listing.
  void rename(FilesPage& page, const std::string& from, const std::string& to) {
    Gtk::MenuItem* item = page.entryAction(from, "Rename");
    ASSERT_NE(item, nullptr) << from;
    item->activate();
    Gtk::Window& dialog = test::newestDialog();
    test::sendFocusIn(dialog);
    Gtk::Entry* entry = test::entryNamed(dialog, "Name");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->get_text(), from) << "the entry's name is filled in";
    // Selects the name that was filled in, so that typing replaces it and is not added to it.
    test::sendKey(dialog, GDK_KEY_a, GDK_CONTROL_MASK);
    test::typeText(dialog, to);
    ASSERT_EQ(entry->get_text(), to);
    test::sendKey(dialog, GDK_KEY_Return);
  }
  // Picks the transfer results out of the diagnostics and keeps their order, which is newest
  // first. Lines about anything else are skipped, so a test can compare the whole list.
  std::vector<Diagnostic> transferLog() {
    std::vector<Diagnostic> out;
    for (const auto& line : workspace_.diagnostics()) {
      for (Diagnostic d : {Diagnostic::transferCompleted, Diagnostic::transferCancelled, Diagnostic::transferFailed}) {
        if (line.find(std::string(name(d))) != std::string::npos) out.push_back(d);
      }
    }
    return out;
  }
  std::vector<std::string> leftInTemp() { return folderNames(temp_.path()); }

  fs::path home_, work_;
  test::TempDir temp_;
  test::TempDir local_;
  // Shared with the scope, so a test can queue answers while the page is open: a path picks that
  // file, and nullopt dismisses the dialog. It also records the names suggested for saving.
  std::shared_ptr<ScriptedPicker> picker_ = std::make_shared<ScriptedPicker>();
  Workspace workspace_{std::make_shared<test::MemoryPreferences>(),
                       DeviceVault(std::make_shared<test::MemorySecureStore>())};
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  // Members are built in the order they are declared and destroyed in reverse. The book needs the
  // workspace and prompts above it, and the scope below points at the book, so these lines must
  // not change places.
  SessionBook book_{workspace_, prompts_, std::make_shared<LibsshTransport>()};
  Gtk::Window window_;
  Scope scope_{workspace_, &book_};
  MessageHost messages_;
  std::shared_ptr<NavigatorKey> key_ = std::make_shared<NavigatorKey>();
  Navigator* navigator_ = nullptr;
};

TEST_F(FilesPageTest, ListsTheLoginFolderThenSortsAndClimbsToTheRoot) {
  // The text is 12 bytes long, which the listing shows as "12 B". The names mix upper case, lower
  // case and a leading dot to test the sorting.
  for (const char* name : {"zebra", "README", "alpha", "apple", ".hidden"}) writeFile(work_ / name, "twelve bytes");
  // 1536 is one and a half times 1024, so "1.5 KB" shows that sizes are counted in units of 1024.
  writeFile(work_ / "big", std::string(1536, 'x'));
  fs::create_directories(work_ / "zeta");
  fs::create_directories(work_ / "empty");
  fs::create_symlink("zeta", work_ / "to-zeta");
  own();
  FilesPage& page = open(online(servers->openssh.port()));
  EXPECT_EQ(page.currentPath(), fs::canonical(home_).string()) << "the canonical form of \".\"";
  EXPECT_TRUE(test::shows(page, page.currentPath()));
  EXPECT_TRUE(test::shows(
      page, std::string(test::TestAccount::kName) + "@127.0.0.1:" + std::to_string(servers->openssh.port())));
  EXPECT_TRUE(test::shows(page, "Development"));
  EXPECT_EQ(page.refreshButton().get_tooltip_text(), "Refresh files");

  enter(page, "files-page");
  // Folders come first, then everything else, each group by name without regard to case: README
  // stands between big and to-zeta, where a plain byte order would put it ahead of alpha. Hidden
  // files are listed, and a link to a folder is sorted among the files.
  EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"Parent directory", "empty | Folder", "zeta | Folder",
                                                      ".hidden | 12 B", "alpha | 12 B", "apple | 12 B", "big | 1.5 KB",
                                                      "README | 12 B", "to-zeta | Symbolic link", "zebra | 12 B"}));
  EXPECT_FALSE(test::shows(page, FilesPage::kEmpty));

  enter(page, "empty");
  // The parent row does not count as content, so the empty text and that row show together.
  EXPECT_TRUE(test::shows(page, FilesPage::kEmpty));
  EXPECT_EQ(rowTexts(page), std::vector<std::string>{"Parent directory"});

  // Up to the root by the parent rows: "/home" has "/" above it, "/" none.
  while (page.currentPath() != "/") {
    ASSERT_NE(page.parentRow(), nullptr) << page.currentPath();
    // Cuts off the last part of the path: "/home" is left of "/home/user", and nothing is left of
    // "/home". The empty result stands for the root and is read as "/" in the wait below.
    const std::string expected = page.currentPath().substr(0, page.currentPath().rfind('/'));
    test::tap(*page.parentRow());
    ASSERT_TRUE(test::runUntil([&] { return !page.loading() && page.currentPath() != expected + "x"; }));
    ASSERT_TRUE(test::runUntil([&] { return page.currentPath() == (expected.empty() ? "/" : expected); }));
    settle();
  }
  EXPECT_EQ(page.parentRow(), nullptr);
  EXPECT_NE(page.entryRow("home"), nullptr);
}

TEST_F(FilesPageTest, LinksOpenWhatTheyPointAt) {
  fs::create_directories(work_ / "zeta");
  writeFile(work_ / "zeta" / "inside", "in zeta");
  const std::string bytes = randomBytes(70000, 3);
  writeFile(work_ / "target.bin", bytes);
  fs::create_symlink("zeta", work_ / "to-zeta");
  fs::create_symlink("target.bin", work_ / "to-file");
  fs::create_symlink("nowhere", work_ / "broken");
  fs::create_directories(work_ / "locked");
  FilesPage& page = openAtWork(servers->openssh.port());

  // A folder the account may not read: the error row, and the listing stays.
  fs::permissions(work_ / "locked", fs::perms::none);
  // The tap is made directly and not with enter(), because the path is expected to stay the same.
  test::tap(*page.entryRow("locked"));
  ASSERT_TRUE(test::runUntil([&] { return test::shows(page, FilesPage::kUnreadable) && !page.loading(); }));
  EXPECT_EQ(page.currentPath(), work_.string());
  EXPECT_NE(page.entryRow("broken"), nullptr);
  test::tap(page.refreshButton());
  ASSERT_TRUE(test::runUntil([&] { return !test::shows(page, FilesPage::kUnreadable) && !page.loading(); }))
      << "a listing clears the error";
  fs::permissions(work_ / "locked", fs::perms::owner_all);

  test::tap(*page.entryRow("broken"));
  EXPECT_TRUE(waitForMessage(FilesPage::kCannotOpen));
  EXPECT_EQ(page.currentPath(), work_.string());

  const fs::path saved = local_.path() / "saved.bin";
  picker_->answers.push_back(saved);
  // A link's row does not tell what it points at, so the tap has to find out: this one starts a
  // download, while to-zeta below opens a folder.
  test::tap(*page.entryRow("to-file"));
  ASSERT_TRUE(waitForMessage("Downloaded to-file"));
  EXPECT_EQ(picker_->suggested, std::vector<std::string>{"to-file"}) << "saved under the link's name";
  EXPECT_EQ(readFile(saved), bytes);
  EXPECT_TRUE(leftInTemp().empty());

  enter(page, "to-zeta");
  EXPECT_EQ(page.currentPath(), work_.string() + "/zeta") << "the server's canonical path";
  EXPECT_NE(page.entryRow("inside"), nullptr);

  // A terminal in this folder: a new session starting here, and the page closes.
  prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
  // The terminal is a session of its own with its own login, hence the second password queued just
  // before.
  test::tap(page.terminalButton());
  ASSERT_TRUE(test::runUntil([&] { return book_.tabs().size() == 2; }));
  EXPECT_EQ(book_.tabs().back()->directory, work_.string() + "/zeta");
  EXPECT_EQ(book_.selected(), book_.tabs().back());
  EXPECT_TRUE(test::runUntil([&] { return !navigator_->canPop(); })) << "the page closes";
  EXPECT_TRUE(test::runUntil([&] { return book_.tabs().back()->status == SessionStatus::online; }));
}

TEST_F(FilesPageTest, RenameAsksBeforeReplacingAFileAndRefusesFolders) {
  writeFile(work_ / "apple", "apple");
  writeFile(work_ / "zebra", "zebra");
  fs::create_directories(work_ / "zeta");
  FilesPage& page = openAtWork(servers->openssh.port());

  // A file onto a folder is refused outright, and so is a folder onto a file below. Only a file
  // onto a file leads to the question.
  rename(page, "apple", "zeta");
  EXPECT_TRUE(waitForMessage(FilesPage::kInUse));
  EXPECT_EQ(openDialogs().size(), 0u) << "nothing to ask";
  rename(page, "zeta", "zebra");
  EXPECT_TRUE(waitForMessage(FilesPage::kInUse)) << "a folder onto a file";
  EXPECT_TRUE(fs::is_directory(work_ / "zeta"));

  rename(page, "apple", "a/b");
  EXPECT_TRUE(waitForMessage("Choose one file name without a slash or control characters."));

  rename(page, "apple", "zebra");
  ASSERT_TRUE(test::runUntil([] { return openDialogs().size() == 1; }));
  Gtk::Window& question = test::newestDialog();
  EXPECT_TRUE(test::shows(question, "Replace existing file?"));
  EXPECT_TRUE(test::shows(question, (work_ / "zebra").string()));
  test::click(question, "Replace");
  // The server's disk and the page's listing change at different moments, so the wait covers both.
  ASSERT_TRUE(test::runUntil([&] { return !fs::exists(work_ / "apple") && page.entryRow("apple") == nullptr; }));
  EXPECT_EQ(readFile(work_ / "zebra"), "apple");

  page.newFolderButton().clicked();
  Gtk::Window& form = test::newestDialog();
  EXPECT_TRUE(test::shows(form, "New folder"));
  test::sendFocusIn(form);
  test::typeText(form, "fresh");
  test::click(form, "Create");
  ASSERT_TRUE(test::runUntil([&] { return page.entryRow("fresh") != nullptr; }));
  EXPECT_TRUE(fs::is_directory(work_ / "fresh"));
  // The folder exists by now, so the same name makes the request fail.
  page.newFolderButton().clicked();
  test::sendFocusIn(test::newestDialog());
  test::typeText(test::newestDialog(), "fresh");
  test::click(test::newestDialog(), "Create");
  EXPECT_TRUE(waitForMessage(FilesPage::kChangeFailed));
}

TEST_F(FilesPageTest, UploadsAndDownloadsThroughTheDialogs) {
  fs::create_directories(work_ / "taken");
  FilesPage& page = openAtWork(servers->openssh.port());
  const std::string first = randomBytes(300 * 1024, 1);
  // Shorter than the first content, 204807 bytes against 307200, so an overwrite that did not cut
  // the old file would leave its tail and fail the comparison.
  const std::string second = randomBytes(200 * 1024 + 7, 2);
  writeFile(local_.path() / "data.bin", first);

  picker_->answers.push_back(local_.path() / "data.bin");
  test::tap(page.uploadButton());
  ASSERT_TRUE(waitForMessage("Uploaded data.bin"));
  EXPECT_EQ(readFile(work_ / "data.bin"), first);
  ASSERT_TRUE(test::runUntil([&] { return page.entryRow("data.bin") != nullptr; })) << "listed again";
  EXPECT_TRUE(test::shows(*page.entryRow("data.bin"), "300.0 KB"));

  // The same name again: asked first; Cancel leaves the server's file.
  writeFile(local_.path() / "data.bin", second);
  // Cancel comes first, so the name is still taken when the second round asks again and is
  // answered with Overwrite.
  for (const char* answer : {"Cancel", "Overwrite"}) {
    idle(page);
    picker_->answers.push_back(local_.path() / "data.bin");
    test::tap(page.uploadButton());
    ASSERT_TRUE(test::runUntil([] { return openDialogs().size() == 1; }));
    EXPECT_TRUE(test::shows(test::newestDialog(), "Overwrite remote file?"));
    EXPECT_TRUE(test::shows(test::newestDialog(), (work_ / "data.bin").string()));
    test::click(test::newestDialog(), answer);
    ASSERT_TRUE(test::runUntil([&] { return !page.busy(); }));
  }
  ASSERT_TRUE(waitForMessage("Uploaded data.bin"));
  EXPECT_EQ(readFile(work_ / "data.bin"), second);

  writeFile(local_.path() / "taken", "x");
  idle(page);
  // The name belongs to a folder on the server, so there is nothing to overwrite and the page
  // answers with a message and no question.
  picker_->answers.push_back(local_.path() / "taken");
  test::tap(page.uploadButton());
  EXPECT_TRUE(waitForMessage(FilesPage::kNameTaken));
  idle(page);
  picker_->answers.push_back(std::nullopt);
  test::tap(page.uploadButton());
  // The empty queue shows that the dialog was really opened and dismissed; busy() alone could
  // still be false from before the tap.
  ASSERT_TRUE(test::runUntil([&] { return picker_->answers.empty() && !page.busy(); }));

  // Download: dismissing the save dialog says nothing and leaves nothing.
  messages_.show("before");
  picker_->answers.push_back(std::nullopt);
  test::tap(*page.entryRow("data.bin"));
  // The recorded suggestion proves that the save dialog was reached before the checks that nothing
  // was said or left.
  ASSERT_TRUE(test::runUntil([&] { return picker_->suggested.size() == 1 && !page.busy(); }));
  EXPECT_EQ(shownMessage(), "before");
  EXPECT_TRUE(leftInTemp().empty());

  idle(page);
  picker_->answers.push_back(local_.path() / "back.bin");
  page.entryAction("data.bin", "Download")->activate();
  ASSERT_TRUE(waitForMessage("Downloaded data.bin"));
  EXPECT_EQ(readFile(local_.path() / "back.bin"), second);
  EXPECT_TRUE(leftInTemp().empty());
  // Two uploads and one download. The cancelled overwrite, the refused name and the dismissed
  // dialogs add no entry.
  EXPECT_EQ(transferLog(), (std::vector<Diagnostic>{Diagnostic::transferCompleted, Diagnostic::transferCompleted,
                                                    Diagnostic::transferCompleted}));

  // Failures: a file the account may not read, and a local name no server
  // file may have. Both are logged; the download leaves no folder behind.
  writeFile(work_ / "secret", "x");
  // Written after own(), the file does not belong to the account, and it has no permission bits
  // either, so the listing shows it but reading it fails.
  fs::permissions(work_ / "secret", fs::perms::none);
  test::tap(page.refreshButton());
  ASSERT_TRUE(test::runUntil([&] { return page.entryRow("secret") != nullptr && !page.loading(); }));
  idle(page);
  test::tap(*page.entryRow("secret"));
  ASSERT_TRUE(waitForMessage(FilesPage::kFailed));
  EXPECT_TRUE(leftInTemp().empty());
  writeFile(local_.path() / "two\nlines", "x");
  idle(page);
  // A line break is allowed in a local file name on Linux, so the file can be picked and the
  // refusal comes from the upload.
  picker_->answers.push_back(local_.path() / "two\nlines");
  // The failure text of the download is still showing and would satisfy the next wait too early.
  messages_.show("before");
  test::tap(page.uploadButton());
  ASSERT_TRUE(waitForMessage(FilesPage::kFailed));
  EXPECT_EQ(transferLog().front(), Diagnostic::transferFailed);
  EXPECT_EQ(transferLog().at(1), Diagnostic::transferFailed);
}

TEST_F(FilesPageTest, ADroppedFileUploadsLikeAPickedOne) {
  fs::create_directories(local_.path() / "folder");
  const std::string bytes = randomBytes(90000, 5);
  writeFile(local_.path() / "dropped.bin", bytes);
  FilesPage& page = openAtWork(servers->openssh.port());
  DragSource source;
  // Drops on the parent row on purpose: the upload must still land in the folder being shown and
  // not in the one above.
  const auto drop = [&](std::vector<std::string> uris) {
    idle(page);
    source.uris = std::move(uris);
    test::dragTo(source.handle(), *page.parentRow());
  };
  const std::string uri = Glib::filename_to_uri((local_.path() / "dropped.bin").string());

  // Two items are refused as a whole, although the first alone would be accepted. The check after
  // the three refusals shows that it was not uploaded.
  drop({uri, Glib::filename_to_uri((local_.path() / "folder").string())});
  EXPECT_TRUE(waitForMessage(FilesPage::kDropOne));
  drop({Glib::filename_to_uri((local_.path() / "folder").string())});
  EXPECT_TRUE(waitForMessage(FilesPage::kDropFolder));
  drop({"sftp://elsewhere/file"});
  EXPECT_TRUE(waitForMessage(FilesPage::kDropNotLocal));
  EXPECT_FALSE(fs::exists(work_ / "dropped.bin"));

  drop({uri});
  ASSERT_TRUE(waitForMessage("Uploaded dropped.bin"));
  EXPECT_EQ(readFile(work_ / "dropped.bin"), bytes);
  drop({uri});
  ASSERT_TRUE(test::runUntil([] { return openDialogs().size() == 1; })) << "the same question as after a pick";
  EXPECT_TRUE(test::shows(test::newestDialog(), "Overwrite remote file?"));
  test::click(test::newestDialog(), "Cancel");
  ASSERT_TRUE(test::runUntil([&] { return !page.busy(); }));
  EXPECT_TRUE(picker_->answers.empty());
}

TEST_F(FilesPageTest, AfterAReconnectThePageIsOfflineForGood) {
  writeFile(work_ / "file", "x");
  FilesPage& page = openAtWork(servers->openssh.port());
  EXPECT_TRUE(page.uploadButton().is_sensitive());
  auto tab = book_.tabs().front();
  prompts_->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
  Task<void> reconnecting = book_.connect(tab);
  // The tab is online before the reconnect starts, so its status alone proves nothing; the
  // finished task shows that the new connection is the one being seen.
  ASSERT_TRUE(test::runUntil([&] { return reconnecting.ready() && tab->status == SessionStatus::online; }));
  settle();
  // The tab is online again, but the page stays tied to the connection it was opened on.
  EXPECT_FALSE(page.online());
  EXPECT_TRUE(test::shows(page, FilesPage::kOffline));
  EXPECT_FALSE(page.refreshButton().is_sensitive());
  EXPECT_FALSE(page.uploadButton().get_mapped());
  EXPECT_FALSE(page.entryRow("file")->is_sensitive());
  EXPECT_FALSE(page.parentRow()->is_sensitive());
  EXPECT_TRUE(test::shows(page, "file")) << "the listing stays";
}

// Dropbear's sftp-server, stopped, holds the download's first request: the
// transfer runs for as long as the test wants.
TEST_F(FilesPageTest, BackDuringATransferAsksAndTheRowCancelsWithoutAsking) {
  writeFile(work_ / "held.bin", randomBytes(64 * 1024, 9));
  FilesPage& page = openAtWork(servers->dropbear.port());
  const auto holdDownload = [&] {
    idle(page);
    // The call returns how many processes it signalled. Exactly one means that the page's own
    // sftp-server is stopped and no leftover from an earlier step is in play.
    ASSERT_EQ(servers->dropbear.signalProgram("sftp-server", SIGSTOP), 1);
    // Queued so that a save dialog opened by mistake would get an answer and create this file,
    // which the test later checks is absent.
    picker_->answers.push_back(local_.path() / "never");
    test::tap(*page.entryRow("held.bin"));
    ASSERT_TRUE(test::runUntil([&] { return page.busy(); }));
    settle();
    EXPECT_TRUE(test::shows(page, "Downloading held.bin"));
    EXPECT_TRUE(page.cancelTransferButton().get_mapped());
    EXPECT_EQ(page.cancelTransferButton().get_tooltip_text(), "Cancel transfer");
    EXPECT_FALSE(page.uploadButton().is_sensitive());
  };

  holdDownload();
  test::tap(*page.bar().backButton());
  ASSERT_TRUE(test::runUntil([] { return openDialogs().size() == 1; }));
  EXPECT_EQ(&navigator_->top(), &page) << "back does not leave during a transfer";
  Gtk::Window& question = test::newestDialog();
  EXPECT_TRUE(test::shows(question, "Cancel the transfer?"));
  EXPECT_TRUE(test::shows(question, "Downloading held.bin"));
  test::click(question, "Cancel transfer");
  // The stopped server cannot answer, so the page remains in the cancelling state until SIGCONT
  // lets the pending request finish.
  ASSERT_TRUE(test::runUntil([&] { return page.cancelling(); }));
  settle();
  EXPECT_EQ(&navigator_->top(), &page) << "the page stays until the transfer ended";
  servers->dropbear.signalProgram("sftp-server", SIGCONT);
  ASSERT_TRUE(waitForMessage(FilesPage::kCancelled));
  EXPECT_FALSE(page.busy());
  EXPECT_TRUE(leftInTemp().empty());

  messages_.show("before");
  holdDownload();
  test::tap(page.cancelTransferButton());
  ASSERT_TRUE(test::runUntil([&] { return page.cancelling(); }));
  settle();
  EXPECT_TRUE(openDialogs().empty()) << "the row's cancel does not ask";
  servers->dropbear.signalProgram("sftp-server", SIGCONT);
  ASSERT_TRUE(waitForMessage(FilesPage::kCancelled));
  EXPECT_FALSE(fs::exists(local_.path() / "never"));
  EXPECT_EQ(picker_->suggested.size(), 0u) << "no save dialog after a cancel";
  // Removes the answers that neither cancelled download used.
  picker_->answers.clear();

  // Closing the page cancels a running transfer; it is logged all the same.
  holdDownload();
  // The page may be gone after this, so the remaining checks use the log, the temporary folder and
  // the server, not the page.
  navigator_->pop();
  settle();
  servers->dropbear.signalProgram("sftp-server", SIGCONT);
  ASSERT_TRUE(test::runUntil([&] { return transferLog().size() == 3; }));
  EXPECT_EQ(transferLog(), (std::vector<Diagnostic>{Diagnostic::transferCancelled, Diagnostic::transferCancelled,
                                                    Diagnostic::transferCancelled}));
  ASSERT_TRUE(test::runUntil([&] { return leftInTemp().empty(); }));
  // Signal 0 delivers nothing and only counts the processes that could be signalled, so 0 means
  // that no sftp-server is left.
  EXPECT_TRUE(test::runUntil([] { return servers->dropbear.signalProgram("sftp-server", 0) == 0; }))
      << "the page's SFTP channel is closed with it";
  EXPECT_EQ(book_.tabs().front()->status, SessionStatus::online) << "the session goes on";
}

// A server without an SFTP subsystem refuses the page's channel. MaxSessions
// leaves room for the shell and one more session channel only, so a refused
// channel left open on either side would shut out the check at the end.
TEST_F(FilesPageTest, AServerWithoutSftpShowsTheErrorAndTheShellGoesOn) {
  // A server of its own, because the limits set here would break the tests that share the suite's
  // servers.
  test::OpenSshServer noSftp("ed25519", "MaxSessions 2", test::OpenSshServer::Sftp::none);
  // Counts the refusals in the server's log, where each one adds a line. The search goes on one
  // character after the last match, so it moves forward and ends.
  const auto refusals = [&] {
    const std::string log = noSftp.log();
    int n = 0;
    for (std::size_t at = log.find("subsystem not found"); at != std::string::npos;
         at = log.find("subsystem not found", at + 1)) {
      ++n;
    }
    return n;
  };
  auto tab = online(noSftp.port());
  // Waits for the shell's prompt, so that the shell is already part of the process counts taken as
  // the baseline.
  ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find('$') != std::string::npos; }));
  settle();
  const test::ProcessCounts before = test::processCounts();

  FilesPage& page = open(tab);
  EXPECT_TRUE(test::runUntil([&] { return refusals() == 1; })) << noSftp.log();
  EXPECT_TRUE(test::shows(page, FilesPage::kNoSftp));
  EXPECT_FALSE(page.uploadButton().get_mapped());
  EXPECT_EQ(page.parentRow(), nullptr);
  ASSERT_TRUE(page.refreshButton().is_sensitive());

  test::tap(page.refreshButton());
  // Waiting for a second refusal in the log proves that a new request reached the server; the
  // error text alone is there already from the first.
  ASSERT_TRUE(test::runUntil([&] { return refusals() == 2 && !page.loading(); })) << "Refresh asks the server again";
  settle();
  EXPECT_TRUE(test::shows(page, FilesPage::kNoSftp));
  EXPECT_TRUE(page.online());

  navigator_->pop();
  settle();
  tab->terminal.textInput("echo still-$((6*7))");
  tab->terminal.sendShortcut(term::Key::enter);
  // The typed command shows on the screen as well, but with the sum unsolved. Only the shell's
  // output has "still-42" at the start of a line, so a match means that the command ran.
  EXPECT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find("\nstill-42") != std::string::npos; }))
      << test::screenText(tab->terminal);
  Task<ExecResult> another = tab->client->exec("echo room", nullptr);
  const ExecResult result = test::await(another);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "room\n") << "a session channel is free: the refused ones were closed";
  EXPECT_EQ(tab->status, SessionStatus::online);
  // The baseline was taken with the session open and no page, which is the state here again, so a
  // higher count would mean that the page or the extra command left something behind.
  test::expectCountsBackTo(before);
}

}  // namespace
}  // namespace ostrel
