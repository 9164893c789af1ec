#include "tests/support/fake_sftp.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace ostrel::test {

namespace {

enum : uint8_t {
  kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7, kFstat = 8,
  kRemove = 13, kStat = 17, kRename = 18, kStatus = 101, kHandle = 102, kData = 103, kAttrs = 105,
  kExtended = 200,
};
constexpr uint32_t kOk = 0, kEof = 1, kNoSuchFile = 2, kPermissionDenied = 3, kFailure = 4, kUnsupported = 8;
constexpr uint32_t kAttrSize = 0x1, kAttrUidGid = 0x2, kAttrPermissions = 0x4, kAttrTimes = 0x8;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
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
  std::string string() { return std::string(take(u32())); }

 private:
  std::string_view take(std::size_t n) {
    if (bytes_.size() < n) throw std::runtime_error("fake sftp: truncated request");
    const auto part = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return part;
  }
  std::string_view bytes_;
};

class Writer {
 public:
  explicit Writer(uint8_t type) { body_.push_back(static_cast<char>(type)); }
  Writer& u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) body_.push_back(static_cast<char>(v >> shift));
    return *this;
  }
  Writer& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
  Writer& string(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    body_.append(s);
    return *this;
  }
  std::string packet() const {
    std::string out;
    const auto n = static_cast<uint32_t>(body_.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
    return out + body_;
  }

 private:
  std::string body_;
};

std::string status(uint32_t id, uint32_t code) {
  return Writer(kStatus).u32(id).u32(code).string("").string("").packet();
}

std::string errnoStatus(uint32_t id) {
  const uint32_t code = errno == ENOENT ? kNoSuchFile : (errno == EACCES || errno == EPERM) ? kPermissionDenied
                                                                                               : kFailure;
  return status(id, code);
}

std::string attrs(uint32_t id, const struct stat& info, bool withSize) {
  Writer w(kAttrs);
  w.u32(id).u32((withSize ? kAttrSize : 0) | kAttrUidGid | kAttrPermissions | kAttrTimes);
  if (withSize) w.u64(static_cast<uint64_t>(info.st_size));
  w.u32(info.st_uid).u32(info.st_gid).u32(info.st_mode);
  w.u32(static_cast<uint32_t>(info.st_atime)).u32(static_cast<uint32_t>(info.st_mtime));
  return w.packet();
}

// Skips an attribute block; the client sends only empty ones.
void skipAttrs(Reader& in) {
  const uint32_t flags = in.u32();
  if (flags & kAttrSize) in.u64();
  if (flags & kAttrUidGid) in.u64();
  if (flags & kAttrPermissions) in.u32();
  if (flags & kAttrTimes) in.u64();
}

int openFlags(uint32_t pflags) {
  int flags = (pflags & 0x01) && (pflags & 0x02) ? O_RDWR : (pflags & 0x02) ? O_WRONLY : O_RDONLY;
  if (pflags & 0x04) flags |= O_APPEND;
  if (pflags & 0x08) flags |= O_CREAT;
  if (pflags & 0x10) flags |= O_TRUNC;
  if (pflags & 0x20) flags |= O_EXCL;
  return flags | O_CLOEXEC | O_NOCTTY;
}

}  // namespace

FakeSftp::~FakeSftp() {
  for (const auto& [handle, fd] : handles_) ::close(fd);
}

std::string FakeSftp::receive(std::string_view bytes) {
  inbox_.append(bytes);
  std::string out;
  while (inbox_.size() >= 4) {
    Reader length(inbox_);
    const uint32_t n = length.u32();
    if (inbox_.size() < 4 + std::size_t(n)) break;
    out += answer(std::string_view(inbox_).substr(4, n));
    inbox_.erase(0, 4 + std::size_t(n));
  }
  return out;
}

