// The SFTP client against real servers: OpenSSH's sshd with internal-sftp
// and Dropbear running OpenSSH's sftp-server, on loopback as the non-root
// test account. Each test builds its own files under the account's home and
// checks what the server's file system really holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/sftp/sftp_session.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fake_ssh_server.h"
#include "tests/support/local_files.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/process_counts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/test_account_client.h"

namespace ostrel {
namespace {

using test::readFile;

namespace fs = std::filesystem;
using test::await;

// The generator starts from the same seed on each call, so the content is the same in every run
// and a shorter result is a prefix of a longer one. One draw gives one byte, of which the cast
// keeps the low eight bits.
std::string randomBytes(std::size_t size) {
  std::mt19937 rng(7);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = char(rng());
  return bytes;
}

// The servers are shared by the whole suite; the one a test kills is its own.
struct Servers {
  test::OpenSshServer openssh;
  test::DropbearServer dropbear;
};
// Null outside the suite's run. The servers are built in SetUpTestSuite instead of as a plain
// global, so no server starts during static initialisation or when no test of the suite is
// selected.
Servers* servers = nullptr;

// The parameter names the server a test runs against. Both values belong to one instantiation, so
// the pair of servers is built once for all of them, while each test gets its own connection, SFTP
// channel and freshly made files.
class SftpClientTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { servers = new Servers; }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  // Leaves each test with dir, file and link in a clean folder and an open SFTP channel. The
  // folder is removed first because an aborted run may have left it behind. The test process
  // creates the files and hands them to the account afterwards, since the server acts as that
  // account and must be able to create, rename and remove inside the folder.
  void SetUp() override {
    home = test::TestAccount::ensure();
    work = home / (std::string("sftp-") + GetParam());
    test::shell("rm -rf '" + work.string() + "'");
    fs::create_directories(work / "dir");
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the server looks. The text is exactly 12 bytes long, the size that several tests expect.
    std::ofstream(work / "file") << "twelve bytes";
    // The link's target is relative, so it resolves inside work, next to the link.
    fs::create_symlink("file", work / "link");
    test::shell(std::string("chown -R ") + test::TestAccount::kName + ": '" + work.string() + "'");
    const int port = std::string(GetParam()) == "openssh" ? servers->openssh.port() : servers->dropbear.port();
    client = test::connectTestAccount(port);
    auto opening = client->openSftp();
    sftp = await(opening);
  }
  // Googletest calls this even when SetUp failed half way, hence the null checks. The channel is
  // closed before the connection that carries it, and it may already have been closed by the test
  // itself.
  void TearDown() override {
    if (sftp) sftp->close();
    if (client) client->close();
    test::shell("rm -rf '" + work.string() + "'");
  }

  // Server and test share one file system, so the same absolute path works in an SFTP request and
  // in a local check.
  std::string remote(const std::string& name) const { return (work / name).string(); }

