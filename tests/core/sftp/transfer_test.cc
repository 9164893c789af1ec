// Uploads and downloads against real servers: OpenSSH's sshd with
// internal-sftp and Dropbear running OpenSSH's sftp-server. Every file is
// compared byte for byte (or by SHA-256, for the large one) on both sides,
// and what the server's file system holds afterwards is checked directly.
//
// Nothing here depends on timing: cancels, concurrent changes and killed
// servers happen inside the progress callback, at a chosen chunk, with a
// small explicit window so that most of the file is still to come. What
// real servers cannot be made to do (no posix-rename, a refused rename, no
// size attribute) runs against the scripted SFTP server, which works on the
// real local file system and logs every request.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "core/sftp/transfers.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fake_ssh_server.h"
#include "tests/support/local_files.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/test_account_client.h"

namespace ostrel {
namespace {

using test::readFile;
using test::writeFile;

namespace fs = std::filesystem;
using test::await;

// Opens in append mode, so the bytes already there stay and the file only grows. The stream is
// closed when the function returns, so a callback that calls this has the change in the file
// before the transfer goes on.
void appendFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The same size and seed give the same bytes on every run, since the output of std::mt19937 is
// fixed by the standard. Tests that must tell two contents apart pass different seeds.
std::string randomBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = char(rng());
  return bytes;
}

// Equal bytes, or where the first difference is (a mismatch of a megabyte
// of random bytes printed whole says nothing).
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // The scan stops at the end of the shorter string, so a cut-off file is reported at its own
  // length: "abc" against "abcd" gives offset 3.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at offset " << at;
}

// Names in the folder that are the hidden part and backup files a transfer makes.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  // Looks at the folder itself, not below it, and in no fixed order. Callers that look at a name
  // check the count first. The iterator throws if the folder does not exist.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".ostrel-")) found.push_back(name);
  }
  return found;
}

// How a transfer ended, as one word or the size error's message.
std::string outcome(const Task<void>& task) {
  // The first handler that fits is taken, so the one for std::exception has to stay last; further
  // up it would swallow the specific types. What it catches keeps its text behind "error: ", which
  // is how a missing local source shows up in the conflict table.
  try {
    await(task);
    return "done";
  } catch (const TransferCancelled&) {
    return "cancelled";
  } catch (const FileConflict&) {
    return "conflict";
  } catch (const FileSystemError& e) {
    // A size error must carry no path. The check sits here so that each test that ends in such an
    // error makes it too.
    EXPECT_TRUE(e.path().empty());
    return e.what();
  } catch (const SftpError& e) {
    return "sftp error " + std::to_string(int(e.code()));
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// SHA-256 of a file, read in pieces.
std::string sha256Of(const fs::path& path) {
  // The deleter frees the context on every way out, including a failed read that throws.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr), 1);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The last piece is usually short, which makes read() fail, so gcount() has to keep the loop
  // alive for it. A file of 2.5 MiB gives two full pieces, one of 512 KiB, and then a read of
  // nothing that ends the loop. A file that cannot be opened counts as empty and gives the digest
  // of no bytes.
  while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), buffer.data(), std::size_t(in.gcount())), 1);
  }
  unsigned char digest[32];
  unsigned int length = 0;
  EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), digest, &length), 1);
  // The result is the 32 raw bytes, not hex: fit for comparing with another result of this
  // function, not for printing.
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Writes size pseudo-random bytes in pieces; returns their SHA-256.
std::string writeLargeFile(const fs::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
  // The generator must not start at zero, because shifts and xors of zero stay zero. The state
  // runs on from block to block, so the blocks differ and a piece that lands at the wrong offset
  // changes the digest.
  uint64_t state = 0x9E3779B97F4A7C15u;
  // The counter moves on by a whole block of 1 MiB even when the last write is shorter; the min()
  // below trims that write. For 2.5 MiB the writes are 1 MiB, 1 MiB and 512 KiB.
  for (uint64_t written = 0; written < size; written += block.size() * sizeof(uint64_t)) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              std::streamsize(std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t))));
  }
  // Closing flushes what the stream still holds. Without it the digest below could be taken of a
  // file that lacks its end.
  out.close();
  return sha256Of(path);
}

// Small requests, few at a time: a callback at the first chunk comes while
// most of the file is still unread.
constexpr TransferWindow kNarrow{32 * 1024, 32 * 1024, 2};
// With the 32 KiB requests of kNarrow this is 32 chunks, so a callback that acts at the first one
// has about 31 still ahead of it.
constexpr std::size_t kFileSize = 1024 * 1024;

