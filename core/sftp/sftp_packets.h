// SFTP version 3 packets as bytes, both ways, without any I/O. A packet on
// the wire is a uint32 length, then that many bytes: a type byte, (for all
// but INIT and VERSION) a uint32 request id, and the type's fields. Integers
// are big-endian; strings are a uint32 length and the bytes.
//
// Decoding trusts nothing: every length and count is checked against the
// bytes actually present before anything is allocated, and a malformed reply
// throws SftpProtocolError.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

// Status codes of a STATUS reply.
enum class SftpStatus : uint32_t {
  ok = 0,
  eof = 1,
  noSuchFile = 2,
  permissionDenied = 3,
  failure = 4,
  badMessage = 5,
  noConnection = 6,
  connectionLost = 7,
  opUnsupported = 8,
};

// The server answered a request with a status other than ok, or the channel
// ended before it answered (connectionLost). message is the server's text.
class SftpError : public std::runtime_error {
 public:
  SftpError(SftpStatus code, const std::string& message)
      : std::runtime_error(message.empty() ? "SFTP request failed" : message), code_(code) {}
  SftpStatus code() const { return code_; }

 private:
  SftpStatus code_;
};

// The server sent bytes that are not a valid reply; the session cannot go on.
class SftpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Open flags of an OPEN request.
namespace sftp_open {
constexpr uint32_t read = 0x01;
constexpr uint32_t write = 0x02;
constexpr uint32_t append = 0x04;
constexpr uint32_t create = 0x08;
constexpr uint32_t truncate = 0x10;
constexpr uint32_t exclusive = 0x20;
}  // namespace sftp_open

// File attributes; each field is present only when the server sent it.
// Extended attribute pairs are checked and dropped.
struct SftpAttributes {
  std::optional<uint64_t> size;
  std::optional<uint32_t> uid;
  std::optional<uint32_t> gid;
  std::optional<uint32_t> permissions;
  std::optional<uint32_t> atime;
  std::optional<uint32_t> mtime;

  // The file type from the permissions; an entry without permissions is none
  // of these.
  bool isRegular() const { return permissions && (*permissions & 0xF000) == 0x8000; }
  bool isDirectory() const { return permissions && (*permissions & 0xF000) == 0x4000; }
  bool isSymlink() const { return permissions && (*permissions & 0xF000) == 0xA000; }
  bool operator==(const SftpAttributes&) const = default;
};

struct SftpName {
  std::string filename;
  std::string longname;
  SftpAttributes attrs;
};

// What limits@openssh.com reports; a zero means "no limit given".
struct SftpLimits {
  uint64_t maxPacketLength = 0;
  uint64_t maxReadLength = 0;
  uint64_t maxWriteLength = 0;
  uint64_t maxOpenHandles = 0;
};

namespace sftp {

// The largest packet (its length field) we accept from a server, as
// OpenSSH's own limit: room for a 256 KiB read reply and its header.
constexpr uint32_t kMaxPacketLength = 256 * 1024 + 1024;

// Packet types.
enum class Type : uint8_t {
  init = 1,
  version = 2,
  open = 3,
  close = 4,
  read = 5,
  write = 6,
  lstat = 7,
  fstat = 8,
  opendir = 11,
  readdir = 12,
  remove = 13,
  mkdir = 14,
  realpath = 16,
  stat = 17,
  rename = 18,
  status = 101,
  handle = 102,
  data = 103,
  name = 104,
  attrs = 105,
  extended = 200,
  extendedReply = 201,
};

// Requests, each a whole packet with its length field.
std::string encodeInit(uint32_t version = 3);
std::string encodeRealpath(uint32_t id, std::string_view path);
std::string encodeOpendir(uint32_t id, std::string_view path);
std::string encodeReaddir(uint32_t id, std::string_view handle);
std::string encodeClose(uint32_t id, std::string_view handle);
std::string encodeLstat(uint32_t id, std::string_view path);
std::string encodeStat(uint32_t id, std::string_view path);
std::string encodeFstat(uint32_t id, std::string_view handle);
std::string encodeOpen(uint32_t id, std::string_view path, uint32_t pflags, const SftpAttributes& attrs);
std::string encodeRead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t length);
std::string encodeWrite(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data);
std::string encodeRename(uint32_t id, std::string_view from, std::string_view to);
std::string encodePosixRename(uint32_t id, std::string_view from, std::string_view to);
std::string encodeRemove(uint32_t id, std::string_view path);
std::string encodeMkdir(uint32_t id, std::string_view path, const SftpAttributes& attrs);
std::string encodeLimits(uint32_t id);

struct VersionReply {
  uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, version text
};
struct StatusReply {
  uint32_t id = 0;
  SftpStatus code = SftpStatus::ok;  // codes past the known ones arrive as they are
  std::string message;
};
struct HandleReply {
  uint32_t id = 0;
  std::string handle;
};
struct DataReply {
  uint32_t id = 0;
  std::string data;
};
struct NameReply {
  uint32_t id = 0;
  std::vector<SftpName> names;
};
struct AttrsReply {
  uint32_t id = 0;
  SftpAttributes attrs;
};
// The request-specific rest of the reply, decoded by whoever asked.
struct ExtendedReply {
  uint32_t id = 0;
  std::string data;
};
using Reply = std::variant<VersionReply, StatusReply, HandleReply, DataReply, NameReply, AttrsReply, ExtendedReply>;

// The length of the first whole packet in buffer, length field included, or
// nothing while it is incomplete. Throws SftpProtocolError for a length of
// zero or above kMaxPacketLength.
std::optional<std::size_t> framedLength(std::string_view buffer);

// Decodes one packet without its length field (type byte first). Throws
// SftpProtocolError for an unknown type or a truncated field. Bytes after the
// last field are ignored, as later protocol versions add fields there; a
// STATUS without its message (older servers) has an empty one.
Reply decodeReply(std::string_view packet);

// The reply of limits@openssh.com.
SftpLimits decodeLimits(std::string_view data);

// The request id of a reply other than VERSION.
uint32_t replyId(const Reply& reply);

}  // namespace sftp
}  // namespace ostrel
