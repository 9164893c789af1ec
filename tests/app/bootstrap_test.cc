// The start screens over the real stores: the preferences file on disk and
// the real keyring of a private D-Bus session (with-keyring), drawn on a
// private X server. A saved file that cannot be read is a file problem and
// is named as one; only a keyring failure sends the user to the keyring.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/bootstrap.h"
#include "app/ostrel_app.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "tests/support/gtk_support.h"
#include "tests/support/keyring_control.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class BootstrapTest : public test::GtkTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostrel-bootstrap.XXXXXX";
    root_ = ::mkdtemp(pattern);
    path_ = root_ / "com.veldrane.ostrel" / "preferences.json";
    fs::create_directories(path_.parent_path());
    services_.preferences = std::make_shared<FilePreferencesService>(path_);
    services_.secureStore = std::make_shared<KeyringStore>();
  }
  void TearDown() override {
    window_.remove();
    bootstrap_.reset();
    fs::remove_all(root_);
  }

  Bootstrap& start() {
    bootstrap_ = std::make_unique<Bootstrap>(services_);
    window_.add(*bootstrap_);
    window_.set_default_size(900, 600);
    window_.show_all();
    return *bootstrap_;
  }
  bool showing(const std::string& text) {
    return test::runUntil([&] { return test::shows(window_, text); });
  }
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      if (entry.path().filename() != ".preferences.json.lock") names.push_back(entry.path().filename());
    }
    return names;
  }

  fs::path root_, path_;
  Services services_;
  Gtk::Window window_;
  std::unique_ptr<Bootstrap> bootstrap_;
};

TEST_F(BootstrapTest, ADamagedSavedFileIsNamedAndMovedAsideWholeOnRequest) {
  const std::string fileMessage = "Ostrel could not read its saved data in " + path_.string() + ".";
  // Not JSON; a value of the wrong type; a workspace of the wrong shape.
  const std::string damaged[] = {
      R"({"workspace.v1":"{\"hosts\":[]}",)" + std::string("\0\xff", 2),
      R"({"workspace.v1":3})",
      R"({"workspace.v1":"{\"hosts\":[{\"id\":\"h\",\"address\":\"256.1.1.1\"}]}"})",
  };
  for (const std::string& bytes : damaged) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    services_.preferences = std::make_shared<FilePreferencesService>(path_);  // a new start
    Bootstrap& bootstrap = start();
    ASSERT_TRUE(showing(fileMessage)) << bytes << ::testing::PrintToString(test::shownTexts(window_));
    EXPECT_FALSE(test::shows(window_, Bootstrap::kKeyringMessage));

    // Retry loads again, and the file is still what it was.
    test::click(window_, "Retry");
    ASSERT_TRUE(showing(fileMessage));
    EXPECT_EQ(readWholeFile(path_), bytes) << "nothing was written or repaired";

    test::click(window_, "Move aside and start afresh");
    ASSERT_TRUE(test::runUntil([&] { return bootstrap.workspace() != nullptr; }));
    EXPECT_EQ(test::all<OstrelApp>(bootstrap).size(), 1u) << "the home screen follows";
    EXPECT_TRUE(bootstrap.workspace()->hosts.empty());
    const auto names = folderNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("preferences.json.damaged-")) << names[0];
    EXPECT_EQ(readWholeFile(path_.parent_path() / names[0]), bytes) << "moved whole";
    fs::remove(path_.parent_path() / names[0]);
    window_.remove();
    bootstrap_.reset();
  }
}

TEST_F(BootstrapTest, ALockedKeyringStillAsksForTheKeyring) {
  test::lockKeyring();
  start();
  EXPECT_TRUE(showing(Bootstrap::kKeyringMessage));
  EXPECT_EQ(test::buttonLabelled(window_, "Move aside and start afresh"), nullptr) << "the file is not the problem";
  test::unlockKeyring();
  test::click(window_, "Retry");
  EXPECT_TRUE(test::runUntil([&] { return bootstrap_->workspace() != nullptr; }));
}

}  // namespace
}  // namespace ostrel