// A folder under the test account's home, as the servers see it, and a
// local one for the other side.
struct Folders {
  // The name picks both folders, so two objects with the same name must not live at the same time:
  // each would delete the other's files. Starting with reset() also clears what an aborted run
  // left behind.
  explicit Folders(const std::string& name) {
    work = test::TestAccount::ensure() / ("transfer-" + name);
    local = fs::temp_directory_path() / ("ostrel-transfer-" + name);
    reset();
  }
  ~Folders() {
    // The path goes to the shell in single quotes, so a name must not contain one.
    test::shell("rm -rf '" + work.string() + "'");
    fs::remove_all(local);
  }
  // Leaves both folders present and empty. It can be called between the cases of one test while
  // the connection stays open, since the paths do not change. The work folder is created by the
  // test process, so it has to be handed to the test account before the server can create files in
  // it.
  void reset() {
    test::shell("rm -rf '" + work.string() + "'");
    fs::create_directories(work);
    own(work);
    fs::remove_all(local);
    fs::create_directories(local);
  }
  // Server-side files belong to the test account, as an upload's would.
  static void own(const fs::path& path) {
    // The colon with nothing after it makes chown set the group as well, to the login group of the
    // account.
    test::shell(std::string("chown -R ") + test::TestAccount::kName + ": '" + path.string() + "'");
  }
  // Writes straight to the file system, not over SFTP, so a test can set up the server's side
  // without relying on the code it tests. The file changes owner afterwards, as the test process
  // created it.
  void putRemote(const std::string& name, const std::string& bytes) const {
    writeFile(work / name, bytes);
    own(work / name);
  }
  // The servers run on this machine, so the absolute path sent over SFTP is the same one the test
  // opens directly.
  std::string remote(const std::string& name) const { return (work / name).string(); }

  fs::path work;
  fs::path local;
};

// One server of each kind, started when the object is made and stopped with it. The parameterized
// tests share the pair; the test that kills its server starts its own.
struct Servers {
  test::OpenSshServer openssh;
  test::DropbearServer dropbear;
};
// A pointer, so that the servers start in SetUpTestSuite and not during static initialization, and
// stop at a known point. It is valid only between those two calls.
Servers* servers = nullptr;

// Public: the case tables below drive a fixture from free functions.
class TransferTest : public ::testing::TestWithParam<const char*> {
 public:
  static void SetUpTestSuite() { servers = new Servers; }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  // Each test gets its own connection, channel and empty folders; only the servers are shared. The
  // parameter serves twice, as the name of the folders and as the choice of server, where whatever
  // is not "openssh" means Dropbear.
  void SetUp() override {
    folders = std::make_unique<Folders>(GetParam());
    const int port = std::string(GetParam()) == "openssh" ? servers->openssh.port() : servers->dropbear.port();
    client = test::connectTestAccount(port);
    auto opening = client->openSftp();
    sftp = await(opening);
  }
  // Runs even when SetUp failed halfway, hence the null checks. The channel closes before the
  // client that opened it. The last line resets the unique_ptr, not the folders' contents: it
  // destroys the Folders object, whose destructor deletes both directories.
  void TearDown() override {
    if (sftp) sftp->close();
    if (client) client->close();
    folders.reset();
  }

  std::string remote(const std::string& name) const { return folders->remote(name); }
  const fs::path& work() const { return folders->work; }
  const fs::path& local() const { return folders->local; }

  std::unique_ptr<Folders> folders;
  std::shared_ptr<SshClient> client;
  std::shared_ptr<SftpChannel> sftp;
};

TEST_P(TransferTest, EverySizeArrivesWholeBothWays) {
  // Around the request sizes (32 KiB plain, 255 KiB written, 256 KiB read)
  // and past one window.
  for (const std::size_t size :
       {std::size_t(0), std::size_t(1), std::size_t(32 * 1024 - 1), std::size_t(32 * 1024), std::size_t(261120),
        std::size_t(261121), std::size_t(256 * 1024), std::size_t(256 * 1024 + 1), std::size_t(9 * 1024 * 1024 + 7)}) {
    SCOPED_TRACE(size);
    // Seeding with the size gives each round its own contents, so bytes left from an earlier round
    // cannot pass for the right ones.
    const std::string bytes = randomBytes(size, unsigned(size));
    writeFile(local() / "up", bytes);
    auto control = std::make_shared<TransferControl>();
    // The callbacks hold this by reference, so it has to outlive both tasks. It is cleared only
    // after the upload has been awaited, when no more reports can be added for it.
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    auto uploading = uploadFile(sftp, local() / "up", remote("file"), control, false,
                                [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
    await(uploading);
    EXPECT_TRUE(sameBytes(readFile(work() / "file"), bytes));
    ASSERT_FALSE(reports.empty());
    // A transfer reports once before any data, with the full size as total, and ends with done
    // equal to total. For 32768 bytes that is (0, 32768) first and (32768, 32768) last; for an
    // empty file the two are the same report.
    EXPECT_EQ(reports.front(), std::make_pair(uint64_t(0), uint64_t(size)));
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t(size), uint64_t(size)));
    if (size == 0) {
      EXPECT_EQ(reports.size(), 1u) << "an empty file reports (0, 0) once";
    }

    reports.clear();
    auto downloading = downloadFile(sftp, remote("file"), local() / "down", control,
                                    [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
    await(downloading);
    EXPECT_TRUE(sameBytes(readFile(local() / "down"), bytes));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(uint64_t(0), uint64_t(size)));
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t(size), uint64_t(size)));
    // Both results must go before the next size: the upload runs with overwrite false and a
    // download refuses an existing local file, so either would end in a conflict.
    fs::remove(local() / "down");
    fs::remove(work() / "file");
  }
  EXPECT_TRUE(leftovers(work()).empty());
}

