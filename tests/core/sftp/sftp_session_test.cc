// The session state machine against a scripted server made of bytes: what it
// sends is read back from the send function, replies are fed in as the
// channel would deliver them (in any order, split anywhere).
#include <gtest/gtest.h>

#include <string>

#include "core/sftp/sftp_session.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using namespace std::string_literals;
using test::await;

std::string u32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }
std::string u64(uint64_t v) { return u32(uint32_t(v >> 32)) + u32(uint32_t(v)); }
std::string str(const std::string& s) { return u32(uint32_t(s.size())) + s; }
std::string framed(const std::string& body) { return u32(uint32_t(body.size())) + body; }
// Complete with its length field, ready to be passed to receive().
std::string reply(sftp::Type type, uint32_t id, const std::string& rest) { return framed(char(type) + u32(id) + rest); }
std::string status(uint32_t id, SftpStatus code, const std::string& message = "") {
  return reply(sftp::Type::status, id, u32(uint32_t(code)) + str(message) + str("en"));
}

// Plays the server by hand: sent collects what the session sends, and the tests pass replies to
// receive(). The send function holds this, so a Peer has to stay where it was built. It also
// writes to sent, which is constructed after session, so the first packet may come from start()
// but not from create().
struct Peer {
  std::shared_ptr<SftpSession> session = SftpSession::create([this](std::string packet) { sent.push_back(packet); });
  std::vector<std::string> sent;

  // Bytes 0 to 3 are the length, byte 4 is the type. at() throws when the expected packet was
  // never sent.
  sftp::Type typeOf(std::size_t i) const { return sftp::Type(uint8_t(sent.at(i)[4])); }
  // The id sits in bytes 5 to 8, high byte first. Each goes through uint8_t because a signed char
  // of 0x80 would widen to 0xFFFFFF80 and spoil the other bits. Tests read ids from here, so they
  // don't depend on how the session numbers its requests.
  uint32_t idOf(std::size_t i) const {
    const auto& p = sent.at(i);
    return uint32_t(uint8_t(p[5])) << 24 | uint32_t(uint8_t(p[6])) << 16 | uint32_t(uint8_t(p[7])) << 8 | uint8_t(p[8]);
  }
  // INIT answered with VERSION 3 and these extensions.
  void start(const std::string& extensions = str("posix-rename@openssh.com") + str("1")) {
    auto started = session->start();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], sftp::encodeInit(3));
    session->receive(framed("\x02"s + u32(3) + extensions));
    await(started);
    // Forgets the INIT, so in the tests index 0 is the first request made after the handshake.
    sent.clear();
  }
};

TEST(SftpSession, VersionAndExtensions) {
  Peer peer;
  peer.start(str("posix-rename@openssh.com") + str("1") + str("limits@openssh.com") + str("1"));
  EXPECT_TRUE(peer.session->offersPosixRename());
  EXPECT_EQ(peer.session->extensions().at("limits@openssh.com"), "1");

  Peer other;
  other.start(str("posix-rename@openssh.com") + str("2"));
  EXPECT_FALSE(other.session->offersPosixRename()) << "only version 1 is the one we know";
  // Without a known version of the extension the request fails on the client's side, with no
  // packet sent.
  auto renaming = other.session->posixRename("a", "b");
  EXPECT_TRUE(other.sent.empty());
  try {
    await(renaming);
    FAIL();
  } catch (const SftpError& e) {
    EXPECT_EQ(e.code(), SftpStatus::opUnsupported);
  }
  auto limits = other.session->limits();
  EXPECT_THROW(await(limits), SftpError);

  // A version other than 3 shows up in two places: receive() throws to whoever feeds the bytes,
  // and the waiting start() fails with the same type.
  Peer newer;
  auto started = newer.session->start();
  EXPECT_THROW(newer.session->receive(framed("\x02"s + u32(4))), SftpProtocolError);
  EXPECT_THROW(await(started), SftpProtocolError);
}

