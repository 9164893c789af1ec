// Uploads and downloads against real servers: OpenSSH's sshd with
// internal-sftp and Dropbear running OpenSSH's sftp-server. Every file is
// compared byte for byte on both sides, and what the server's file system
// holds afterwards is checked directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/sftp/transfers.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::await;

// A path that can't be opened gives an empty string, the same result as an empty file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The same size and seed give the same bytes on each run, so a mismatch can be reproduced. Each
// draw is cut down to its low eight bits, so zero bytes and line ends turn up too.
std::string randomBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = char(rng());
  return bytes;
}

// Names in the folder but the hidden part and backup files a transfer makes.
std::vector<std::string> leftovers(const fs::path& folder) {
  // Looks only at the folder itself, not below it, and goes by the name's prefix.
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".ostrel-")) found.push_back(name);
  }
  return found;
}

// Both servers run for the whole suite, and both parameters share them.
struct Servers {
  test::OpenSshServer openssh;
  test::DropbearServer dropbear;
};
Servers* servers = nullptr;

// Returns only once the login is through, so the caller can open SFTP at once. Any host key is
// accepted, which spares the test a known_hosts record. The transport is local and ends here,
// while the client lives on.
std::shared_ptr<SshClient> connect(int port) {
  LibsshTransport transport;
  auto opening = transport.openSocket("127.0.0.1", port, std::chrono::seconds(10), CancellationToken());
  ClientConfig config;
  config.username = test::TestAccount::kName;
  config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
  config.password = [] { return readyTask(std::optional<Secret>(Secret(std::string(test::TestAccount::kPassword)))); };
  auto client = transport.createClient(await(opening), std::move(config));
  await(client->authenticated());
  return client;
}

// The parameter picks the server and also names the work folders, so the two variants never share
// files. Each test gets its own connection and SFTP channel.
class TransferTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { servers = new Servers; }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  void SetUp() override {
    home = test::TestAccount::ensure();
    work = home / (std::string("transfer-") + GetParam());
    test::shell("rm -rf '" + work.string() + "'");
    fs::create_directories(work);
    // The test process made the folder, but the server writes as the test account, which needs to
    // create and rename files in it. The colon after the name also sets the account's login group.
    test::shell(std::string("chown -R ") + test::TestAccount::kName + ": '" + work.string() + "'");
    local = fs::temp_directory_path() / (std::string("ostrel-transfer-") + GetParam());
    fs::remove_all(local);
    fs::create_directories(local);
    const int port = std::string(GetParam()) == "openssh" ? servers->openssh.port() : servers->dropbear.port();
    client = connect(port);
    auto opening = client->openSftp();
    sftp = await(opening);
  }
  void TearDown() override {
    // GoogleTest calls this even when SetUp threw, so either pointer may still be null. The
    // channel closes before the connection that carries it.
    if (sftp) sftp->close();
    if (client) client->close();
    test::shell("rm -rf '" + work.string() + "'");
    fs::remove_all(local);
  }

  // The servers run on this machine, so the path sent over SFTP is also the one the test opens
  // directly.
  std::string remote(const std::string& name) const { return (work / name).string(); }

  fs::path home;
  fs::path work;
  fs::path local;
  std::shared_ptr<SshClient> client;
  std::shared_ptr<SftpChannel> sftp;
};

TEST_P(TransferTest, EverySizeArrivesWholeBothWays) {
  // Around the request sizes (32 KiB plain, 255 KiB written, 256 KiB read)
  // and past one window.
  for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(32 * 1024 - 1), std::size_t(32 * 1024),
                                 std::size_t(261120), std::size_t(261121), std::size_t(256 * 1024),
                                 std::size_t(256 * 1024 + 1), std::size_t(9 * 1024 * 1024 + 7)}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size, unsigned(size));
    writeFile(local / "up", bytes);
    auto control = std::make_shared<TransferControl>();
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    // With replacing off, an existing destination raises FileConflict, so each pass has to remove
    // the remote file at its end.
    auto uploading = uploadFile(sftp, local / "up", remote("file"), control, false,
                                [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
    await(uploading);
    EXPECT_EQ(readFile(work / "file"), bytes);
    ASSERT_FALSE(reports.empty());
    // Progress starts at zero and ends at the full size; for the empty file both reports are (0,
    // 0).
    EXPECT_EQ(reports.front(), std::make_pair(uint64_t(0), uint64_t(size)));
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t(size), uint64_t(size)));

    auto downloading = downloadFile(sftp, remote("file"), local / "down", control, {});
    await(downloading);
    EXPECT_EQ(readFile(local / "down"), bytes);
    fs::remove(local / "down");
    fs::remove(work / "file");
  }
  EXPECT_TRUE(leftovers(work).empty());
}

TEST_P(TransferTest, ReplacingAFileKeepsNoPartOrBackup) {
  writeFile(work / "file", "old contents");
  test::shell(std::string("chown ") + test::TestAccount::kName + ": '" + (work / "file").string() + "'");
  writeFile(local / "up", "new contents, longer");
  auto control = std::make_shared<TransferControl>();
  // The refused attempt comes first, and the same control then serves the upload that replaces the
  // file. The check for leftovers therefore covers both.
  auto refused = uploadFile(sftp, local / "up", remote("file"), control, false, {});
  EXPECT_THROW(await(refused), FileConflict);
  auto uploading = uploadFile(sftp, local / "up", remote("file"), control, true, {});
  await(uploading);
  EXPECT_EQ(readFile(work / "file"), "new contents, longer");
  EXPECT_TRUE(leftovers(work).empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferTest, ::testing::Values("openssh", "dropbear"));

}  // namespace
}  // namespace ostrel