std::string FakeSftp::answer(std::string_view packet) {
  Reader in(packet);
  const uint8_t type = in.byte();
  if (type == kInit) {
    log_.push_back("INIT");
    Writer version(kVersion);
    version.u32(3);
    if (options_.announcePosixRename) version.string("posix-rename@openssh.com").string("1");
    return version.packet();
  }
  const uint32_t id = in.u32();
  const auto handle = [&](const std::string& text) {
    const auto found = handles_.find(text);
    return found == handles_.end() ? -1 : found->second;
  };
  switch (type) {
    case kOpen: {
      const std::string path = in.string();
      const uint32_t pflags = in.u32();
      skipAttrs(in);
      log_.push_back("OPEN " + path);
      const int fd = ::open(path.c_str(), openFlags(pflags), 0644);
      if (fd < 0) return errnoStatus(id);
      const std::string text = std::to_string(nextHandle_++);
      handles_[text] = fd;
      return Writer(kHandle).u32(id).string(text).packet();
    }
    case kClose: {
      const std::string text = in.string();
      log_.push_back("CLOSE");
      const int fd = handle(text);
      if (fd < 0) return status(id, kFailure);
      handles_.erase(text);
      return ::close(fd) == 0 ? status(id, kOk) : errnoStatus(id);
    }
    case kRead: {
      const int fd = handle(in.string());
      const uint64_t offset = in.u64();
      uint32_t length = in.u32();
      log_.push_back("READ " + std::to_string(length));
      if (options_.maxReadLength != 0) length = std::min(length, options_.maxReadLength);
      std::string data(length, '\0');
      const ssize_t n = ::pread(fd, data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0) return errnoStatus(id);
      if (n == 0) return status(id, kEof);
      data.resize(static_cast<std::size_t>(n));
      return Writer(kData).u32(id).string(data).packet();
    }
    case kWrite: {
      const int fd = handle(in.string());
      const uint64_t offset = in.u64();
      const std::string data = in.string();
      const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0) return errnoStatus(id);
      return status(id, std::size_t(n) == data.size() ? kOk : kFailure);
    }
    case kLstat:
    case kStat: {
      const std::string path = in.string();
      log_.push_back((type == kLstat ? "LSTAT " : "STAT ") + path);
      struct stat info {};
      const int rc = type == kLstat ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
      return rc == 0 ? attrs(id, info, true) : errnoStatus(id);
    }
    case kFstat: {
      const int fd = handle(in.string());
      log_.push_back("FSTAT");
      struct stat info {};
      return ::fstat(fd, &info) == 0 ? attrs(id, info, options_.sizeInFstat) : errnoStatus(id);
    }
    case kRemove: {
      const std::string path = in.string();
      log_.push_back("REMOVE " + path);
      if (!options_.failRemoveOf.empty() && path.ends_with(options_.failRemoveOf)) return status(id, kFailure);
      return ::unlink(path.c_str()) == 0 ? status(id, kOk) : errnoStatus(id);
    }
    case kRename: {
      const std::string from = in.string();
      const std::string to = in.string();
      log_.push_back("RENAME " + from + " " + to);
      if (!options_.failRenameFrom.empty() && from.ends_with(options_.failRenameFrom)) return status(id, kFailure);
      // The plain rename of version 3 refuses an existing destination.
      return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? status(id, kOk)
                                                                                             : errnoStatus(id);
    }
    case kExtended: {
      const std::string name = in.string();
      if (name != "posix-rename@openssh.com" || !options_.announcePosixRename) {
        log_.push_back("EXTENDED " + name);
        return status(id, kUnsupported);
      }
      const std::string from = in.string();
      const std::string to = in.string();
      log_.push_back("POSIX-RENAME " + from + " " + to);
      return ::rename(from.c_str(), to.c_str()) == 0 ? status(id, kOk) : errnoStatus(id);
    }
    default:
      log_.push_back("UNSUPPORTED " + std::to_string(type));
      return status(id, kUnsupported);
  }
}

}  // namespace ostrel::test
