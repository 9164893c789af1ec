/*
 * Owns descriptors and wraps the system calls on them, turning failures into exceptions through
 * throwErrno. That function reads errno, so nothing may overwrite it between the failing call and
 * the throw.
 */
#include "core/files/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ostrel {

void throwErrno(const std::string& step) { throw std::system_error(errno, std::generic_category(), step); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

void UniqueFd::close(const char* step) {
  // The member is emptied first, so when this throws the destructor doesn't close the same number
  // again.
  const int fd = std::exchange(fd_, -1);
  // No retry on EINTR: on Linux the descriptor is released even then.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throwErrno(step);
}

UniqueFd openRegularFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) throwErrno("open the file");
  struct stat info {};
  // Inspecting the descriptor rather than the path ensures the file checked is the one opened.
  if (::fstat(fd.get(), &info) != 0) throwErrno("inspect the file");
  if (!S_ISREG(info.st_mode)) {
    // fstat succeeded, so errno holds no useful reason yet.
    errno = EINVAL;
    throwErrno("open the file: not a regular file");
  }
  // O_NONBLOCK was needed only for the open; later reads should behave normally.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno("open the file");
  return fd;
}

std::size_t readUpTo(int fd, char* into, std::size_t size, const char* step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(step);
    }
    // End of file: the caller sees a count below size, not an exception.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void writeAll(int fd, std::string_view bytes, const char* step) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(step);
    }
    // A short write is resumed: if 4 of 10 bytes went out, the next pass offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace ostrel