TEST_P(TransferTest, ReplacingAFileKeepsNoPartOrBackup) {
  folders->putRemote("file", "old contents");
  writeFile(local() / "up", "new contents, longer");
  auto control = std::make_shared<TransferControl>();
  // The last argument is an empty progress callback, so this also covers a transfer that nobody
  // watches.
  auto uploading = uploadFile(sftp, local() / "up", remote("file"), control, true, {});
  await(uploading);
  EXPECT_EQ(readFile(work() / "file"), "new contents, longer");
  EXPECT_TRUE(leftovers(work()).empty());
}

// Destinations a transfer must not touch: it fails before opening anything
// and leaves both sides as they were.
TEST_P(TransferTest, ConflictsChangeNothing) {
  // One row of the table: prepare sets up the obstacle, run starts the transfer, expected is the
  // text from outcome(), and check looks at what must have survived.
  struct Case {
    const char* name;
    std::function<void(Folders&)> prepare;
    std::function<Task<void>(TransferTest&, std::shared_ptr<TransferControl>)> run;
    std::string expected;
    std::function<void(Folders&)> check;
  };
  // A factory: upload(true) returns the function that a row stores as run. The download below has
  // no overwrite choice and is such a function itself.
  const auto upload = [](bool overwrite) {
    return [overwrite](TransferTest& t, std::shared_ptr<TransferControl> control) {
      return uploadFile(t.sftp, t.local() / "up", t.remote("dest"), std::move(control), overwrite, {});
    };
  };
  const auto download = [](TransferTest& t, std::shared_ptr<TransferControl> control) {
    return downloadFile(t.sftp, t.remote("dest"), t.local() / "down", std::move(control), {});
  };
  const std::vector<Case> cases = {
      {"overwrite false over a regular file", [](Folders& f) { f.putRemote("dest", "theirs"); }, upload(false),
       "conflict", [](Folders& f) { EXPECT_EQ(readFile(f.work / "dest"), "theirs"); }},
      {"overwrite true onto a directory", [](Folders& f) { fs::create_directory(f.work / "dest"); }, upload(true),
       "conflict", [](Folders& f) { EXPECT_TRUE(fs::is_empty(f.work / "dest")); }},
      {"overwrite true onto a link to a regular file",
       [](Folders& f) {
         // The link and its target lie in the same folder, and the link is relative. An upload
         // that followed it would see a regular file it may replace; the conflict shows that the
         // link itself is what counts. The check covers both, the link still being a link and the
         // target still holding its old bytes.
         f.putRemote("target", "theirs");
         fs::create_symlink("target", f.work / "dest");
       },
       upload(true), "conflict",
       [](Folders& f) {
         EXPECT_TRUE(fs::is_symlink(f.work / "dest"));
         EXPECT_EQ(readFile(f.work / "target"), "theirs");
       }},
      {"overwrite true onto a dangling link", [](Folders& f) { fs::create_symlink("nowhere", f.work / "dest"); },
       upload(true), "conflict", [](Folders& f) { EXPECT_FALSE(fs::exists(f.work / "nowhere")); }},
      {"a local file that does not exist", [](Folders& f) { fs::remove(f.local / "up"); }, upload(false),
       "error: open the file: No such file or directory",
       [](Folders& f) { EXPECT_FALSE(fs::exists(f.work / "dest")); }},
      {"a download onto an existing local file",
       [](Folders& f) {
         f.putRemote("dest", "remote");
         writeFile(f.local / "down", "mine");
       },
       download, "conflict", [](Folders& f) { EXPECT_EQ(readFile(f.local / "down"), "mine"); }},
      {"a download onto a dangling local link",
       [](Folders& f) {
         f.putRemote("dest", "remote");
         // Opening through this link would create "nowhere", and a plain existence check that
         // follows links would find nothing in the way. So the check looks for the link's target,
         // not for the link.
         fs::create_symlink("nowhere", f.local / "down");
       },
       download, "conflict", [](Folders& f) { EXPECT_FALSE(fs::exists(f.local / "nowhere")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folders->reset();
    // Has to come before prepare, because the row about a missing local file removes it again.
    writeFile(local() / "up", "ours");
    c.prepare(*folders);
    EXPECT_EQ(outcome(c.run(*this, std::make_shared<TransferControl>())), c.expected);
    c.check(*folders);
    EXPECT_TRUE(leftovers(work()).empty());
  }
}

enum class Kind { newUpload, replacingUpload, download };

const char* kindName(Kind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when Kind gets a new value.
  switch (kind) {
    case Kind::newUpload: return "new upload";
    case Kind::replacingUpload: return "replacing upload";
    case Kind::download: return "download";
  }
  return "";
}

// One transfer of kind between "dest" on the server and local "up"/"down",
// with the callback called at every progress report.
Task<void> transfer(TransferTest& t, Kind kind, std::shared_ptr<TransferControl> control, TransferProgress progress,
                    std::optional<TransferWindow> window = kNarrow) {
  // Only the replacing upload passes overwrite as true. A new upload needs "dest" to be absent and
  // a download needs "down" to be absent, which Sources::prepare sees to.
  if (kind == Kind::download) {
    return downloadFile(t.sftp, t.remote("dest"), t.local() / "down", std::move(control), std::move(progress), window);
  }
  return uploadFile(t.sftp, t.local() / "up", t.remote("dest"), std::move(control), kind == Kind::replacingUpload,
                    std::move(progress), window);
}

// The files before a transfer of kind: the source is a 1 MiB file, and a
// replacing upload finds an older file in its way.
struct Sources {
  // The two differ in seed and in length, 1 MiB against 512 KiB, so a destination that was
  // replaced, even in part, cannot be taken for the old one.
  std::string ours = randomBytes(kFileSize, 1);
  std::string theirs = randomBytes(kFileSize / 2, 2);

  // Starts from empty folders, so the kinds can follow each other in one test. "up" is written for
  // a download too, where it plays no part.
  void prepare(Folders& f, Kind kind) const {
    f.reset();
    writeFile(f.local / "up", ours);
    if (kind == Kind::replacingUpload) f.putRemote("dest", theirs);
    if (kind == Kind::download) f.putRemote("dest", ours);
  }
  // Nothing of the transfer is left: the destination as it was, no part or
  // backup file, no local file of a download.
  void expectUntouched(const Folders& f, Kind kind) const {
    // symlink_status does not follow links, so even a dangling link under the name would count as
    // something left behind.
    if (kind == Kind::newUpload) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(f.work / "dest")));
    }
    if (kind == Kind::replacingUpload) {
      EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), theirs));
    }
    if (kind == Kind::download) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(f.local / "down")));
      EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), ours));
    }
    EXPECT_TRUE(leftovers(f.work).empty());
  }
};

