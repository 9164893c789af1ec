// Files that several running copies of the program share: replaced so that
// readers (and a crash at any point) see either the old content or the new
// one, never a part of either; a lock file that serialises the copies; and
// the clean-up of what a killed writer left behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Creates folder and every missing folder above it with mode 0700. An
// existing folder that belongs to this user is set to 0700; one that does not
// is left as it is, and so is a symbolic link (never followed for this).
// Throws std::system_error.
void prepareFolder(const std::filesystem::path& folder);

// Writes content to a temporary file "." + name + ".XXXXXX" in path's folder
// with the given mode, flushes it to disk, renames it over path and flushes
// the folder. Prepares the folder first (prepareFolder). Throws
// std::system_error; on failure path is untouched and the temporary file
// removed.
void replaceFile(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Removes the temporary files that replaceFile(path) leaves when its process
// is killed mid-write: only regular files of exactly that name pattern. Call
// it holding the lock that writers of path hold, so no live write loses its
// file. Throws std::system_error when the folder cannot be listed.
void removeStaleTemporaries(const std::filesystem::path& path);

// The whole file, or nullopt when it does not exist. Throws std::system_error
// for any other failure.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Renames from to to unless to exists. False when to exists; throws
// std::system_error for any other failure.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// An exclusive lock on a lock file (made 0600 when missing), shared with
// every process and every other FileLock on that file; blocks until granted.
// Released when destroyed. Throws std::system_error.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  int fd_;
};

}  // namespace ostrel
