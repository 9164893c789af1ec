/*
 * Replaces a file by writing a temporary beside it and renaming that over it, and offers the
 * reads, moves, clean-up and lock that go with this. replaceFile takes no lock itself, so a caller
 * that reads, changes and writes must hold a FileLock throughout. That lock needs a file of its
 * own: each rename puts a new file at the path, and a lock on the old one would not exclude those
 * who open the new one.
 */
#include "platform/linux/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/files/unique_fd.h"

namespace ostrel {

namespace {

// mkstemp's six characters replace "XXXXXX" with letters and digits.
constexpr std::string_view kTemporarySuffix = "XXXXXX";

// Shared by the writer and the clean-up, which must agree on the name: preferences.json gives
// ".preferences.json.".
std::string temporaryPrefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

// Tries the deepest folder first and climbs only when a parent is missing. With only /a present,
// /a/b/c fails, the recursion makes /a/b, and the second mkdir makes c. EEXIST is accepted both
// times, as another process may create the folder in between.
void createFolders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  const std::filesystem::path parent = folder.parent_path();
  if (errno != ENOENT || parent.empty() || parent == folder) throwErrno("mkdir " + folder.string());
  createFolders(parent);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("mkdir " + folder.string());
}

}  // namespace

void prepareFolder(const std::filesystem::path& folder) {
  createFolders(folder);
  // O_NOFOLLOW: a link planted in the folder's place never turns the chmod
  // onto whatever it points at.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // With both flags set, a link in the last place can fail with either code.
  if (dir.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return;
    throwErrno("open " + folder.string());
  }
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0) throwErrno("stat " + folder.string());
  // The mask includes the set-id and sticky bits, so 02700 is reset just as 0755 is. Check and
  // change both go through the descriptor and so concern the same folder, even if the path is
  // renamed meanwhile.
  if (info.st_uid != ::geteuid() || (info.st_mode & 07777) == 0700) return;
  if (::fchmod(dir.get(), 0700) != 0) throwErrno("chmod " + folder.string());
}

void replaceFile(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  const std::filesystem::path folder = path.parent_path();
  prepareFolder(folder);
  // The temporary is in the target's folder because rename cannot cross file systems. mkstemp
  // writes the chosen name into this string, which the later calls rely on.
  std::string temp = (folder / (temporaryPrefix(path) + std::string(kTemporarySuffix))).string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) throwErrno("mkstemp in " + folder.string());
  try {
    // mkstemp creates the file as 0600; fchmod sets the exact mode regardless of the umask, before
    // there is content to read.
    if (::fchmod(fd.get(), mode) != 0) throwErrno("fchmod");
    writeAll(fd.get(), content, "write");
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0) throwErrno("fsync");
    fd.close("close");
    if (::rename(temp.c_str(), path.c_str()) != 0) throwErrno("rename");
  } catch (...) {
    // The failure above is the one to report; a temporary left behind is
    // removed by removeStaleTemporaries at the next start.
    static_cast<void>(::unlink(temp.c_str()));
    throw;
  }
  // Makes the rename itself durable. By now the new file is in place, so a
  // folder that can't be flushed does not turn the save into a failure.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));
}

void removeStaleTemporaries(const std::filesystem::path& path) {
  const std::string prefix = temporaryPrefix(path);
  const auto isLetterOrDigit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    // For preferences.json the length must be 18 + 6 = 24, so its lock file
    // ".preferences.json.lock", with 22 characters, is kept.
    if (name.size() != prefix.size() + kTemporarySuffix.size() || !name.starts_with(prefix)) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isLetterOrDigit)) continue;
    // symlink_status looks at the entry itself, so a link with a matching name is left alone.
    if (entry.symlink_status().type() != std::filesystem::file_type::regular) continue;
    if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) throwErrno("unlink " + entry.path().string());
  }
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing folder also gives ENOENT and so nullopt; an empty file gives an empty string.
    if (errno == ENOENT) return std::nullopt;
    throwErrno("open " + path.string());
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    // A read may return less than asked, so only 0 ends the loop. A replacement during the loop
    // does no harm, as the descriptor stays on the file it opened.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("read " + path.string());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, leaving no gap in which another process could
  // create the target.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL) throwErrno("rename " + from.string());
  // A file system without RENAME_NOREPLACE: link() never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throwErrno("link " + from.string());
  }
  // Until this call the file has both names, so stopping in between loses no content.
  if (::unlink(from.c_str()) != 0) throwErrno("unlink " + from.string());
  return true;
}

// flock locks belong to the open file, not the process, so a thread that makes a second FileLock
// on the same path while holding one waits for itself forever.
FileLock::FileLock(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
  if (fd_ < 0) throwErrno("open " + path.string());
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved because close may change errno. The close is done by hand since a constructor that
    // throws never gets its destructor run.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "lock " + path.string());
  }
}

// Closing the descriptor releases the lock. The file stays: were it deleted, one process could
// lock the old file while another locks a new one of the same name.
FileLock::~FileLock() { ::close(fd_); }

}  // namespace ostrel