TEST(SftpSession, PipelinedRepliesMatchByIdInAnyOrderAndAnySplit) {
  Peer peer;
  peer.start();
  std::vector<Task<std::string>> reads;
  for (int i = 0; i < 3; ++i) reads.push_back(peer.session->read("h", uint64_t(i) * 4, 4));
  ASSERT_EQ(peer.sent.size(), 3u) << "all three are sent before any reply";
  EXPECT_EQ(peer.session->outstanding(), 3u);
  // The replies come back in the order 2, 0, 1, joined into one stream.
  std::string replies = reply(sftp::Type::data, peer.idOf(2), str("cccc")) +
                        reply(sftp::Type::data, peer.idOf(0), str("aaaa")) + status(peer.idOf(1), SftpStatus::eof);
  // One byte per call, so the session has to keep partial packets, even a partial length field,
  // between calls.
  for (char c : replies) peer.session->receive(std::string(1, c));
  EXPECT_EQ(await(reads[0]), "aaaa");
  EXPECT_EQ(await(reads[1]), "") << "eof reads as no bytes";
  EXPECT_EQ(await(reads[2]), "cccc");
  EXPECT_EQ(peer.session->outstanding(), 0u);
}

TEST(SftpSession, StatusCodesBecomeTypedErrors) {
  const SftpStatus codes[] = {SftpStatus::noSuchFile, SftpStatus::permissionDenied, SftpStatus::failure,
                              SftpStatus::opUnsupported, SftpStatus::eof};
  // The eof in this list is an error for lstat, although a read turns the same code into an empty
  // result.
  for (auto code : codes) {
    Peer peer;
    peer.start();
    auto stat = peer.session->lstat("/x");
    EXPECT_EQ(peer.sent.at(0), sftp::encodeLstat(peer.idOf(0), "/x"));
    peer.session->receive(status(peer.idOf(0), code, "the server's words"));
    try {
      await(stat);
      ADD_FAILURE() << "no error for code " << uint32_t(code);
    } catch (const SftpError& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_STREQ(e.what(), "the server's words");
    }
  }
}

TEST(SftpSession, OperationsTakeTheirReplies) {
  Peer peer;
  peer.start();
  // The seven requests take the indexes 0 to 6 in this order, and the replies below refer to them
  // by index.
  auto path = peer.session->realpath(".");
  auto opened = peer.session->open("f", sftp_open::write | sftp_open::create | sftp_open::exclusive);
  auto attrs = peer.session->fstat("h");
  auto written = peer.session->write("h", 5, "bytes");
  auto renamed = peer.session->posixRename("a", "b");
  // Asks for 2 bytes and will get 3.
  auto tooLong = peer.session->read("h", 0, 2);
  // Will be answered with a handle where only a status makes sense.
  auto wrongKind = peer.session->close("h");
  ASSERT_EQ(peer.sent.size(), 7u);
  EXPECT_EQ(peer.typeOf(4), sftp::Type::extended);
  // All replies go in with one call, which must not throw. The last two are well formed and carry
  // known ids, so they fail only their own requests and not the session.
  peer.session->receive(reply(sftp::Type::name, peer.idOf(0), u32(1) + str("/home/u") + str("") + u32(0)) +
                        reply(sftp::Type::handle, peer.idOf(1), str("H1")) +
                        reply(sftp::Type::attrs, peer.idOf(2), u32(0x5) + u64(42) + u32(0100644)) +
                        status(peer.idOf(3), SftpStatus::ok) + status(peer.idOf(4), SftpStatus::ok) +
                        reply(sftp::Type::data, peer.idOf(5), str("abc")) +
                        reply(sftp::Type::handle, peer.idOf(6), str("?")));
  EXPECT_EQ(await(path), "/home/u");
  EXPECT_EQ(await(opened), "H1");
  const auto a = await(attrs);
  EXPECT_EQ(a.size, 42u);
  EXPECT_TRUE(a.isRegular());
  EXPECT_NO_THROW(await(written));
  EXPECT_NO_THROW(await(renamed));
  EXPECT_THROW(await(tooLong), SftpProtocolError) << "more bytes than asked";
  EXPECT_THROW(await(wrongKind), SftpProtocolError);
}

