#include "core/sftp/transfers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

#include "core/files/unique_fd.h"
#include "core/models/text_checks.h"
#include "core/sftp/remote_path.h"
#include "core/sftp/sftp_session.h"

namespace ostrel {

namespace {

// A server that does not state its limits is only bound to accept packets
// of 34000 bytes; OpenSSH's own client then keeps 64 requests of 32 KiB out.
constexpr TransferWindow kPlainWindow{32 * 1024, 32 * 1024, 64};
// Room for a WRITE's header inside the server's largest packet.
constexpr uint64_t kWriteHeader = 1024;
// Bytes in flight each way once the server states its limits.
constexpr uint64_t kWindowBytes = 4 * 1024 * 1024;

uint32_t clampLength(uint64_t limit, uint64_t ours) {
  return static_cast<uint32_t>(limit == 0 ? ours : std::min(limit, ours));
}

Task<TransferWindow> chooseWindow(std::shared_ptr<SftpChannel> sftp, std::optional<TransferWindow> chosen) {
  if (chosen) co_return *chosen;
  if (!sftp->extensions().contains("limits@openssh.com")) co_return kPlainWindow;
  auto asking = sftp->limits();
  const SftpLimits limits = co_await asking;
  uint64_t writeLimit = limits.maxWriteLength;
  if (limits.maxPacketLength > kWriteHeader) {
    const uint64_t fits = limits.maxPacketLength - kWriteHeader;
    writeLimit = writeLimit == 0 ? fits : std::min(writeLimit, fits);
  }
  TransferWindow window;
  window.readSize = clampLength(limits.maxReadLength, SftpSession::kMaxReadLength);
  window.writeSize = clampLength(writeLimit, SftpSession::kMaxReadLength - kWriteHeader);
  window.requests = std::max<std::size_t>(1, kWindowBytes / std::max(window.readSize, window.writeSize));
  co_return window;
}

void report(const TransferProgress& progress, uint64_t done, uint64_t total) {
  if (progress) progress(done, total);
}

void checkCancel(const TransferControl& control) {
  if (control.cancelled) throw TransferCancelled();
}

// Waits for every request still out, ignoring how each ends: clean-up must
// not start while the server may still act on them.
template <class T>
Task<void> drain(std::deque<std::pair<uint64_t, Task<T>>>& requests) {
  while (!requests.empty()) {
    auto waiting = requests.front().second;
    requests.pop_front();
    try {
      co_await waiting;
    } catch (...) {
    }
  }
}

// Puts the finished part file in place of remotePath.
Task<void> replace(std::shared_ptr<SftpChannel> sftp, std::string part, std::string remotePath) {
  if (sftp->offersPosixRename()) {
    auto renaming = sftp->posixRename(part, remotePath);
    co_await renaming;
    co_return;
  }
  const std::string backup = remoteJoin(remoteDirname(remotePath), ".ostrel-" + newId() + ".backup");
  auto moving = sftp->rename(remotePath, backup);
  co_await moving;
  std::exception_ptr failure;
  try {
    auto placing = sftp->rename(part, remotePath);
    co_await placing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auto restoring = sftp->rename(backup, remotePath);
    co_await restoring;  // should this fail too, its error says more
    std::rethrow_exception(failure);
  }
  auto removing = sftp->remove(backup);
  co_await removing;
}

}  // namespace

Task<std::optional<SftpAttributes>> remoteStat(std::shared_ptr<SftpChannel> sftp, std::string path) {
  try {
    auto looking = sftp->lstat(std::move(path));
    co_return co_await looking;
  } catch (const SftpError& error) {
    if (error.code() != SftpStatus::noSuchFile) throw;
  }
  co_return std::nullopt;
}

Task<void> uploadFile(std::shared_ptr<SftpChannel> sftp, std::filesystem::path localFile, std::string remotePath,
                      std::shared_ptr<TransferControl> control, bool overwrite, TransferProgress progress,
                      std::optional<TransferWindow> chosenWindow) {
  checkCancel(*control);
  // Opened first, so that a missing or unreadable file changes nothing on the server.
  UniqueFd local = openRegularFile(localFile);
  auto looking = remoteStat(sftp, remotePath);
  const std::optional<SftpAttributes> existing = co_await looking;
  if (existing && (!overwrite || !existing->isRegular())) throw FileConflict();
  auto choosing = chooseWindow(sftp, chosenWindow);
  const TransferWindow window = co_await choosing;

  const std::string writePath =
      existing ? remoteJoin(remoteDirname(remotePath), ".ostrel-" + newId() + ".part") : remotePath;
  auto opening = sftp->open(writePath, sftp_open::write | sftp_open::create | sftp_open::exclusive, SftpAttributes{});
  const std::string handle = co_await opening;

  bool handleOpen = true;
  std::deque<std::pair<uint64_t, Task<void>>> writes;  // end offset of each write still out
  std::exception_ptr failure;
  try {
    struct stat info {};
    if (::fstat(local.get(), &info) != 0) throwErrno("inspect the file");
    const auto total = static_cast<uint64_t>(info.st_size);
    report(progress, 0, total);
    uint64_t read = 0;
    uint64_t sent = 0;
    bool atEnd = false;
    while (!atEnd || !writes.empty()) {
      // Keep the window full, then wait for the oldest write.
      while (!atEnd && writes.size() < window.requests) {
        checkCancel(*control);
        std::string chunk(window.writeSize, '\0');
        chunk.resize(readUpTo(local.get(), chunk.data(), chunk.size(), "read the file"));
        if (chunk.empty()) {
          atEnd = true;
          break;
        }
        const uint64_t offset = read;
        read += chunk.size();
        // A file still growing would never end: past its size the upload has failed anyway.
        if (read > total) atEnd = true;
        writes.emplace_back(read, sftp->write(handle, offset, std::move(chunk)));
      }
      if (writes.empty()) break;
      auto oldest = writes.front().second;
      co_await oldest;
      sent = writes.front().first;
      writes.pop_front();
      report(progress, sent, total);
      checkCancel(*control);
    }
    if (sent != total) throw FileSystemError("Source size changed.", {});
    checkCancel(*control);
    local.close("close the file");
    handleOpen = false;
    auto closing = sftp->close(handle);
    co_await closing;
    checkCancel(*control);
    if (existing) {
      auto checking = remoteStat(sftp, remotePath);
      const std::optional<SftpAttributes> now = co_await checking;
      if (!now || !now->isRegular() || now->size != existing->size || now->mtime != existing->mtime) {
        throw FileConflict();
      }
      auto replacing = replace(sftp, writePath, remotePath);
      co_await replacing;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;

  auto draining = drain(writes);
  co_await draining;
  if (handleOpen) {
    auto closing = sftp->close(handle);
    try {
      co_await closing;
    } catch (...) {
      // The transfer's own failure is the one reported; the partial file goes next.
    }
  }
  auto removing = sftp->remove(writePath);
  try {
    co_await removing;
  } catch (...) {
    // A partial file the server keeps is not worth hiding the failure behind.
  }
  std::rethrow_exception(failure);
}

Task<void> downloadFile(std::shared_ptr<SftpChannel> sftp, std::string remotePath, std::filesystem::path localFile,
                        std::shared_ptr<TransferControl> control, TransferProgress progress,
                        std::optional<TransferWindow> chosenWindow) {
  checkCancel(*control);
  struct stat present {};
  if (::lstat(localFile.c_str(), &present) == 0) throw FileConflict();
  auto choosing = chooseWindow(sftp, chosenWindow);
  const TransferWindow window = co_await choosing;
  auto opening = sftp->open(remotePath, sftp_open::read, SftpAttributes{});
  const std::string handle = co_await opening;

  UniqueFd local;
  bool created = false;
  // Offset of each read still out; a short reply asks for its rest in front.
  struct Ask {
    uint64_t offset;
    uint32_t length;
  };
  std::deque<std::pair<uint64_t, Task<std::string>>> reads;
  std::deque<Ask> asks;
  std::exception_ptr failure;
  try {
    auto inspecting = sftp->fstat(handle);
    const SftpAttributes attrs = co_await inspecting;
    local = UniqueFd(::open(localFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (!local.valid()) {
      if (errno == EEXIST) throw FileConflict();
      throwErrno("create the local file");
    }
    created = true;
    const uint64_t total = attrs.size.value_or(0);
    report(progress, 0, total);
    uint64_t received = 0;
    uint64_t next = 0;  // where the next new read starts
    bool atEnd = false;
    // With a known size, reads stop one request past it: that one sees the end.
    const auto wanted = [&] { return !attrs.size || next <= *attrs.size; };
    uint32_t readSize = window.readSize;
    for (;;) {
      while (!atEnd && reads.size() < window.requests && wanted()) {
        reads.emplace_back(next, sftp->read(handle, next, readSize));
        asks.push_back({next, readSize});
        next += readSize;
      }
      if (reads.empty()) break;
      auto oldest = reads.front().second;
      const Ask ask = asks.front();
      std::string data = co_await oldest;
      reads.pop_front();
      asks.pop_front();
      checkCancel(*control);
      if (data.empty()) {
        atEnd = true;  // later replies lie past the end
        break;
      }
      writeAll(local.get(), data, "write the local file");
      received += data.size();
      report(progress, received, total);
      if (data.size() < ask.length) {
        // A short reply: the rest is asked for before anything later is used.
        const uint64_t rest = ask.offset + data.size();
        const auto restLength = static_cast<uint32_t>(ask.length - data.size());
        reads.emplace_front(rest, sftp->read(handle, rest, restLength));
        asks.push_front({rest, restLength});
        // Short before the end, the server reads less than we ask: later
        // requests ask for no more, or each would wait for its rest a
        // whole round trip behind every other request.
        if (!attrs.size || rest < *attrs.size) readSize = std::min<uint32_t>(readSize, uint32_t(data.size()));
      }
    }
    checkCancel(*control);
    if (attrs.size && received != *attrs.size) throw FileSystemError("Remote size changed.", {});
    local.close("close the local file");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auto draining = drain(reads);
    co_await draining;
    local = UniqueFd();
    std::exception_ptr closeFailure;
    auto closing = sftp->close(handle);
    try {
      co_await closing;
    } catch (...) {
      closeFailure = std::current_exception();
    }
    // The transfer's failure is the one to report, also when the partial
    // file cannot be removed.
    if (created) static_cast<void>(::unlink(localFile.c_str()));
    std::rethrow_exception(closeFailure ? closeFailure : failure);
  }
  auto draining = drain(reads);  // replies past the end
  co_await draining;
  auto closing = sftp->close(handle);
  co_await closing;
}

}  // namespace ostrel
