#include "core/sftp/sftp_packets.h"

namespace ostrel::sftp {

namespace {

constexpr uint32_t kAttrSize = 0x00000001;
constexpr uint32_t kAttrUidGid = 0x00000002;
constexpr uint32_t kAttrPermissions = 0x00000004;
constexpr uint32_t kAttrTimes = 0x00000008;
constexpr uint32_t kAttrExtended = 0x80000000;

// Builds one packet; the length field is filled in by finish().
class Writer {
 public:
  explicit Writer(Type type) {
    out_.assign(4, '\0');
    byte(static_cast<uint8_t>(type));
  }
  Writer(Type type, uint32_t id) : Writer(type) { u32(id); }

  Writer& byte(uint8_t v) {
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  Writer& u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>((v >> shift) & 0xFF));
    return *this;
  }
  Writer& u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    return u32(static_cast<uint32_t>(v));
  }
  Writer& string(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
    return *this;
  }
  Writer& attrs(const SftpAttributes& a) {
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
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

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

std::string pathRequest(Type type, uint32_t id, std::string_view path) {
  return Writer(type, id).string(path).finish();
}

}  // namespace

std::string encodeInit(uint32_t version) { return Writer(Type::init).u32(version).finish(); }
std::string encodeRealpath(uint32_t id, std::string_view path) { return pathRequest(Type::realpath, id, path); }
std::string encodeOpendir(uint32_t id, std::string_view path) { return pathRequest(Type::opendir, id, path); }
std::string encodeReaddir(uint32_t id, std::string_view handle) { return pathRequest(Type::readdir, id, handle); }
std::string encodeClose(uint32_t id, std::string_view handle) { return pathRequest(Type::close, id, handle); }
std::string encodeLstat(uint32_t id, std::string_view path) { return pathRequest(Type::lstat, id, path); }
std::string encodeStat(uint32_t id, std::string_view path) { return pathRequest(Type::stat, id, path); }
std::string encodeFstat(uint32_t id, std::string_view handle) { return pathRequest(Type::fstat, id, handle); }
std::string encodeRemove(uint32_t id, std::string_view path) { return pathRequest(Type::remove, id, path); }

std::string encodeOpen(uint32_t id, std::string_view path, uint32_t pflags, const SftpAttributes& attrs) {
  return Writer(Type::open, id).string(path).u32(pflags).attrs(attrs).finish();
}
std::string encodeRead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t length) {
  return Writer(Type::read, id).string(handle).u64(offset).u32(length).finish();
}
std::string encodeWrite(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data) {
  return Writer(Type::write, id).string(handle).u64(offset).string(data).finish();
}
std::string encodeRename(uint32_t id, std::string_view from, std::string_view to) {
  return Writer(Type::rename, id).string(from).string(to).finish();
}
std::string encodePosixRename(uint32_t id, std::string_view from, std::string_view to) {
  return Writer(Type::extended, id).string("posix-rename@openssh.com").string(from).string(to).finish();
}
std::string encodeMkdir(uint32_t id, std::string_view path, const SftpAttributes& attrs) {
  return Writer(Type::mkdir, id).string(path).attrs(attrs).finish();
}
std::string encodeLimits(uint32_t id) { return Writer(Type::extended, id).string("limits@openssh.com").finish(); }

std::optional<std::size_t> framedLength(std::string_view buffer) {
  if (buffer.size() < 4) return std::nullopt;
  const uint32_t length = Reader(buffer.substr(0, 4)).u32();
  if (length == 0 || length > kMaxPacketLength) throw SftpProtocolError("The SFTP reply is too long");
  const std::size_t whole = std::size_t{4} + length;
  if (buffer.size() < whole) return std::nullopt;
  return whole;
}

Reply decodeReply(std::string_view packet) {
  Reader in(packet);
  const auto type = static_cast<Type>(in.byte());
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
    case Type::handle:
      return HandleReply{id, std::string(in.string())};
    case Type::data:
      return DataReply{id, std::string(in.string())};
    case Type::name: {
      NameReply reply{id, {}};
      const uint32_t count = in.u32();
      // Each entry takes at least two empty strings and an attribute flag word.
      if (count > in.left() / 12) throw SftpProtocolError("The SFTP reply is truncated");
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
    case Type::attrs:
      return AttrsReply{id, in.attrs()};
    case Type::extendedReply: {
      const auto rest = packet.substr(packet.size() - in.left());
      return ExtendedReply{id, std::string(rest)};
    }
    default:
      throw SftpProtocolError("The SFTP reply has an unknown type");
  }
}

SftpLimits decodeLimits(std::string_view data) {
  Reader in(data);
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
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, VersionReply>) {
          return 0;
        } else {
          return r.id;
        }
      },
      reply);
}

}  // namespace ostrel::sftp