TEST_P(TransferTest, CancelAtEveryCheckpointLeavesNothing) {
  enum class When { beforeStart, inDataPhase, afterLastChunk };
  const Sources sources;
  for (const Kind kind : {Kind::newUpload, Kind::replacingUpload, Kind::download}) {
    for (const When when : {When::beforeStart, When::inDataPhase, When::afterLastChunk}) {
      SCOPED_TRACE(std::string(kindName(kind)) + ", cancelled " +
                   (when == When::beforeStart   ? "before it starts"
                    : when == When::inDataPhase ? "after the first chunk"
                                                : "after the last chunk"));
      sources.prepare(*folders, kind);
      auto control = std::make_shared<TransferControl>();
      // Set before the transfer is created, so the transfer finds the flag already raised and no
      // report is needed to trigger it.
      control->cancelled = when == When::beforeStart;
      uint64_t furthest = 0;
      auto running = transfer(*this, kind, control, [&](uint64_t done, uint64_t total) {
        // Keeps the highest count reported, which later proves that the cancel fell into the
        // intended phase.
        furthest = std::max(furthest, done);
        if (when == When::inDataPhase && done > 0) control->cancelled = true;
        if (when == When::afterLastChunk && done == total) control->cancelled = true;
      });
      EXPECT_EQ(outcome(running), "cancelled");
      if (when == When::inDataPhase) {
        // The flag goes up at the first chunk, for example at 32768 of 1048576 bytes. Reaching the
        // full size would mean that the flag was not looked at while data moved.
        EXPECT_LT(furthest, kFileSize);
      }
      if (when == When::afterLastChunk) {
        // All bytes have been moved here and the outcome is still a cancel, so the flag must be
        // looked at once more between the last chunk and the end of the transfer.
        EXPECT_EQ(furthest, kFileSize);
      }
      sources.expectUntouched(*folders, kind);
    }
  }
}

