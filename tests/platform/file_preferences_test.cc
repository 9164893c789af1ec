#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/linux/atomic_file.h"
#include "platform/linux/file_preferences.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::await;

// Sets (nullptr: unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FilePreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostrel-prefs.XXXXXX";
    root = mkdtemp(pattern);
    path = root / "com.veldrane.ostrel" / "preferences.json";
  }
  void TearDown() override { fs::remove_all(root); }

  std::string contents(const fs::path& file = {}) const {
    return readWholeFile(file.empty() ? path : file).value_or("<missing>");
  }
  // The names in the store's folder, but for the lock every copy shares.
  std::set<std::string> folderNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) names.insert(entry.path().filename());
    names.erase(".preferences.json.lock");
    return names;
  }
  static unsigned modeOf(const fs::path& folder) {
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  fs::path root;
  fs::path path;
};

TEST_F(FilePreferences, ValuesSurviveANewStartInAPrivateFile) {
  {
    FilePreferencesService service(path);
    auto store = await(service.instance());
    EXPECT_EQ(store->getString("workspace.v1"), std::nullopt);
    EXPECT_TRUE(await(store->setString("workspace.v1", R"({"hosts":[]})")));
    EXPECT_TRUE(await(store->setString("other", "ünï\n")));
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  FilePreferencesService again(path);
  auto store = await(again.instance());
  EXPECT_EQ(store->getString("workspace.v1"), R"({"hosts":[]})");
  EXPECT_EQ(store->getString("other"), "ünï\n");
  EXPECT_EQ(folderNames(), std::set<std::string>{"preferences.json"}) << "no temporary file is left behind";
}

TEST_F(FilePreferences, WritesLandInCallOrder) {
  FilePreferencesService service(path);
  auto store = await(service.instance());
  std::vector<Task<bool>> writes;
  for (int i = 0; i < 20; ++i) writes.push_back(store->setString("k", std::to_string(i)));
  for (auto& write : writes) EXPECT_TRUE(await(write));
  EXPECT_EQ(contents(), R"({"k":"19"})");
}

// Two stores on one file, as two running copies have: their writes overlap
// on workers, yet each changes the file as stored at that moment, and each
// store follows the other's writes.
TEST_F(FilePreferences, TwoStoresOnOneFileKeepEachOthersValuesAndFollowThem) {
  FilePreferencesService first(path), second(path);
  auto a = await(first.instance());
  auto b = await(second.instance());
  int heard = 0;
  auto listening = a->listen([&] { ++heard; });
  std::vector<Task<bool>> writes;
  for (int i = 0; i < 30; ++i) {
    writes.push_back(a->setString("a" + std::to_string(i), "x"));
    writes.push_back(b->setString("b" + std::to_string(i), "y"));
  }
  for (auto& write : writes) EXPECT_TRUE(await(write));
  const auto stored = nlohmann::json::parse(contents());
  EXPECT_EQ(stored.size(), 60u) << "no write undid another: " << stored.dump();
  ASSERT_TRUE(test::runUntil([&] { return a->getString("b29") == "y"; })) << "the first store follows the second";
  EXPECT_GT(heard, 0);
  EXPECT_EQ(a->getString("a0"), "x");
}

TEST_F(FilePreferences, MovingAsideKeepsEveryDamagedFileWholeAndStartsEmpty) {
  fs::create_directories(path.parent_path());
  const std::string damaged[] = {"{not json", R"({"k":1})"};
  for (const std::string& bytes : damaged) {
    std::ofstream(path) << bytes;
    FilePreferencesService service(path);
    auto opening = service.instance();
    test::runUntil([&] { return opening.ready(); });
    try {
      opening.get();
      ADD_FAILURE() << "opened " << bytes;
    } catch (const PreferencesUnreadable& error) {
      EXPECT_EQ(error.location(), path.string());
    }
    await(service.moveAside());
    EXPECT_EQ(await(service.instance())->getString("k"), std::nullopt) << "starts empty";
  }
  // Both moved files are there, whole, even when both moves fell in the
  // same second.
  std::set<std::string> aside;
  for (const auto& name : folderNames()) {
    ASSERT_TRUE(name.starts_with("preferences.json.damaged-")) << name;
    aside.insert(contents(path.parent_path() / name));
  }
  EXPECT_EQ(aside, (std::set<std::string>{"{not json", R"({"k":1})"}));
}

TEST_F(FilePreferences, AnUnreadableFileFailsTheStoreAndStaysAsItWas) {
  fs::create_directories(path.parent_path());
  for (const char* bad : {"{not json", R"(["a"])", R"({"k":1})"}) {
    std::ofstream(path) << bad;
    FilePreferencesService service(path);
    auto opening = service.instance();
    test::runUntil([&] { return opening.ready(); });
    EXPECT_TRUE(opening.failed()) << bad;
    EXPECT_EQ(contents(), bad);
  }
}

TEST_F(FilePreferences, AFailedWriteReportsNotSavedAndLeavesNoTemporaryFile) {
  FilePreferencesService service(path);
  auto store = await(service.instance());
  ASSERT_TRUE(await(store->setString("k", "old")));
  // A folder where the temporary file should go makes the write fail even
  // for root, who ignores permissions.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_FALSE(await(store->setString("k", "new")));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(folderNames(), std::set<std::string>{"preferences.json"}) << "the temporary file was removed";
}

TEST_F(FilePreferences, AProcessKilledMidWriteLeavesAWholeFile) {
  // Each version is large enough that a write takes many system calls.
  const std::string a(4 << 20, 'a'), b(3 << 20, 'b');
  replaceFile(path, a, 0600);
  for (int round = 0; round < 8; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) replaceFile(path, i % 2 ? a : b, 0600);
    }
    usleep(static_cast<useconds_t>(2000 + round * 7000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string now = contents();
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  // What the killed writers left behind (and a planted leftover, so the case
  // never depends on where a kill landed) goes when the store opens; names
  // that are not the writer's own stay.
  replaceFile(path, R"({"k":"v"})", 0600);
  for (const char* other :
       {".preferences.json.bak", ".preferences.json.Ab12C", ".settings.json.Ab12Cd", "preferences.json.Ab12Cd"}) {
    std::ofstream(path.parent_path() / other) << "x";
  }
  std::ofstream(path.parent_path() / ".preferences.json.Zz09aB") << "stale";
  FilePreferencesService service(path);
  await(service.instance());
  EXPECT_EQ(folderNames(),
            (std::set<std::string>{"preferences.json", ".preferences.json.bak", ".preferences.json.Ab12C",
                                   ".settings.json.Ab12Cd", "preferences.json.Ab12Cd"}));
}

TEST_F(FilePreferences, MissingFoldersAboveTheStoreAreCreated) {
  // An account without ~/.config, or XDG_CONFIG_HOME naming a folder that
  // is not there yet.
  struct Case {
    const char* home;
    const char* config;
  };
  for (const Case c : {Case{"home", nullptr}, Case{"home", "not/yet/config"}}) {
    fs::remove_all(root / "home");
    fs::remove_all(root / "not");
    fs::create_directory(root / c.home);
    ScopedEnv home("HOME", (root / c.home).c_str());
    ScopedEnv config("XDG_CONFIG_HOME", c.config ? (root / c.config).c_str() : nullptr);
    const fs::path expected =
        root / (c.config ? c.config : "home/.config") / "com.veldrane.ostrel" / "preferences.json";
    ASSERT_EQ(FilePreferencesService::defaultPath(), expected);
    {
      FilePreferencesService service;
      auto store = await(service.instance());
      EXPECT_TRUE(await(store->setString("k", "v"))) << expected;
    }
    FilePreferencesService again;
    EXPECT_EQ(await(again.instance())->getString("k"), "v") << expected;
    EXPECT_EQ(modeOf(expected.parent_path()), 0700u);
  }
}

TEST_F(FilePreferences, AnOwnedFolderIsTightenedButNotAForeignOneNorALinkedOne) {
  const fs::path folder = path.parent_path();
  const fs::path elsewhere = root / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path checked;
    unsigned expected;
  };
  const Case cases[] = {
      {"ours", [&] { fs::create_directory(folder); }, folder, 0700},
      {"another user's",
       [&] {
         fs::create_directory(folder);
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
       },
       folder, 0755},
      {"a link to ours",
       [&] {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, folder);
       },
       elsewhere, 0755},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    c.make();
    ASSERT_EQ(chmod(c.checked.c_str(), 0755), 0);
    FilePreferencesService service(path);
    await(service.instance());
    EXPECT_EQ(modeOf(c.checked), c.expected) << c.what << " after opening";
    EXPECT_TRUE(await(await(service.instance())->setString("k", "v"))) << c.what;
    EXPECT_EQ(modeOf(c.checked), c.expected) << c.what << " after writing";
  }
}

}  // namespace
}  // namespace ostrel
