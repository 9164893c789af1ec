/*
 * Checks the preferences store that keeps its values in one JSON file, and replaceFile(), on real
 * files in a temporary folder. A service is built for a path, instance() reads the file and fails
 * if it cannot be read, and setString() reports through its task whether the value reached the
 * disk. The tests look at the file itself for permissions, write order, leftovers and what remains
 * after a failed or killed write.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/atomic_file.h"
#include "platform/linux/file_preferences.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::await;

class FilePreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ostrel-prefs.XXXXXX";
    root = mkdtemp(pattern);
    // Only root exists at this point, so the store has to create the folder in between.
    path = root / "com.veldrane.ostrel" / "preferences.json";
  }
  void TearDown() override { fs::remove_all(root); }

  std::string contents() const { return readWholeFile(path).value_or("<missing>"); }

  fs::path root;
  fs::path path;
};

TEST_F(FilePreferences, ValuesSurviveANewStartInAPrivateFile) {
  {
    // The inner scope ends this service before the second one opens the file, so the values read
    // later can come only from disk.
    FilePreferencesService service(path);
    auto store = await(service.instance());
    EXPECT_EQ(store->getString("workspace.v1"), std::nullopt);
    EXPECT_TRUE(await(store->setString("workspace.v1", R"({"hosts":[]})")));
    EXPECT_TRUE(await(store->setString("other", "ünï\n")));
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read and
  // write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  FilePreferencesService again(path);
  auto store = await(again.instance());
  EXPECT_EQ(store->getString("workspace.v1"), R"({"hosts":[]})");
  EXPECT_EQ(store->getString("other"), "ünï\n");
  EXPECT_EQ(fs::directory_iterator(path.parent_path())->path(), path) << "no temporary file is left behind";
}

TEST_F(FilePreferences, WritesLandInCallOrder) {
  FilePreferencesService service(path);
  auto store = await(service.instance());
  std::vector<Task<bool>> writes;
  // All 20 writes are started before the first is awaited, so their order is up to the store. The
  // last call, 19, has to be the one that stays.
  for (int i = 0; i < 20; ++i) writes.push_back(store->setString("k", std::to_string(i)));
  for (auto& write : writes) EXPECT_TRUE(await(write));
  EXPECT_EQ(contents(), R"({"k":"19"})");
}

TEST_F(FilePreferences, AnUnreadableFileFailsTheStoreAndStaysAsItWas) {
  fs::create_directories(path.parent_path());
  // Text that is not JSON, a list instead of an object, and a value that is not a string. Each
  // gets a new service, so no earlier result can be reused.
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
  // The folder now stands at the file's own path, and a file cannot be renamed onto a folder.
  fs::create_directory(path);
  EXPECT_FALSE(await(store->setString("k", "new")));
  EXPECT_TRUE(fs::is_directory(path));
  // The one entry left is that folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "the temporary file was removed";
}

TEST_F(FilePreferences, AProcessKilledMidWriteLeavesAWholeFile) {
  // Each version is large enough that a write takes many system calls.
  const std::string a(4 << 20, 'a'), b(3 << 20, 'b');
  // Puts a whole version in place first, so even a child killed before its first write leaves
  // something complete to read.
  replaceFile(path, a, 0600);
  for (int round = 0; round < 8; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop and so never runs the rest of the test; only the signal
      // ends it. The versions differ in length and letter, so a cut or mixed file equals neither.
      for (int i = 0;; ++i) replaceFile(path, i % 2 ? a : b, 0600);
    }
    // From 2 ms in the first round to 51 ms in the last, so that the kills fall at different
    // points of a write.
    usleep(static_cast<useconds_t>(2000 + round * 7000));
    kill(child, SIGKILL);
    // Waits until the child is gone, so nothing is still writing when the file is read.
    waitpid(child, nullptr, 0);
    const std::string now = contents();
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace ostrel