// Another party changes a side while the data moves (at the first chunk).
TEST_P(TransferTest, ChangesDuringATransferFailItAndItCleansUp) {
  const Sources sources;
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(Folders&)> change;
    std::string expected;
    std::function<void(Folders&)> check;  // besides: no part, backup or local file left
  };
  // As long as the old file but with other bytes, so a comparison of sizes alone would miss the
  // rewrite.
  const std::string other = randomBytes(kFileSize / 2, 3);
  // The rows that shrink a file cut it to 100000 bytes. That is past the third 32 KiB chunk
  // (98304) and far below 1 MiB, so the transfer has started on good data and runs out of file
  // later.
  const std::vector<Case> cases = {
      {"another client appends to the destination", Kind::replacingUpload,
       [&](Folders& f) { appendFile(f.work / "dest", "more"); }, "conflict",
       [&](Folders& f) { EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), sources.theirs + "more")); }},
      {"another client rewrites it at the same size", Kind::replacingUpload,
       [&](Folders& f) {
         writeFile(f.work / "dest", other);
         // The rewrite may fall in the same second as the first write, and SFTP version 3 gives
         // modification times in whole seconds. With the size equal too, nothing would then show
         // the change, so the time is set to one that surely differs.
         const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(::utimes((f.work / "dest").c_str(), times), 0);
       },
       "conflict", [&](Folders& f) { EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), other)); }},
      {"another client removes it", Kind::replacingUpload, [](Folders& f) { fs::remove(f.work / "dest"); }, "conflict",
       [](Folders& f) { EXPECT_FALSE(fs::exists(f.work / "dest")); }},
      {"a directory takes its place", Kind::replacingUpload,
       [](Folders& f) {
         fs::remove(f.work / "dest");
         fs::create_directory(f.work / "dest");
       },
       "conflict", [](Folders& f) { EXPECT_TRUE(fs::is_directory(f.work / "dest")); }},
      {"the local file grows", Kind::newUpload, [](Folders& f) { appendFile(f.local / "up", "x"); },
       "Source size changed.", [](Folders& f) { EXPECT_FALSE(fs::exists(f.work / "dest")); }},
      {"the local file shrinks", Kind::newUpload, [](Folders& f) { fs::resize_file(f.local / "up", 100000); },
       "Source size changed.", [](Folders& f) { EXPECT_FALSE(fs::exists(f.work / "dest")); }},
      {"the local file grows under a replacing upload", Kind::replacingUpload,
       [](Folders& f) { appendFile(f.local / "up", "x"); }, "Source size changed.",
       [&](Folders& f) { EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), sources.theirs)); }},
      {"the local file shrinks under a replacing upload", Kind::replacingUpload,
       [](Folders& f) { fs::resize_file(f.local / "up", 100000); }, "Source size changed.",
       [&](Folders& f) { EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), sources.theirs)); }},
      {"the remote file is truncated", Kind::download, [](Folders& f) { fs::resize_file(f.work / "dest", 100000); },
       "Remote size changed.", [](Folders&) {}},
      {"the remote file grows", Kind::download, [](Folders& f) { appendFile(f.work / "dest", "x"); },
       "Remote size changed.", [](Folders&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sources.prepare(*folders, c.kind);
    bool changed = false;
    auto running = transfer(*this, c.kind, std::make_shared<TransferControl>(), [&](uint64_t done, uint64_t) {
      // The report before any data has done at 0 and is skipped. exchange() returns the old value
      // and sets the flag, so the change happens at the first chunk and not again at the later
      // ones.
      if (done > 0 && !std::exchange(changed, true)) c.change(*folders);
    });
    EXPECT_EQ(outcome(running), c.expected);
    // Without this a transfer that failed before its first chunk could pass some rows without the
    // change having been made.
    EXPECT_TRUE(changed);
    c.check(*folders);
    EXPECT_TRUE(leftovers(work()).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(local() / "down")));
  }
}

// These strings reach SetUp through GetParam(), where they select the server and name the folders,
// so they must be fit for a path.
INSTANTIATE_TEST_SUITE_P(Servers, TransferTest, ::testing::Values("openssh", "dropbear"));

