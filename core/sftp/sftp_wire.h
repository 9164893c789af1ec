// The fields of SFTP packets (big-endian integers, length-prefixed strings,
// attribute blocks), written into one packet or read from one with every
// length checked against what is left. The client's codec uses them, and so
// does the scripted server in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sftp/sftp_packets.h"

namespace ostrel::sftp {

inline constexpr uint32_t kAttrSize = 0x00000001;
inline constexpr uint32_t kAttrUidGid = 0x00000002;
inline constexpr uint32_t kAttrPermissions = 0x00000004;
inline constexpr uint32_t kAttrTimes = 0x00000008;
inline constexpr uint32_t kAttrExtended = 0x80000000;

// Builds one packet; the length field is filled in by finish().
class WireWriter {
 public:
  explicit WireWriter(Type type) {
    out_.assign(4, '\0');
    byte(static_cast<uint8_t>(type));
  }
  WireWriter(Type type, uint32_t id) : WireWriter(type) { u32(id); }

  WireWriter& byte(uint8_t v) {
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  WireWriter& u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>((v >> shift) & 0xFF));
    return *this;
  }
  WireWriter& u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    return u32(static_cast<uint32_t>(v));
  }
  WireWriter& string(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
    return *this;
  }
  WireWriter& attrs(const SftpAttributes& a) {
    uint32_t flags = 0;
    if (a.size) flags |= kAttrSize;
    if (a.uid && a.gid) flags |= kAttrUidGid;
    if (a.permissions) flags |= kAttrPermissions;
    if (a.atime && a.mtime) flags |= kAttrTimes;
    u32(flags);
    if (a.size) u64(*a.size);
    if (flags & kAttrUidGid) u32(*a.uid).u32(*a.gid);
    if (a.permissions) u32(*a.permissions);
    if (flags & kAttrTimes) u32(*a.atime).u32(*a.mtime);
    return *this;
  }
  std::string finish() {
    const auto length = static_cast<uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Reads fields from a packet, each checked against what is left.
class WireReader {
 public:
  explicit WireReader(std::string_view in) : in_(in) {}

  bool empty() const { return in_.empty(); }
  std::size_t left() const { return in_.size(); }

  uint8_t byte() { return static_cast<uint8_t>(take(1)[0]); }
  uint32_t u32() {
    const auto b = take(4);
    uint32_t v = 0;
    for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
  }
  uint64_t u64() {
    const uint64_t high = u32();
    return (high << 32) | u32();
  }
  // The length is checked before the bytes are copied anywhere.
  std::string_view string() { return take(u32()); }

  SftpAttributes attrs() {
    SftpAttributes a;
    const uint32_t flags = u32();
    if (flags & kAttrSize) a.size = u64();
    if (flags & kAttrUidGid) {
      a.uid = u32();
      a.gid = u32();
    }
    if (flags & kAttrPermissions) a.permissions = u32();
    if (flags & kAttrTimes) {
      a.atime = u32();
      a.mtime = u32();
    }
    if (flags & kAttrExtended) {
      const uint32_t count = u32();
      // Each pair takes at least two empty strings.
      if (count > left() / 8) truncated();
      for (uint32_t i = 0; i < count; ++i) {
        string();
        string();
      }
    }
    return a;
  }

 private:
  [[noreturn]] static void truncated() { throw SftpProtocolError("The SFTP reply is truncated"); }

  std::string_view take(std::size_t n) {
    if (n > in_.size()) truncated();
    const auto part = in_.substr(0, n);
    in_.remove_prefix(n);
    return part;
  }

  std::string_view in_;
};

}  // namespace ostrel::sftp
