// Local documents against real files in a private temporary folder. The file
// dialogs are the one thing replaced: a scripted picker answers them and
// records what each dialog was asked to show.
#include "core/documents/documents.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/models/format_error.h"
#include "tests/support/local_files.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_picker.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::ScriptedPicker;
using test::writeFile;

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "documents-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // What a save left in the folder besides the files the test made.
  std::vector<std::string> scratchLeft() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".ostrel-save-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  fs::path dir;
  std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
  Documents documents{picker};
};

TEST_F(DocumentsTest, PickGivesTheUsersFileAndReleaseNeverDeletesIt) {
  const fs::path file = dir / "notes.txt";
  writeFile(file, "mine");
  picker->answers = {file, std::nullopt};

  const auto picked = test::await(documents.pick());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->file, file);
  EXPECT_EQ(picked->name, "notes.txt");
  EXPECT_FALSE(picked->temporary);
  picked->release();
  EXPECT_EQ(readFile(file), "mine");

  EXPECT_FALSE(test::await(documents.pick()));
}

TEST_F(DocumentsTest, ReleaseDeletesOnlyATemporaryCopyAndToleratesItGone) {
  const PickedDocument copy{dir / "copy", "copy", true};
  writeFile(copy.file, "x");
  copy.release();
  EXPECT_FALSE(fs::exists(copy.file));
  copy.release();
}

TEST_F(DocumentsTest, ImportKeyReadsTextUpToOneMebibyte) {
  struct Case {
    const char* what;
    std::string content;
    const char* error;  // null: accepted as it stands
  };
  const std::vector<Case> cases = {
      {"exactly 1 MiB", std::string(1048576, 'k'), nullptr},
      {"one byte more", std::string(1048577, 'k'), "Key exceeds 1 MiB."},
      {"empty", "", nullptr},
      {"multi-byte text and NUL", std::string("k\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0z", 12), nullptr},
      {"overlong slash", "\xC0\xAF", "The key file is not UTF-8 text."},
      {"surrogate", "\xED\xA0\x80", "The key file is not UTF-8 text."},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "The key file is not UTF-8 text."},
      {"cut short", "ok\xE2\x82", "The key file is not UTF-8 text."},
      {"lone continuation", "\x80", "The key file is not UTF-8 text."},
      {"Latin-1", "caf\xE9", "The key file is not UTF-8 text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "key";
    writeFile(file, c.content);
    picker->answers = {file};
    Task<std::optional<Secret>> reading = documents.importKey();
    if (c.error) {
      try {
        test::await(reading);
        ADD_FAILURE() << "accepted";
      } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      const auto text = test::await(reading);
      ASSERT_TRUE(text);
      EXPECT_EQ(text->view(), c.content);
    }
  }
}

TEST_F(DocumentsTest, ImportKeyRefusesWhatIsNotAReadableFile) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  // A FIFO with no writer would block an open for reading: it must be refused, not waited on.
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    picker->answers = {dir / name};
    Task<std::optional<Secret>> reading = documents.importKey();
    try {
      test::await(reading);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "The key file could not be read.");
    }
  }
}

TEST_F(DocumentsTest, CancelledDialogsAreNotErrors) {
  writeFile(dir / "download", "data");
  picker->answers = {std::nullopt, std::nullopt};
  EXPECT_FALSE(test::await(documents.importKey()));
  EXPECT_FALSE(test::await(documents.exportFile(dir / "download", "report.pdf")));
  EXPECT_EQ(picker->suggested, std::vector<std::string>{"report.pdf"});
  EXPECT_TRUE(scratchLeft().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST_F(DocumentsTest, ExportReplacesAnExistingFileWhole) {
  writeFile(dir / "download", "new");
  writeFile(dir / "report.txt", "the old, longer content");
  picker->answers = {dir / "report.txt"};

  EXPECT_TRUE(test::await(documents.exportFile(dir / "download", "report.txt")));
  EXPECT_EQ(readFile(dir / "report.txt"), "new");
  EXPECT_EQ(readFile(dir / "download"), "new");
  EXPECT_EQ(picker->suggested, std::vector<std::string>{"report.txt"});
  EXPECT_TRUE(scratchLeft().empty());
}

TEST_F(DocumentsTest, ExportReplacesALinkWithoutWritingThroughIt) {
  writeFile(dir / "download", "new");
  writeFile(dir / "elsewhere", "keep");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  picker->answers = {dir / "link"};

  EXPECT_TRUE(test::await(documents.exportFile(dir / "download", "link")));
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(readFile(dir / "link"), "new");
  EXPECT_EQ(readFile(dir / "elsewhere"), "keep");
}

TEST_F(DocumentsTest, AFailedExportLeavesTheDestinationAndNoScratch) {
  writeFile(dir / "report.txt", "old");
  picker->answers = {dir / "report.txt"};
  Task<bool> saving = documents.exportFile(dir / "missing", "report.txt");
  EXPECT_THROW(test::await(saving), std::system_error);
  EXPECT_EQ(readFile(dir / "report.txt"), "old");
  EXPECT_TRUE(scratchLeft().empty());
}

TEST_F(DocumentsTest, SaveFailuresLeaveEverythingAsItWas) {
  writeFile(dir / "download", "new");
  fs::create_directory(dir / "folder");
  writeFile(dir / "folder" / "inside", "keep");
  // A directory can't be replaced by a file: the rename fails.
  EXPECT_THROW(Documents::saveDesktopDownload(dir / "download", dir / "folder"), std::system_error);
  EXPECT_EQ(readFile(dir / "folder" / "inside"), "keep");
  // No folder to make the scratch folder in.
  EXPECT_THROW(Documents::saveDesktopDownload(dir / "download", dir / "nowhere" / "file"), std::system_error);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(scratchLeft().empty());
}

TEST_F(DocumentsTest, AFullDiskDuringTheCopyLeavesTheOldFileUntouched) {
  writeFile(dir / "download", std::string(64 * 1024, 'n'));
  writeFile(dir / "report.txt", "old");
  // A file-size limit makes the copy's writes fail as a full disk does.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(Documents::saveDesktopDownload(dir / "download", dir / "report.txt"), std::system_error);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(readFile(dir / "report.txt"), "old");
  EXPECT_TRUE(scratchLeft().empty());
}

}  // namespace
}  // namespace ostrel