  fs::path home;
  fs::path work;
  std::shared_ptr<SshClient> client;
  std::shared_ptr<SftpChannel> sftp;
};

TEST_P(SftpClientTest, RealpathListingAndLinks) {
  // A relative path is resolved from the session's starting folder, which is the account's home.
  auto resolving = sftp->realpath(".");
  EXPECT_EQ(await(resolving), home.string());
  auto dotted = sftp->realpath(remote("dir/../file"));
  EXPECT_EQ(await(dotted), remote("file"));

  auto listing = sftp->listDirectory(work.string());
  auto entries = await(listing);
  std::map<std::string, SftpAttributes> byName;
  for (const auto& entry : entries) byName[entry.filename] = entry.attrs;
  // Exactly dir, file and link: the entries for the folder itself and its parent must be dropped,
  // or the count would be 5.
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_TRUE(byName["dir"].isDirectory());
  EXPECT_TRUE(byName["file"].isRegular());
  EXPECT_EQ(byName["file"].size, 12u);
  EXPECT_TRUE(byName["link"].isSymlink()) << "a listing does not follow links";

  // The two requests differ only in following the link. Both are under way before either is
  // awaited; lstat must describe the link and stat the 12-byte file behind it.
  auto linkItself = sftp->lstat(remote("link"));
  auto target = sftp->stat(remote("link"));
  EXPECT_TRUE(await(linkItself).isSymlink());
  const auto followed = await(target);
  EXPECT_TRUE(followed.isRegular());
  EXPECT_EQ(followed.size, 12u);
  EXPECT_TRUE(followed.mtime);

  ASSERT_TRUE(sftp->extensions().contains("limits@openssh.com"));
  auto asking = sftp->limits();
  const auto limits = await(asking);
  EXPECT_GT(limits.maxPacketLength, 0u);
  EXPECT_GT(limits.maxReadLength, 0u);
  EXPECT_LE(limits.maxReadLength, SftpSession::kMaxReadLength) << "a read the server allows fits our largest reply";
}

TEST_P(SftpClientTest, ManyWritesAndReadsInFlightKeepEveryByte) {
  constexpr std::size_t kChunk = 32 * 1024;
  constexpr int kChunks = 200;
  // 200 * 32768 + 100 = 6,553,700 bytes. The odd 100 make the last piece a short one, in writing
  // as well as in reading.
  const std::string content = randomBytes(kChunk * kChunks + 100);
  auto creating = sftp->open(remote("big"), sftp_open::write | sftp_open::create | sftp_open::exclusive);
  const auto handle = await(creating);
  std::vector<Task<void>> writes;
  // Last chunk first: offsets decide, not the order of arrival.
  for (std::size_t at = content.size(); at > 0;) {
    // Counting down from 6,553,700 in steps of 32768 leaves 100 after 200 writes, so write 201
    // covers offsets 0 to 99. Write boundaries therefore lie 100 bytes off the read boundaries
    // used below, and a misplaced chunk can't cancel out.
    const std::size_t from = at > kChunk ? at - kChunk : 0;
    writes.push_back(sftp->write(handle, from, content.substr(from, at - from)));
    at = from;
  }
  for (auto& w : writes) await(w);
  auto fstat = sftp->fstat(handle);
  EXPECT_EQ(await(fstat).size, content.size());
  auto closing = sftp->close(handle);
  await(closing);
  EXPECT_EQ(readFile(work / "big"), content);

  // The refused create must also leave the file alone, which the reads below confirm by comparing
  // its content again.
  auto again = sftp->open(remote("big"), sftp_open::write | sftp_open::create | sftp_open::exclusive);
  EXPECT_THROW(await(again), SftpError) << "an exclusive create refuses an existing file";

  auto opening = sftp->open(remote("big"), sftp_open::read);
  const auto reader = await(opening);
  std::vector<Task<std::string>> reads;
  // 201 reads at offsets 0, 32768 and so on up to 6,553,600, where only 100 bytes remain. That
  // last read must return those 100 and not fail for being short.
  for (std::size_t at = 0; at <= content.size(); at += kChunk) reads.push_back(sftp->read(reader, at, kChunk));
  std::string back;
  // Joined in the order of the requests, whatever order the replies came in. Each read but the
  // last must return its full 32 KiB, since a shorter one would leave a gap here.
  for (auto& r : reads) back += await(r);
  EXPECT_EQ(back.size(), content.size());
  // Compared as a bool so that a failure doesn't print megabytes of random bytes.
  EXPECT_TRUE(back == content) << "the bytes read back differ";
  // A read that starts at the end of the file gives an empty string; the server's eof status is
  // not an error for a read.
  auto pastEnd = sftp->read(reader, content.size(), kChunk);
  EXPECT_EQ(await(pastEnd), "");
  auto done = sftp->close(reader);
  await(done);
}

TEST_P(SftpClientTest, RenameMkdirRemove) {
  auto making = sftp->mkdir(remote("made"));
  await(making);
  EXPECT_TRUE(fs::is_directory(work / "made"));

  // Made by the test process and not handed to the account. Renaming needs write access to the
  // folder, not ownership of the file.
  std::ofstream(work / "other") << "other";
  auto plain = sftp->rename(remote("other"), remote("file"));
  EXPECT_THROW(await(plain), SftpError) << "the plain rename keeps an existing destination";
  EXPECT_EQ(readFile(work / "file"), "twelve bytes");

  ASSERT_TRUE(sftp->offersPosixRename());
  auto replacing = sftp->posixRename(remote("other"), remote("file"));
  await(replacing);
  EXPECT_EQ(readFile(work / "file"), "other");
  EXPECT_FALSE(fs::exists(work / "other"));

  // The plain rename does work when the destination is free, also into another folder.
  auto moving = sftp->rename(remote("file"), remote("made/moved"));
  await(moving);
  EXPECT_TRUE(fs::exists(work / "made/moved"));

  auto removing = sftp->remove(remote("made/moved"));
  await(removing);
  EXPECT_FALSE(fs::exists(work / "made/moved"));
}

TEST_P(SftpClientTest, ServerRefusalsAreTypedErrors) {
  struct Case {
    const char* what;
    // A function and not a task, because a request is sent as soon as the session's method is
    // called. This way each row's request goes out only when its turn comes.
    std::function<Task<void>()> call;
    SftpStatus expected;
  };
  // Drops the result, so that calls with different result types fit one table. The task is a
  // by-value parameter and so lives in the coroutine's frame until it finishes; the lambda
  // captures nothing that could go away before then.
  auto ignore = [](auto task) -> Task<void> { co_await task; };
  // The permissionDenied rows hold only because the account isn't root. Making a folder over an
  // existing name ends in the general failure code, since version 3 of the protocol has no code of
  // its own for it.
  const Case cases[] = {
      {"lstat of a missing name", [&] { return ignore(sftp->lstat(remote("missing"))); }, SftpStatus::noSuchFile},
      {"open of a missing name", [&] { return ignore(sftp->open(remote("missing"), sftp_open::read)); },
       SftpStatus::noSuchFile},
      {"listing a missing folder", [&] { return ignore(sftp->listDirectory(remote("missing"))); },
       SftpStatus::noSuchFile},
      {"remove of a missing name", [&] { return sftp->remove(remote("missing")); }, SftpStatus::noSuchFile},
      {"lstat inside root's home", [&] { return ignore(sftp->lstat("/root/.bashrc")); }, SftpStatus::permissionDenied},
      {"create in /etc", [&] { return ignore(sftp->open("/etc/ostrel-denied", sftp_open::write | sftp_open::create)); },
       SftpStatus::permissionDenied},
      {"mkdir over a file", [&] { return sftp->mkdir(remote("file")); }, SftpStatus::failure},
  };
  // A row with no error or the wrong code is recorded and the loop goes on. An exception of
  // another type leaves the loop and fails the whole test.
  for (const auto& c : cases) {
    auto call = c.call();
    try {
      await(call);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SftpError& e) {
      EXPECT_EQ(e.code(), c.expected) << c.what << ": " << e.what();
    }
  }
}

TEST_P(SftpClientTest, AShellOnTheSameConnectionEchoesWhileReadsAreOutstanding) {
  const std::string content = randomBytes(200 * 32 * 1024);
  std::ofstream(work / "big", std::ios::binary) << content;
  auto opening = client->openShell(PtySize{}, std::nullopt);
  auto shell = await(opening);
  std::string output;
  shell->onOutput([&](std::string_view bytes, bool) { output += bytes; });

  auto reading = sftp->open(remote("big"), sftp_open::read);
  const auto handle = await(reading);
  std::vector<Task<std::string>> reads;
  for (std::size_t i = 0; i < 200; ++i) reads.push_back(sftp->read(handle, i * 32 * 1024, 32 * 1024));
  // The terminal echoes the typed line too, but that echo holds the unexpanded arithmetic. Only
  // the shell's own output can contain mark42, so finding it proves that the command ran.
  shell->write("echo mark$((6*7))\n");
  // The reads may be partly or wholly answered by now. That the shell also gets through while none
  // is answered is checked by the test with the stopped server.
  EXPECT_TRUE(test::runUntil([&] { return output.find("mark42") != std::string::npos; })) << output;
  std::string back;
  for (auto& r : reads) back += await(r);
  EXPECT_TRUE(back == content);
  shell->close();
}

TEST_P(SftpClientTest, ClosingFailsPendingRequestsAndLeavesTheConnectionUsable) {
  // Nothing is awaited between this request and the close, so the main loop gets no turn to finish
  // it first.
  auto pending = sftp->lstat(remote("file"));
  sftp->close();
  // Closing a second time must do nothing.
  sftp->close();
  try {
    await(pending);
    ADD_FAILURE() << "the request survived the close";
  } catch (const SftpError& e) {
    EXPECT_EQ(e.code(), SftpStatus::connectionLost);
  }
  // A request made after the close must fail as well, instead of waiting for a reply that can't
  // come.
  auto afterwards = sftp->lstat(remote("file"));
  EXPECT_THROW(await(afterwards), SftpError);

  // Dropbear sometimes refuses, or closes at once, a channel opened just as
  // the previous one ends. That must come back as a refusal, never as a
  // wait without end, and a later open must work.
  std::shared_ptr<SftpChannel> second;
  // Ends at the first channel that opens, or after five refusals with second still null, which the
  // assertion below reports. A refusal by OpenSSH is thrown on, and so fails the test at once.
  for (int attempt = 0; !second && attempt < 5; ++attempt) {
    auto reopening = client->openSftp();
    try {
      second = await(reopening);
    } catch (const ChannelRefused&) {
      if (std::string(GetParam()) != "dropbear") throw;
    }
  }
  ASSERT_NE(second, nullptr);
  auto stat = second->lstat(remote("file"));
  EXPECT_EQ(await(stat).size, 12u);
  second->close();
}

// Dropbear runs sftp-server as a process of its own: stopped, it holds every
// read unanswered for as long as the shell is asked to echo.
TEST_P(SftpClientTest, AShellEchoesWhileTheSftpServerHoldsEveryRead) {
  if (std::string(GetParam()) != "dropbear") GTEST_SKIP() << "internal-sftp shares the shell's process";
  // 200 * 1024 bytes, so that each of the 200 reads below gets a full 1024 once the server
  // answers.
  std::ofstream(work / "big", std::ios::binary) << randomBytes(200 * 1024);
  auto opening = client->openShell(PtySize{}, std::nullopt);
  auto shell = await(opening);
  std::string output;
  shell->onOutput([&](std::string_view bytes, bool) { output += bytes; });
  auto reading = sftp->open(remote("big"), sftp_open::read);
  const auto handle = await(reading);

  // Stopped only now because opening the file needs an answer. The count must be 1: the process
  // behind this test's channel and no other.
  ASSERT_EQ(servers->dropbear.signalProgram("sftp-server", SIGSTOP), 1);
  // Wakes the server when an exception leaves the test early; a process left stopped would never
  // answer or finish its work.
  struct Resume {
    ~Resume() { servers->dropbear.signalProgram("sftp-server", SIGCONT); }
  } resume;
  std::vector<Task<std::string>> reads;
  for (std::size_t i = 0; i < 200; ++i) reads.push_back(sftp->read(handle, i * 1024, 1024));
  shell->write("echo mark$((6*7))\n");
  EXPECT_TRUE(test::runUntil([&] { return output.find("mark42") != std::string::npos; })) << output;
  std::size_t answered = 0;
  // ready() adds 1 for each finished read. The sum must be 0, or the echo above wouldn't prove
  // that the shell gets through while every read is held.
  for (const auto& r : reads) answered += r.ready();
  EXPECT_EQ(answered, 0u);
  servers->dropbear.signalProgram("sftp-server", SIGCONT);  // the guard's second one is harmless
  for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(await(reads[i]).size(), 1024u) << i;
  shell->close();
}

// A reply that libssh has already taken off the socket must never wait for
// the I/O loop's idle timeout (a second): idle channels opened after the SFTP
// one widen the moment in which a reply can come in unnoticed. Only round
// trips of nearly the whole timeout count, which load alone does not make.
TEST_P(SftpClientTest, NoRoundTripWaitsForTheIdleTimeout) {
  // The vector keeps the channels open during the measurement. Without input, cat prints nothing
  // and doesn't exit, so they stay idle.
  std::vector<std::shared_ptr<ShellChannel>> idle;
  for (int i = 0; i < 3; ++i) {
    auto opening = client->openShell(PtySize{}, std::string("cat"));
    idle.push_back(await(opening));
  }
  constexpr int kRoundTrips = 20000;
  constexpr auto kStalled = std::chrono::milliseconds(900);
  int stalled = 0;
  int done = 0;
  // Three stalls are enough to stop. If each round trip waited about a second, all 20000 would
  // take more than five hours.
  for (; done < kRoundTrips && stalled < 3; ++done) {
    const auto began = std::chrono::steady_clock::now();
    auto asking = sftp->lstat(remote("file"));
    ASSERT_EQ(await(asking).size, 12u);
    if (std::chrono::steady_clock::now() - began >= kStalled) ++stalled;
  }
  // One stall is already a failure; the limit of three in the loop only bounds the running time.
  EXPECT_EQ(stalled, 0) << "after " << done << " round trips";
  for (auto& channel : idle) channel->close();
}

// SetUp compares the name with "openssh" and takes any other value for Dropbear, so a further
// server needs its own branch there.
INSTANTIATE_TEST_SUITE_P(Servers, SftpClientTest, ::testing::Values("openssh", "dropbear"));

// Faults only a scripted server produces: a refused subsystem, and a reply
// no SFTP server may send. The connection itself stays usable.
TEST(SftpClientFaults, ARefusedSubsystemAndABrokenReplyAreTypedErrors) {
  test::FakeSshServer server({});
  LibsshTransport transport;
  auto opening = transport.openSocket("127.0.0.1", server.port(), std::chrono::seconds(10), CancellationToken());
  ClientConfig config;
  config.username = "alice";
  config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
  // Answers a challenge with a present but empty list, which is not the same as giving no list at
  // all.
  config.keyboardInteractive = [](ChallengeRequest) {
    return readyTask(std::optional<std::vector<Secret>>(std::vector<Secret>{}));
  };
  auto client = transport.createClient(await(opening), std::move(config));
  await(client->authenticated());

  // The server has been given no SFTP answer yet, so it refuses the subsystem. The same client
  // asks again below, once there is one.
  auto refused = client->openSftp();
  EXPECT_THROW(await(refused), ChannelRefused);

  // VERSION 3, then a STATUS whose message runs past its packet.
  server.answerSftp(std::string("\0\0\0\x05\x02\0\0\0\x03", 9) +
                    std::string("\0\0\0\x0d\x65\0\0\0\x01\0\0\0\x04\0\0\0\x64", 17));
  // The scripted STATUS announces 13 bytes: type 1, id 4, code 4 and message length 4. That length
  // says 100, yet no byte follows. The explicit sizes 9 and 17 keep the zero bytes, at which a
  // plain literal would end.
  auto broken = client->openSftp();
  auto sftp = await(broken);  // the version comes first and is sound
  auto after = sftp->lstat("x");
  EXPECT_THROW(await(after), SftpProtocolError);

  auto shellOpening = client->openShell(PtySize{}, std::nullopt);
  EXPECT_NO_THROW(await(shellOpening)) << "the connection outlives a broken SFTP channel";
  client->close();
}

// The connection dies with requests in flight: each fails with a typed
// error, and nothing the client took stays behind.
TEST(SftpClientEnd, AKilledServerFailsPendingRequestsAndLeaksNothing) {
  test::OpenSshServer server;
  const auto home = test::TestAccount::ensure();
  const fs::path file = home / "sftp-killed";
  // 4 MiB is exactly 16 pieces of 256 KiB, so each read below lies inside the file and none could
  // end early with eof.
  std::ofstream(file, std::ios::binary) << randomBytes(4 * 1024 * 1024);
  test::shell(std::string("chown ") + test::TestAccount::kName + ": " + file.string());
  test::drain();
  // Taken with the server already running and leftover main loop work drained, so the difference
  // at the end comes from the client alone. The block below makes sure that client, channel and
  // reads are destroyed before the counts are compared.
  const auto before = test::processCounts();
  {
    auto client = test::connectTestAccount(server.port());
    auto opening = client->openSftp();
    auto sftp = await(opening);
    auto reading = sftp->open(file.string(), sftp_open::read);
    const auto handle = await(reading);
    // Stopped first, the server can answer none of them.
    server.signalAll(SIGSTOP);
    std::vector<Task<std::string>> reads;
    for (std::size_t i = 0; i < 16; ++i) reads.push_back(sftp->read(handle, i * 256 * 1024, 256 * 1024));
    // SIGKILL also ends a stopped process, so the server gets no chance to answer in between.
    server.signalAll(SIGKILL);
    std::size_t failed = 0;
    for (auto& r : reads) {
      try {
        await(r);
      } catch (const SftpError& e) {
        EXPECT_EQ(e.code(), SftpStatus::connectionLost);
        ++failed;
      }
    }
    // A read that returned data would not have been counted, so this also catches one that
    // succeeded.
    EXPECT_EQ(failed, reads.size());
    auto later = sftp->stat(file.string());
    EXPECT_THROW(await(later), SftpError);
    // Waits until the transport is really gone, since what it still holds while ending would show
    // up in the counts.
    try {
      await(client->transportEnded());
    } catch (...) {
      // Only that the transport ended matters here, not how.
    }
    client->close();
  }
  test::expectCountsBackTo(before);
  fs::remove(file);
}

}  // namespace
}  // namespace ostrel
