/*
 * Turns requests into framed bytes and a server's bytes into typed replies, keeping no state
 * between calls. On the way in, framedLength tells how much of a buffer is the first packet; the
 * caller strips the four length bytes and hands the rest to decodeReply. Buffering partial packets
 * and matching ids to requests is the caller's part. An extended reply takes a second step, such
 * as decodeLimits, because only the requester knows its layout.
 */
#include "core/sftp/sftp_packets.h"

#include "core/sftp/sftp_wire.h"

namespace ostrel::sftp {

namespace {

// Serves paths and handles alike: both travel as one length-prefixed string after the id, so only
// the type byte tells the requests apart.
std::string pathRequest(Type type, uint32_t id, std::string_view path) {
  return WireWriter(type, id).string(path).finish();
}

}  // namespace

// INIT has no request id, so the version follows the type byte directly: version 3 gives length 5,
// then type 1 and four bytes for the 3.
std::string encodeInit(uint32_t version) { return WireWriter(Type::init).u32(version).finish(); }
std::string encodeRealpath(uint32_t id, std::string_view path) { return pathRequest(Type::realpath, id, path); }
std::string encodeOpendir(uint32_t id, std::string_view path) { return pathRequest(Type::opendir, id, path); }
std::string encodeReaddir(uint32_t id, std::string_view handle) { return pathRequest(Type::readdir, id, handle); }
std::string encodeClose(uint32_t id, std::string_view handle) { return pathRequest(Type::close, id, handle); }
std::string encodeLstat(uint32_t id, std::string_view path) { return pathRequest(Type::lstat, id, path); }
std::string encodeStat(uint32_t id, std::string_view path) { return pathRequest(Type::stat, id, path); }
std::string encodeFstat(uint32_t id, std::string_view handle) { return pathRequest(Type::fstat, id, handle); }
std::string encodeRemove(uint32_t id, std::string_view path) { return pathRequest(Type::remove, id, path); }

// pflags combines sftp_open bits: write, create and truncate together are 0x02 | 0x08 | 0x10 =
// 0x1A.
std::string encodeOpen(uint32_t id, std::string_view path, uint32_t pflags, const SftpAttributes& attrs) {
  return WireWriter(Type::open, id).string(path).u32(pflags).attrs(attrs).finish();
}
std::string encodeRead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t length) {
  return WireWriter(Type::read, id).string(handle).u64(offset).u32(length).finish();
}
std::string encodeWrite(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data) {
  return WireWriter(Type::write, id).string(handle).u64(offset).string(data).finish();
}
std::string encodeRename(uint32_t id, std::string_view from, std::string_view to) {
  return WireWriter(Type::rename, id).string(from).string(to).finish();
}
std::string encodePosixRename(uint32_t id, std::string_view from, std::string_view to) {
  return WireWriter(Type::extended, id).string("posix-rename@openssh.com").string(from).string(to).finish();
}
std::string encodeMkdir(uint32_t id, std::string_view path, const SftpAttributes& attrs) {
  return WireWriter(Type::mkdir, id).string(path).attrs(attrs).finish();
}
std::string encodeLimits(uint32_t id) { return WireWriter(Type::extended, id).string("limits@openssh.com").finish(); }

std::optional<std::size_t> framedLength(std::string_view buffer) {
  if (buffer.size() < 4) return std::nullopt;
  const uint32_t length = WireReader(buffer.substr(0, 4)).u32();
  // Judged from the first four bytes alone, so a length above 263168 is refused at once instead of
  // being buffered for. A length of zero would leave no type byte to decode.
  if (length == 0 || length > kMaxPacketLength) throw SftpProtocolError("The SFTP reply is too long");
  const std::size_t whole = std::size_t{4} + length;
  if (buffer.size() < whole) return std::nullopt;
  return whole;
}

Reply decodeReply(std::string_view packet) {
  WireReader in(packet);
  const auto type = static_cast<Type>(in.byte());
  // Handled before the id is read, because VERSION has none: the four bytes after its type are the
  // version number.
  if (type == Type::version) {
    VersionReply reply;
    reply.version = in.u32();
    while (!in.empty()) {
      const auto name = in.string();
      const auto version = in.string();
      reply.extensions.emplace_back(name, version);
    }
    return reply;
  }
  const uint32_t id = in.u32();
  switch (type) {
    case Type::status: {
      StatusReply reply{id, static_cast<SftpStatus>(in.u32()), {}};
      if (!in.empty()) reply.message = in.string();
      return reply;
    }
    case Type::handle: return HandleReply{id, std::string(in.string())};
    case Type::data: return DataReply{id, std::string(in.string())};
    case Type::name: {
      NameReply reply{id, {}};
      const uint32_t count = in.u32();
      // Each entry takes at least two empty strings and an attribute flag word.
      if (count > in.left() / 12) throw SftpProtocolError("The SFTP reply is truncated");
      // count is already bounded by the bytes present, so this cannot reserve for entries the
      // packet has no room for: with 30 bytes left, 30 / 12 = 2 and a count of 3 has thrown.
      reply.names.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        SftpName name;
        name.filename = in.string();
        name.longname = in.string();
        name.attrs = in.attrs();
        reply.names.push_back(std::move(name));
      }
      return reply;
    }
    case Type::attrs: return AttrsReply{id, in.attrs()};
    case Type::extendedReply: {
      // Type and id took 5 bytes, so a packet of 25 has 20 left and the rest starts at 25 - 20 =
      // 5.
      const auto rest = packet.substr(packet.size() - in.left());
      return ExtendedReply{id, std::string(rest)};
    }
    default: throw SftpProtocolError("The SFTP reply has an unknown type");
  }
}

SftpLimits decodeLimits(std::string_view data) {
  WireReader in(data);
  SftpLimits limits;
  limits.maxPacketLength = in.u64();
  limits.maxReadLength = in.u64();
  limits.maxWriteLength = in.u64();
  limits.maxOpenHandles = in.u64();
  return limits;
}

uint32_t replyId(const Reply& reply) {
  return std::visit(
      [](const auto& r) -> uint32_t {
        // VersionReply has no id member, so the branch must be dropped at compile time. The 0 is
        // no marker, as a request may carry that id too: callers sort out VERSION first, as
        // SftpSession::dispatch does.
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, VersionReply>) {
          return 0;
        } else {
          return r.id;
        }
      },
      reply);
}

}  // namespace ostrel::sftp
