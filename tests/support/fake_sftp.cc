/*
 * Answers SFTP requests by running the matching system calls on local files, in the calling thread
 * and without a socket. Client bytes gather in a buffer, each whole packet is cut out and
 * answered, and the replies are joined in request order. Open files live in a map from handle text
 * to descriptor, which OPEN fills, CLOSE empties and the destructor clears up. The options bend
 * single answers, and the log keeps what was asked even when the answer is a refusal.
 */
#include "tests/support/fake_sftp.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "core/sftp/sftp_wire.h"

namespace ostrel::test {

namespace {

using sftp::Type;
using sftp::WireReader;
using sftp::WireWriter;

// The two empty strings are the message and language fields that version 3 puts after the code.
std::string status(uint32_t id, SftpStatus code) {
  return WireWriter(Type::status, id).u32(static_cast<uint32_t>(code)).string("").string("").finish();
}

// Reads errno, so it has to follow the failed call directly, before another call can overwrite it.
// What has no code of its own becomes a plain failure: EEXIST from a rename, for example.
std::string errnoStatus(uint32_t id) {
  const SftpStatus code = errno == ENOENT                       ? SftpStatus::noSuchFile
                          : (errno == EACCES || errno == EPERM) ? SftpStatus::permissionDenied
                                                                : SftpStatus::failure;
  return status(id, code);
}

std::string attrs(uint32_t id, const struct stat& info, bool withSize) {
  SftpAttributes a;
  if (withSize) a.size = static_cast<uint64_t>(info.st_size);
  a.uid = info.st_uid;
  a.gid = info.st_gid;
  // The whole st_mode goes out, file type bits included, so a client can tell a folder from a
  // file.
  a.permissions = info.st_mode;
  a.atime = static_cast<uint32_t>(info.st_atime);
  a.mtime = static_cast<uint32_t>(info.st_mtime);
  return WireWriter(Type::attrs, id).attrs(a).finish();
}

int openFlags(uint32_t pflags) {
  const bool reads = pflags & sftp_open::read, writes = pflags & sftp_open::write;
  // With neither read nor write asked for, the file opens read-only. Write, create and exclusive
  // together give O_WRONLY, O_CREAT and O_EXCL.
  int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (pflags & sftp_open::append) flags |= O_APPEND;
  if (pflags & sftp_open::create) flags |= O_CREAT;
  if (pflags & sftp_open::truncate) flags |= O_TRUNC;
  if (pflags & sftp_open::exclusive) flags |= O_EXCL;
  return flags | O_CLOEXEC | O_NOCTTY;
}

}  // namespace

FakeSftp::~FakeSftp() {
  // Closes what the client left open, for instance when a transfer broke off.
  for (const auto& [handle, fd] : handles_) ::close(fd);
}

// Input may be split or joined anywhere. If 10 bytes arrive and the prefix says 5, the first 9 are
// answered and the last one waits for the next call.
std::string FakeSftp::receive(std::string_view bytes) {
  inbox_.append(bytes);
  std::string out;
  while (inbox_.size() >= 4) {
    WireReader length(inbox_);
    const uint32_t n = length.u32();
    if (inbox_.size() < 4 + std::size_t(n)) break;
    // The packet is a view into the inbox, so it must be answered before the erase below moves the
    // bytes.
    out += answer(std::string_view(inbox_).substr(4, n));
    inbox_.erase(0, 4 + std::size_t(n));
  }
  return out;
}

std::string FakeSftp::answer(std::string_view packet) {
  WireReader in(packet);
  const uint8_t type = in.byte();
  // INIT carries a version where other requests carry an id, so it is handled before the id is
  // read. The reply is version 3 whatever the client named.
  if (type == static_cast<uint8_t>(Type::init)) {
    log_.push_back("INIT");
    WireWriter version(Type::version);
    version.u32(3);
    if (options_.announcePosixRename) version.string("posix-rename@openssh.com").string("1");
    return version.finish();
  }
  const uint32_t id = in.u32();
  // An unknown handle becomes -1, on which the system calls below fail with EBADF, so the client
  // gets a failure status.
  const auto handle = [&](std::string_view text) {
    const auto found = handles_.find(std::string(text));
    return found == handles_.end() ? -1 : found->second;
  };
  switch (static_cast<Type>(type)) {
    case Type::open: {
      const std::string path(in.string());
      const uint32_t pflags = in.u32();
      in.attrs();  // the client sends only empty ones
      log_.push_back("OPEN " + path);
      const int fd = ::open(path.c_str(), openFlags(pflags), 0644);
      if (fd < 0) return errnoStatus(id);
      // Handles count up from "1" and are not descriptor numbers. A closed handle therefore stays
      // unknown even when the system reuses its descriptor.
      const std::string text = std::to_string(nextHandle_++);
      handles_[text] = fd;
      return WireWriter(Type::handle, id).string(text).finish();
    }
    case Type::close: {
      const std::string text(in.string());
      log_.push_back("CLOSE");
      const int fd = handle(text);
      if (fd < 0) return status(id, SftpStatus::failure);
      // Erased before the close, so the destructor can't close the same descriptor again, even if
      // this close reports an error.
      handles_.erase(text);
      return ::close(fd) == 0 ? status(id, SftpStatus::ok) : errnoStatus(id);
    }
    case Type::read: {
      const int fd = handle(in.string());
      const uint64_t offset = in.u64();
      uint32_t length = in.u32();
      log_.push_back("READ " + std::to_string(length));
      // The log line above keeps the length asked for. With a limit of 1000, a READ of 32768 is
      // logged as 32768 and brings at most 1000 bytes, so the client must ask for the rest.
      if (options_.maxReadLength != 0) length = std::min(length, options_.maxReadLength);
      std::string data(length, '\0');
      const ssize_t n = ::pread(fd, data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0) return errnoStatus(id);
      if (n == 0) return status(id, SftpStatus::eof);
      data.resize(static_cast<std::size_t>(n));
      return WireWriter(Type::data, id).string(data).finish();
    }
    case Type::write: {
      const int fd = handle(in.string());
      const uint64_t offset = in.u64();
      const std::string data(in.string());
      const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0) return errnoStatus(id);
      // The reply has no room for a byte count, so a short write counts as a failure.
      return status(id, std::size_t(n) == data.size() ? SftpStatus::ok : SftpStatus::failure);
    }
    case Type::lstat:
    case Type::stat: {
      const std::string path(in.string());
      log_.push_back((type == static_cast<uint8_t>(Type::lstat) ? "LSTAT " : "STAT ") + path);
      struct stat info {};
      const int rc =
          type == static_cast<uint8_t>(Type::lstat) ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
      return rc == 0 ? attrs(id, info, true) : errnoStatus(id);
    }
    case Type::fstat: {
      const int fd = handle(in.string());
      log_.push_back("FSTAT");
      struct stat info {};
      // Only this answer can lack the size; STAT and LSTAT keep it.
      return ::fstat(fd, &info) == 0 ? attrs(id, info, options_.sizeInFstat) : errnoStatus(id);
    }
    case Type::remove: {
      const std::string path(in.string());
      log_.push_back("REMOVE " + path);
      // Refused after logging and before the unlink, so the attempt shows in the log and the file
      // stays.
      if (!options_.failRemoveOf.empty() && path.ends_with(options_.failRemoveOf))
        return status(id, SftpStatus::failure);
      return ::unlink(path.c_str()) == 0 ? status(id, SftpStatus::ok) : errnoStatus(id);
    }
    case Type::rename: {
      const std::string from(in.string());
      const std::string to(in.string());
      log_.push_back("RENAME " + from + " " + to);
      if (!options_.failRenameFrom.empty() && from.ends_with(options_.failRenameFrom))
        return status(id, SftpStatus::failure);
      // The plain rename of version 3 refuses an existing destination.
      return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
                 ? status(id, SftpStatus::ok)
                 : errnoStatus(id);
    }
    case Type::extended: {
      const std::string name(in.string());
      // An unannounced posix-rename is refused like an unknown extension, which catches a client
      // that tries it anyway.
      if (name != "posix-rename@openssh.com" || !options_.announcePosixRename) {
        log_.push_back("EXTENDED " + name);
        return status(id, SftpStatus::opUnsupported);
      }
      const std::string from(in.string());
      const std::string to(in.string());
      log_.push_back("POSIX-RENAME " + from + " " + to);
      // Unlike the plain rename, this one replaces an existing destination in one step.
      return ::rename(from.c_str(), to.c_str()) == 0 ? status(id, SftpStatus::ok) : errnoStatus(id);
    }
    default: log_.push_back("UNSUPPORTED " + std::to_string(type)); return status(id, SftpStatus::opUnsupported);
  }
}

}  // namespace ostrel::test
