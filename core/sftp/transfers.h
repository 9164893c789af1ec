// Moving one file between the local disk and the server over an open SFTP
// channel, never leaving a half-written file behind: an upload over an
// existing file goes to a hidden part file that replaces the destination in
// one rename, a new upload is created exclusively and removed on failure, and
// a failed download deletes its local file.
//
// Main thread. The chunks are pipelined: a bounded window of requests is
// outstanding in each direction, so memory stays bounded by the window
// whatever the file size, and progress is reported after every chunk the
// server confirmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/task.h"
#include "core/ports/ssh_client.h"
#include "core/sftp/sftp_packets.h"

namespace ostrel {

// The cancel handle of one transfer: the caller sets cancelled, the
// transfer reads it at every chunk boundary and checkpoint.
struct TransferControl {
  bool cancelled = false;
};

class TransferCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Transfer cancelled."; }
};

// The destination exists where it must not, is not a regular file, or
// changed while the upload ran.
class FileConflict : public std::exception {
 public:
  const char* what() const noexcept override { return "The destination already exists or changed."; }
};

// A local or size failure of a transfer; path is empty for the size checks
// ("Source size changed.", "Remote size changed.").
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(const std::string& message, std::filesystem::path path)
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// (bytes done, total bytes); called with 0 done before the first chunk and
// after every chunk.
using TransferProgress = std::function<void(uint64_t done, uint64_t total)>;

// How the data moves: the length of each READ and WRITE, and how many are
// outstanding at once. Chosen from the server's limits unless given.
struct TransferWindow {
  uint32_t readSize = 0;
  uint32_t writeSize = 0;
  std::size_t requests = 0;
};

// The attributes of path without following a final link; nullopt when
// nothing is there. Other errors propagate.
Task<std::optional<SftpAttributes>> remoteStat(std::shared_ptr<SftpChannel> sftp, std::string path);

// Puts localFile at remotePath. overwrite allows replacing an existing
// regular file (set only after the user confirmed). Throws
// TransferCancelled, FileConflict, FileSystemError or the SFTP error.
Task<void> uploadFile(std::shared_ptr<SftpChannel> sftp, std::filesystem::path localFile, std::string remotePath,
                      std::shared_ptr<TransferControl> control, bool overwrite, TransferProgress progress,
                      std::optional<TransferWindow> window = std::nullopt);

// Copies remotePath into localFile, which must not exist yet (its parent
// must). Throws TransferCancelled, FileConflict, FileSystemError or the SFTP
// error; the local file is then gone.
Task<void> downloadFile(std::shared_ptr<SftpChannel> sftp, std::string remotePath, std::filesystem::path localFile,
                        std::shared_ptr<TransferControl> control, TransferProgress progress,
                        std::optional<TransferWindow> window = std::nullopt);

}  // namespace ostrel