// A server killed (its whole process tree) in the middle of the data. A
// killed server removes nothing: a new upload leaves the prefix it had
// written under the destination's name, a replacing one its part file
// beside the untouched destination. Our side leaves no local file.
TEST(TransferKilledServer, WhatRemainsOnEachSide) {
  // These transfers pass no window and so use the default one, not kNarrow. With 8 MiB there is
  // more left to send after the first chunk than with the 1 MiB of the other tests.
  const std::string ours = randomBytes(8 * kFileSize, 4);
  const std::string theirs = "the file that was there";
  for (const char* kind : {"openssh", "dropbear"}) {
    for (const Kind transferKind : {Kind::newUpload, Kind::replacingUpload, Kind::download}) {
      SCOPED_TRACE(std::string(kind) + ", " + kindName(transferKind));
      std::unique_ptr<test::SshServer> server;
      if (std::string(kind) == "openssh") {
        // A fresh server for every round, since the round ends with it dead. The shared pair must
        // not be used here.
        server = std::make_unique<test::OpenSshServer>();
      } else {
        server = std::make_unique<test::DropbearServer>();
      }
      // Made and destroyed within the round, so the three kinds can use the same name one after
      // another and each starts with empty folders.
      Folders f(std::string("killed-") + kind);
      writeFile(f.local / "up", ours);
      if (transferKind == Kind::replacingUpload) f.putRemote("dest", theirs);
      if (transferKind == Kind::download) f.putRemote("dest", ours);
      auto client = test::connectTestAccount(server->port());
      auto opening = client->openSftp();
      auto sftp = await(opening);
      auto control = std::make_shared<TransferControl>();
      bool killed = false;
      const auto progress = [&](uint64_t done, uint64_t) {
        // Called from inside the transfer, after some data has gone through and before the rest.
        // The flag keeps later reports from signalling processes that are already dead.
        if (done > 0 && !std::exchange(killed, true)) server->signalAll(SIGKILL);
      };
      Task<void> running = transferKind == Kind::download
                               ? downloadFile(sftp, f.remote("dest"), f.local / "down", control, progress)
                               : uploadFile(sftp, f.local / "up", f.remote("dest"), control,
                                            transferKind == Kind::replacingUpload, progress);
      const std::string result = outcome(running);
      EXPECT_TRUE(killed);
      // Only success is ruled out. How a lost connection is worded is left open, as it may differ
      // with the moment at which it is noticed.
      EXPECT_NE(result, "done");
      EXPECT_FALSE(fs::exists(fs::symlink_status(f.local / "down")));
      const std::vector<std::string> left = leftovers(f.work);
      if (transferKind == Kind::newUpload) {
        const std::string written = readFile(f.work / "dest");
        // How much reached the disk depends on when the kill landed, so no exact size is expected:
        // shorter than the source, and equal to it as far as it goes.
        EXPECT_LT(written.size(), ours.size());
        EXPECT_TRUE(sameBytes(written, ours.substr(0, written.size()))) << "what remains is a prefix of the source";
        EXPECT_TRUE(left.empty());
      } else if (transferKind == Kind::replacingUpload) {
        EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), theirs));
        // An assertion that stops the test, because the next line reads left[0].
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].ends_with(".part"));
      } else {
        EXPECT_TRUE(sameBytes(readFile(f.work / "dest"), ours));
        EXPECT_TRUE(left.empty());
      }
      sftp->close();
      client->close();
    }
  }
}

// One large file each way with the window the server's limits give, checked
// by SHA-256 on every side without holding it in memory.
TEST(LargeTransfer, ThreeHundredMebibytesEachWay) {
  test::OpenSshServer server;
  Folders f("large");
  constexpr uint64_t kSize = 300ull * 1024 * 1024;
  const std::string digest = writeLargeFile(f.local / "up", kSize);
  auto client = test::connectTestAccount(server.port());
  auto opening = client->openSftp();
  auto sftp = await(opening);
  auto control = std::make_shared<TransferControl>();
  uint64_t last = 0;
  bool ordered = true;
  // Checks every report without storing them. Once ordered is false it stays false, so one check
  // after each transfer is enough. Equal counts in a row are allowed, a step back is not.
  const auto progress = [&](uint64_t done, uint64_t total) {
    ordered = ordered && done >= last && total == kSize;
    last = done;
  };
  auto uploading = uploadFile(sftp, f.local / "up", f.remote("big"), control, false, progress);
  EXPECT_EQ(outcome(uploading), "done");
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, kSize);
  EXPECT_EQ(fs::file_size(f.work / "big"), kSize);
  EXPECT_EQ(sha256Of(f.work / "big"), digest);
  fs::remove(f.local / "up");

  // The download counts from 0 again. With last still at 314572800 its first report would look
  // like a step back and clear ordered.
  last = 0;
  auto downloading = downloadFile(sftp, f.remote("big"), f.local / "down", control, progress);
  EXPECT_EQ(outcome(downloading), "done");
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, kSize);
  EXPECT_EQ(sha256Of(f.local / "down"), digest);
  sftp->close();
  client->close();
}

// What real servers will not do on demand, against the scripted SFTP server.
class ScriptedTransfer : public ::testing::Test {
 protected:
  // Called by each test and not from SetUp, because the options differ. The order is fixed: the
  // server must know its SFTP options before a client connects, and authentication has to finish
  // before a channel is opened.
  void start(test::FakeSftpOptions options) {
    server.serveSftp(std::move(options));
    LibsshTransport transport;
    auto opening = transport.openSocket("127.0.0.1", server.port(), std::chrono::seconds(10), CancellationToken());
    ClientConfig config;
    config.username = "alice";
    // Accepts whatever key is shown; the other end is the scripted server of this test.
    config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
    config.keyboardInteractive = [](ChallengeRequest) {
      // An optional that holds an empty list: the challenge is answered, with no answers in it. An
      // optional without a value would be a different reply.
      return readyTask(std::optional<std::vector<Secret>>(std::vector<Secret>{}));
    };
    client = transport.createClient(await(opening), std::move(config));
    await(client->authenticated());
    auto sftpOpening = client->openSftp();
    sftp = await(sftpOpening);
  }
  void TearDown() override {
    if (sftp) sftp->close();
    if (client) client->close();
  }

