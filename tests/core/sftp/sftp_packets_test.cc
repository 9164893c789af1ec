// The packet codec on exact bytes: requests against hand-written wire images,
// replies from hand-built packets, and every way a hostile server can lie
// about a length or a count (each must throw before anything is allocated).
#include <gtest/gtest.h>

#include <string>

#include "core/sftp/sftp_packets.h"

namespace ostrel {
namespace {

using namespace std::string_literals;

// Big-endian, as the protocol wants it: 0x01020304 becomes the bytes 01 02 03 04. Built from a
// list of chars, so the string is 4 bytes long even when some of them are zero.
std::string u32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }
// High word first: 0x1'0000'0002 becomes 00 00 00 01 00 00 00 02.
std::string u64(uint64_t v) { return u32(uint32_t(v >> 32)) + u32(uint32_t(v)); }
// The length counts bytes and doesn't stop at a zero, so the three-byte handle used below becomes
// 00 00 00 03 68 00 78.
std::string str(const std::string& s) { return u32(uint32_t(s.size())) + s; }
// The length doesn't include its own four bytes.
std::string framed(const std::string& body) { return u32(uint32_t(body.size())) + body; }
// A packet without its length field, which is the form decodeReply takes. A VERSION has no request
// id, so the tests build that one by hand.
std::string body(sftp::Type type, uint32_t id, const std::string& rest) { return char(type) + u32(id) + rest; }

TEST(SftpPackets, RequestsHaveTheirWireForm) {
  struct Case {
    const char* what;
    std::string encoded;
    std::string expected;
  };
  // The three sets cover the flags word that precedes the attributes: none gives 0 and no fields,
  // mode gives 4 and one field, and all gives 0xf and each field in wire order.
  SftpAttributes none;
  SftpAttributes mode;
  mode.permissions = 0755;
  SftpAttributes all;
  // Needs more than 32 bits, so an encoder that lost the high word would be caught. The read
  // offset further down does the same.
  all.size = 0x1'0000'0002;
  all.uid = 1000;
  all.gid = 100;
  all.permissions = 0100644;
  all.atime = 5;
  all.mtime = 6;
  // The expected images are put together from the local helpers and literal type bytes, not from
  // the encoder's own constants. In the exclusive open, 0x2a is write 0x02, create 0x08 and
  // exclusive 0x20. INIT carries its version where other requests have their id.
  const Case cases[] = {
      {"init", sftp::encodeInit(), framed("\x01"s + u32(3))},
      {"realpath", sftp::encodeRealpath(7, "."), framed("\x10"s + u32(7) + str("."))},
      {"opendir", sftp::encodeOpendir(1, "/tmp"), framed("\x0b"s + u32(1) + str("/tmp"))},
      {"readdir", sftp::encodeReaddir(2, "h\0x"s), framed("\x0c"s + u32(2) + str("h\0x"s))},
      {"close", sftp::encodeClose(3, "h"), framed("\x04"s + u32(3) + str("h"))},
      {"lstat", sftp::encodeLstat(4, "a"), framed("\x07"s + u32(4) + str("a"))},
      {"stat", sftp::encodeStat(5, "a"), framed("\x11"s + u32(5) + str("a"))},
      {"fstat", sftp::encodeFstat(6, "h"), framed("\x08"s + u32(6) + str("h"))},
      {"remove", sftp::encodeRemove(8, "a"), framed("\x0d"s + u32(8) + str("a"))},
      {"open exclusive, no attributes",
       sftp::encodeOpen(9, "f", sftp_open::write | sftp_open::create | sftp_open::exclusive, none),
       framed("\x03"s + u32(9) + str("f") + u32(0x2a) + u32(0))},
      {"open with every attribute", sftp::encodeOpen(9, "f", sftp_open::read, all),
       framed("\x03"s + u32(9) + str("f") + u32(1) + u32(0xf) + u64(0x1'0000'0002) + u32(1000) + u32(100) +
              u32(0100644) + u32(5) + u32(6))},
      {"read", sftp::encodeRead(10, "h", 0x1'0000'0000, 32768),
       framed("\x05"s + u32(10) + str("h") + u64(0x1'0000'0000) + u32(32768))},
      {"write", sftp::encodeWrite(11, "h", 9, "data"), framed("\x06"s + u32(11) + str("h") + u64(9) + str("data"))},
      {"rename", sftp::encodeRename(12, "a", "b"), framed("\x12"s + u32(12) + str("a") + str("b"))},
      {"posix-rename", sftp::encodePosixRename(13, "a", "b"),
       framed("\xc8"s + u32(13) + str("posix-rename@openssh.com") + str("a") + str("b"))},
      {"mkdir", sftp::encodeMkdir(14, "d", mode), framed("\x0e"s + u32(14) + str("d") + u32(4) + u32(0755))},
      {"limits", sftp::encodeLimits(15), framed("\xc8"s + u32(15) + str("limits@openssh.com"))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.what;
}

TEST(SftpPackets, RepliesDecode) {
  // std::get throws if the decoder chose another kind of reply, so each of these lines checks the
  // type as well.
  auto version = std::get<sftp::VersionReply>(sftp::decodeReply("\x02"s + u32(3) + str("posix-rename@openssh.com") +
                                                                str("1") + str("limits@openssh.com") + str("1")));
  EXPECT_EQ(version.version, 3u);
  ASSERT_EQ(version.extensions.size(), 2u);
  EXPECT_EQ(version.extensions[0], std::make_pair("posix-rename@openssh.com"s, "1"s));

  auto status = std::get<sftp::StatusReply>(
      sftp::decodeReply(body(sftp::Type::status, 4, u32(2) + str("No such file") + str("en"))));
  EXPECT_EQ(status.id, 4u);
  EXPECT_EQ(status.code, SftpStatus::noSuchFile);
  EXPECT_EQ(status.message, "No such file");
  // Older servers end a STATUS after its code.
  auto bare = std::get<sftp::StatusReply>(sftp::decodeReply(body(sftp::Type::status, 5, u32(1))));
  EXPECT_EQ(bare.code, SftpStatus::eof);
  EXPECT_EQ(bare.message, "");

  EXPECT_EQ(std::get<sftp::HandleReply>(sftp::decodeReply(body(sftp::Type::handle, 6, str("\0\1"s)))).handle, "\0\1"s);
  EXPECT_EQ(std::get<sftp::DataReply>(sftp::decodeReply(body(sftp::Type::data, 7, str("bytes")))).data, "bytes");

  // Flags 0x5 announce size and permissions. 0x80000004 announces permissions and extended pairs,
  // here a single one, which the decoder has to step over. Fields whose flag is missing must stay
  // empty and not turn into zero.
  auto names = std::get<sftp::NameReply>(
      sftp::decodeReply(body(sftp::Type::name, 8,
                             u32(2) + str("a") + str("-rw a") + u32(0x5) + u64(12) + u32(0100600) + str("l") +
                                 str("lrwx l") + u32(0x80000004) + u32(0120777) + u32(1) + str("ext") + str("val"))));
  ASSERT_EQ(names.names.size(), 2u);
  EXPECT_EQ(names.names[0].filename, "a");
  EXPECT_EQ(names.names[0].longname, "-rw a");
  EXPECT_EQ(names.names[0].attrs.size, 12u);
  EXPECT_TRUE(names.names[0].attrs.isRegular());
  EXPECT_FALSE(names.names[0].attrs.mtime);
  EXPECT_TRUE(names.names[1].attrs.isSymlink());
  EXPECT_FALSE(names.names[1].attrs.size);

  // Flag 0x8 brings both times, access time first, so 1 is atime and 2 is mtime.
  auto attrs = std::get<sftp::AttrsReply>(sftp::decodeReply(body(sftp::Type::attrs, 9, u32(0x8) + u32(1) + u32(2))));
  EXPECT_EQ(attrs.attrs.mtime, 2u);
  EXPECT_FALSE(attrs.attrs.permissions);
  EXPECT_FALSE(attrs.attrs.isRegular()) << "without permissions an entry is no regular file";

  auto extended = std::get<sftp::ExtendedReply>(
      sftp::decodeReply(body(sftp::Type::extendedReply, 10, u64(1) + u64(2) + u64(3) + u64(4))));
  EXPECT_EQ(sftp::replyId(extended), 10u);
  // The reply itself keeps its payload as raw bytes, because only the request tells what they
  // mean. Four different numbers make swapped fields visible.
  auto limits = sftp::decodeLimits(extended.data);
  EXPECT_EQ(limits.maxPacketLength, 1u);
  EXPECT_EQ(limits.maxReadLength, 2u);
  EXPECT_EQ(limits.maxWriteLength, 3u);
  EXPECT_EQ(limits.maxOpenHandles, 4u);
}

// Every proper prefix of a valid reply is truncated somewhere.
TEST(SftpPackets, EveryTruncationThrows) {
  const std::string replies[] = {
      "\x02"s + u32(3) + str("posix-rename@openssh.com") + str("1"),
      body(sftp::Type::status, 1, u32(4) + str("failed")),
      body(sftp::Type::handle, 1, str("handle")),
      body(sftp::Type::data, 1, str("some data")),
      body(sftp::Type::name, 1,
           u32(1) + str("n") + str("l") + u32(0x8000000f) + u64(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6) +
               u32(1) + str("k") + str("v")),
      body(sftp::Type::attrs, 1, u32(0xf) + u64(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6)),
  };
  for (const auto& reply : replies) {
    // The whole reply has to decode first, or the exceptions below could come from a bad sample
    // instead of the cut.
    ASSERT_NO_THROW(sftp::decodeReply(reply));
    // A STATUS may end after its code; a VERSION after its version.
    const std::size_t shortest = reply[0] == '\x65' ? 9 : reply[0] == '\x02' ? 5 : 0;
    // Tries each length from nothing up to one byte short. A STATUS is complete at 9 bytes (type
    // 1, id 4, code 4) and a VERSION at 5 (type 1, version 4), so those cuts are left out. For the
    // other types 0 is the one left out; the empty packet has its own case in the next test.
    for (std::size_t n = 0; n < reply.size(); ++n) {
      if (n == shortest) continue;
      EXPECT_THROW(sftp::decodeReply(reply.substr(0, n)), SftpProtocolError) << int(reply[0]) << " cut at " << n;
    }
  }
  // 24 bytes where four 64-bit numbers need 32.
  EXPECT_THROW(sftp::decodeLimits(u64(1) + u64(2) + u64(3)), SftpProtocolError);
}

TEST(SftpPackets, HostileLengthsAndCountsFailWithoutAllocating) {
  struct Case {
    const char* what;
    std::string packet;
  };
  // Each packet is sound up to the one field that lies. The count one past the entries is the
  // narrow case: its first entry decodes fully and only the second finds no bytes. The extension
  // with a huge version has a good name, so the error must come from the second string of the
  // pair.
  const Case cases[] = {
      {"a 4 GiB string", body(sftp::Type::data, 1, u32(0xFFFFFFFF) + "abc")},
      {"a handle longer than the packet", body(sftp::Type::handle, 1, u32(100) + "x")},
      {"a NAME count of 2^32-1", body(sftp::Type::name, 1, u32(0xFFFFFFFF) + str("a") + str("b") + u32(0))},
      {"a NAME count one past the entries", body(sftp::Type::name, 1, u32(2) + str("a") + str("b") + u32(0))},
      {"2^32-1 extended attribute pairs", body(sftp::Type::attrs, 1, u32(0x80000000) + u32(0xFFFFFFFF))},
      {"an extension with a huge version", "\x02"s + u32(3) + str("x") + u32(0x7FFFFFFF)},
      {"an unknown type", body(sftp::Type(99), 1, "")},
      {"a request type", body(sftp::Type::open, 1, str("f") + u32(0) + u32(0))},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_THROW(sftp::decodeReply(c.packet), SftpProtocolError) << c.what;
}

TEST(SftpPackets, FramingWaitsForWholePacketsAndRefusesOversizedOnes) {
  const std::string packet = framed(body(sftp::Type::status, 1, u32(0)));
  // The packet is 4 + 9 = 13 bytes long, so the prefixes of 0 to 12 bytes all have to ask for
  // more. The first four of them don't even hold the whole length field.
  for (std::size_t n = 0; n < packet.size(); ++n) EXPECT_FALSE(sftp::framedLength(packet.substr(0, n))) << n;
  // The result includes the length field, 13 here, and bytes of a following packet don't change
  // it.
  EXPECT_EQ(sftp::framedLength(packet + "next"), packet.size());
  // The largest allowed length is still accepted and waits for its body. One more is refused from
  // the length alone, before any of the body has arrived.
  EXPECT_EQ(sftp::framedLength(u32(sftp::kMaxPacketLength)), std::nullopt);
  EXPECT_THROW(sftp::framedLength(u32(sftp::kMaxPacketLength + 1)), SftpProtocolError);
  EXPECT_THROW(sftp::framedLength(u32(0xFFFFFFFF)), SftpProtocolError);
  // A packet needs at least its type byte, so a length of zero can't be waited out and is an
  // error.
  EXPECT_THROW(sftp::framedLength(u32(0)), SftpProtocolError);
}

}  // namespace
}  // namespace ostrel
