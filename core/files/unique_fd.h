// An owned file descriptor and the two loops every caller of read() and
// write() needs. Failures throw std::system_error naming the step.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

[[noreturn]] void throwErrno(const std::string& step);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closing is where some file systems report a failed write, so it is
  // checked; the descriptor is gone either way.
  void close(const char* step);

 private:
  int fd_ = -1;
};

// Opens path for reading without blocking on a FIFO or a device, and
// refuses anything but a regular file: such paths come from outside.
UniqueFd openRegularFile(const std::filesystem::path& path);

// Reads until size bytes or the end of the file (one read() may stop short).
std::size_t readUpTo(int fd, char* into, std::size_t size, const char* step);
void writeAll(int fd, std::string_view bytes, const char* step);

}  // namespace ostrel