  // The server works on the local file system, so this one string serves as remote path in
  // requests and as local path in checks. "up", "dest" and "down" share the folder.
  std::string dest() const { return (dir.path() / "dest").string(); }
  // The log lines that start with verb.
  std::vector<std::string> logged(const std::string& verb) const {
    std::vector<std::string> lines;
    for (const auto& line : server.sftpLog()) {
      // The added space makes the verb match as a whole word, so that "OPEN" would not pick up a
      // longer verb that begins the same way.
      if (line.starts_with(verb + " ")) lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> leftoversHere() const { return leftovers(dir.path()); }

  // Members are destroyed in reverse order, so the channel and the client go before the folder and
  // the server they use.
  test::FakeSshServer server{{}};
  test::TempDir dir;
  std::shared_ptr<SshClient> client;
  std::shared_ptr<SftpChannel> sftp;
};

TEST_F(ScriptedTransfer, WithPosixRenameAReplaceIsOneRenameAndNoBackup) {
  start({});
  writeFile(dir.path() / "dest", "old");
  writeFile(dir.path() / "up", "new");
  auto uploading = uploadFile(sftp, dir.path() / "up", dest(), std::make_shared<TransferControl>(), true, {});
  EXPECT_EQ(outcome(uploading), "done");
  EXPECT_EQ(readFile(dir.path() / "dest"), "new");
  const auto renames = logged("POSIX-RENAME");
  ASSERT_EQ(renames.size(), 1u);
  // The log line holds source and target. Ending in ".part " and the destination shows that the
  // new data was complete in its own file first and took the name in one step.
  EXPECT_TRUE(renames[0].ends_with(".part " + dest())) << renames[0];
  EXPECT_TRUE(logged("RENAME").empty());
  for (const auto& line : server.sftpLog()) EXPECT_EQ(line.find(".backup"), std::string::npos) << line;
  EXPECT_TRUE(leftoversHere().empty());
}

TEST_F(ScriptedTransfer, WithoutPosixRenameAReplaceGoesThroughABackup) {
  start({.announcePosixRename = false,
         .sizeInFstat = true,
         .failRenameFrom = {},
         .failRemoveOf = {},
         .maxReadLength = 0});
  writeFile(dir.path() / "dest", "old");
  writeFile(dir.path() / "up", "new");
  auto uploading = uploadFile(sftp, dir.path() / "up", dest(), std::make_shared<TransferControl>(), true, {});
  EXPECT_EQ(outcome(uploading), "done");
  EXPECT_EQ(readFile(dir.path() / "dest"), "new");
  const auto renames = logged("RENAME");
  // Two plain renames in this order: the old file moves away to the backup name, then the part
  // file takes the freed name. The backup may be removed only after that, as until then it is the
  // only copy of the old contents.
  ASSERT_EQ(renames.size(), 2u);
  const std::string toBackup = dest() + " " + dir.path().string() + "/.ostrel-";
  EXPECT_TRUE(renames[0].starts_with("RENAME " + toBackup) && renames[0].ends_with(".backup")) << renames[0];
  EXPECT_TRUE(renames[1].ends_with(".part " + dest())) << renames[1];
  const auto removes = logged("REMOVE");
  ASSERT_EQ(removes.size(), 1u);
  EXPECT_TRUE(removes[0].ends_with(".backup"));
  // rfind() finds the space before the second path of the rename, and 7 is the length of "REMOVE
  // ". For "RENAME /d/dest /d/.ostrel-x.backup" both sides give "/d/.ostrel-x.backup". This holds
  // as long as the paths contain no spaces.
  EXPECT_EQ(renames[0].substr(renames[0].rfind(' ') + 1), removes[0].substr(7)) << "the backup is what is removed";
  EXPECT_TRUE(logged("POSIX-RENAME").empty());
  EXPECT_TRUE(leftoversHere().empty());
}

TEST_F(ScriptedTransfer, AFailedRenameOfThePartFilePutsTheOldFileBack) {
  // Only renames from a ".part" name are refused. Moving the old file to the backup and moving it
  // back both still work, which is what the recovery needs.
  start({.announcePosixRename = false,
         .sizeInFstat = true,
         .failRenameFrom = ".part",
         .failRemoveOf = {},
         .maxReadLength = 0});
  writeFile(dir.path() / "dest", "old");
  writeFile(dir.path() / "up", "new");
  auto uploading = uploadFile(sftp, dir.path() / "up", dest(), std::make_shared<TransferControl>(), true, {});
  // The refusal reaches the caller even though the old file was put back: recovery does not turn a
  // failed upload into a success.
  EXPECT_EQ(outcome(uploading), "sftp error 4");
  EXPECT_EQ(readFile(dir.path() / "dest"), "old");
  EXPECT_EQ(logged("RENAME").size(), 3u) << "away, the failed one, and back";
  EXPECT_TRUE(leftoversHere().empty()) << "the part file is removed, the backup is back";
}

TEST_F(ScriptedTransfer, AFailedRemovalOfTheBackupLeavesTheUploadInPlaceAndSaysSo) {
  start({.announcePosixRename = false,
         .sizeInFstat = true,
         .failRenameFrom = {},
         .failRemoveOf = ".backup",
         .maxReadLength = 0});
  writeFile(dir.path() / "dest", "old");
  writeFile(dir.path() / "up", "new");
  auto uploading = uploadFile(sftp, dir.path() / "up", dest(), std::make_shared<TransferControl>(), true, {});
  // An error here does not mean that the old file is still in place. The new contents are already
  // under the destination's name and the old ones remain in the backup, so a caller must not take
  // the failure as "nothing changed".
  EXPECT_EQ(outcome(uploading), "sftp error 4");
  EXPECT_EQ(readFile(dir.path() / "dest"), "new");
  const auto left = leftoversHere();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].ends_with(".backup"));
  EXPECT_EQ(readFile(dir.path() / left[0]), "old");
}