TEST(SftpSession, ListingReadsUntilEofAndAlwaysClosesItsHandle) {
  // The second round refuses the second readdir, to see that the handle is closed on the way out
  // of an error too.
  for (bool failing : {false, true}) {
    Peer peer;
    peer.start();
    auto listing = peer.session->listDirectory("/d");
    ASSERT_EQ(peer.typeOf(0), sftp::Type::opendir);
    peer.session->receive(reply(sftp::Type::handle, peer.idOf(0), str("D")));
    // The listing goes on from the main loop once its reply is in, so the next request appears
    // only after the loop has run.
    test::drain();
    ASSERT_EQ(peer.typeOf(1), sftp::Type::readdir);
    // Three names of which one counts: "." and ".." have to be left out of the result.
    peer.session->receive(reply(sftp::Type::name, peer.idOf(1),
                                u32(3) + str(".") + str("") + u32(0) + str("..") + str("") + u32(0) + str("a") +
                                    str("") + u32(4) + u32(040755)));
    test::drain();
    ASSERT_EQ(peer.typeOf(2), sftp::Type::readdir);
    peer.session->receive(failing ? status(peer.idOf(2), SftpStatus::permissionDenied)
                                  : reply(sftp::Type::name, peer.idOf(2), u32(1) + str("b") + str("") + u32(0)));
    test::drain();
    if (!failing) {
      ASSERT_EQ(peer.typeOf(3), sftp::Type::readdir);
      peer.session->receive(status(peer.idOf(3), SftpStatus::eof));
      test::drain();
    }
    // Packet 0 is the opendir, followed by two readdirs when failing or three otherwise, so the
    // close is packet 3 or 4.
    const std::size_t closeAt = failing ? 3 : 4;
    ASSERT_EQ(peer.sent.size(), closeAt + 1);
    EXPECT_EQ(peer.sent[closeAt], sftp::encodeClose(peer.idOf(closeAt), "D"));
    peer.session->receive(status(peer.idOf(closeAt), SftpStatus::ok));
    // The close itself succeeded, yet the refused readdir must still be what the caller gets.
    if (failing) {
      EXPECT_THROW(await(listing), SftpError);
    } else {
      const auto entries = await(listing);
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].filename, "a");
      EXPECT_TRUE(entries[0].attrs.isDirectory());
      EXPECT_EQ(entries[1].filename, "b");
    }
  }
}

TEST(SftpSession, EndingFailsEveryPendingAndLaterRequest) {
  Peer peer;
  peer.start();
  auto first = peer.session->read("h", 0, 10);
  auto second = peer.session->stat("x");
  // A plain end gives pending requests connectionLost, unlike a broken reply, after which they
  // fail with SftpProtocolError.
  peer.session->end();
  try {
    await(first);
    ADD_FAILURE();
  } catch (const SftpError& e) {
    EXPECT_EQ(e.code(), SftpStatus::connectionLost);
  }
  EXPECT_THROW(await(second), SftpError);
  auto later = peer.session->remove("x");
  EXPECT_THROW(await(later), SftpError);
  // Only the read and the stat went out; the remove failed without sending a packet.
  EXPECT_EQ(peer.sent.size(), 2u) << "nothing is sent once the session ended";
}

TEST(SftpSession, BrokenRepliesEndTheSession) {
  // The too long packet consists of its length alone, which must be enough to refuse it. The last
  // one claims a message of 100 bytes and holds 2.
  const std::string cases[] = {
      status(999, SftpStatus::ok),                          // a request never made
      framed("\x02"s + u32(3)),                             // a second VERSION
      u32(sftp::kMaxPacketLength + 1),                      // too long to accept
      framed("\x65"s + u32(1) + u32(4) + u32(100) + "ab"),  // a message longer than its packet
  };
  // Each case gets a fresh session, because the first broken reply ends it. The error must reach
  // both the caller of receive() and the read that was waiting.
  for (const auto& bytes : cases) {
    Peer peer;
    peer.start();
    auto pending = peer.session->read("h", 0, 10);
    EXPECT_THROW(peer.session->receive(bytes), SftpProtocolError);
    EXPECT_TRUE(peer.session->ended());
    EXPECT_THROW(await(pending), SftpProtocolError);
  }
}

TEST(SftpSession, ReadsAreCappedToWhatAReplyCanCarry) {
  Peer peer;
  peer.start();
  // The cap shows in the packet that is sent. The reply then carries exactly the capped amount,
  // which must neither exceed the packet limit nor count as more than was asked.
  auto reading = peer.session->read("h", 0, 0xFFFFFFFF);
  EXPECT_EQ(peer.sent.at(0), sftp::encodeRead(peer.idOf(0), "h", 0, SftpSession::kMaxReadLength));
  peer.session->receive(reply(sftp::Type::data, peer.idOf(0), str(std::string(SftpSession::kMaxReadLength, 'x'))));
  EXPECT_EQ(await(reading).size(), SftpSession::kMaxReadLength);
}

}  // namespace
}  // namespace ostrel