TEST_F(ScriptedTransfer, ADownloadWithoutASizeReportsZeroAndSkipsTheCheck) {
  start({.announcePosixRename = true,
         .sizeInFstat = false,
         .failRenameFrom = {},
         .failRemoveOf = {},
         .maxReadLength = 0});
  const std::string bytes = randomBytes(200 * 1024 + 3);
  writeFile(dir.path() / "dest", bytes);
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  auto downloading = downloadFile(sftp, dest(), dir.path() / "down", std::make_shared<TransferControl>(),
                                  [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
  EXPECT_EQ(outcome(downloading), "done");
  EXPECT_TRUE(sameBytes(readFile(dir.path() / "down"), bytes));
  ASSERT_FALSE(reports.empty());
  // Zero stands for an unknown total, so done rises past it: the last report is (204803, 0). Code
  // that shows progress cannot rely on done being at most total, nor divide by total.
  EXPECT_EQ(reports.front(), std::make_pair(uint64_t(0), uint64_t(0)));
  EXPECT_EQ(reports.back(), std::make_pair(uint64_t(bytes.size()), uint64_t(0)));
  for (const auto& [done, total] : reports) EXPECT_EQ(total, 0u);
}

// A server that reads less than asked: the file arrives whole, and after
// the first short reply the requests ask for no more than the server gives.
TEST_F(ScriptedTransfer, AServerThatReadsLessThanAskedIsAskedForLess) {
  start({.announcePosixRename = true,
         .sizeInFstat = true,
         .failRenameFrom = {},
         .failRemoveOf = {},
         .maxReadLength = 10000});
  // One million bytes at 10000 per reply take at least 100 replies, enough to see which length the
  // requests settle on.
  const std::string bytes = randomBytes(1000000, 5);
  writeFile(dir.path() / "dest", bytes);
  auto downloading = downloadFile(sftp, dest(), dir.path() / "down", std::make_shared<TransferControl>(), {},
                                  TransferWindow{32 * 1024, 32 * 1024, 8});
  EXPECT_EQ(outcome(downloading), "done");
  EXPECT_TRUE(sameBytes(readFile(dir.path() / "down"), bytes));
  // Only the first window asks for the full length; later requests ask for
  // what the server gives (and the rests of the short ones for less).
  const auto log = server.sftpLog();
  // The window holds 8 requests, sent before the first short reply can be seen. A ninth one at
  // full length would mean that the reply had not changed what is asked for.
  EXPECT_EQ(std::count(log.begin(), log.end(), "READ 32768"), 8);
  // The first 8 requests span 262144 bytes. The other 737856 need about 74 requests of 10000, so
  // more than 60 leaves room for how the rests are split.
  EXPECT_GT(std::count(log.begin(), log.end(), "READ 10000"), 60);
}

TEST_F(ScriptedTransfer, RefusalsOpenNothingOnTheServer) {
  start({});
  writeFile(dir.path() / "dest", "theirs");
  writeFile(dir.path() / "up", "ours");
  writeFile(dir.path() / "down", "mine");
  // The upload is refused because "dest" exists and overwrite is false, the download because
  // "down" exists. Both files are then read to show that neither was touched.
  auto refused = uploadFile(sftp, dir.path() / "up", dest(), std::make_shared<TransferControl>(), false, {});
  EXPECT_EQ(outcome(refused), "conflict");
  auto downloading = downloadFile(sftp, dest(), dir.path() / "down", std::make_shared<TransferControl>(), {});
  EXPECT_EQ(outcome(downloading), "conflict");
  auto stat = sftp->lstat(dest());  // a round trip: every earlier request has been seen
  await(stat);
  EXPECT_TRUE(logged("OPEN").empty());
  EXPECT_EQ(readFile(dir.path() / "dest"), "theirs");
  EXPECT_EQ(readFile(dir.path() / "down"), "mine");
}

}  // namespace
}  // namespace ostrel
