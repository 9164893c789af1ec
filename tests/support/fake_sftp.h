// A scripted SFTP version 3 server over the real local file system, for
// what real servers will not do on demand: leave posix-rename unannounced,
// send a file's attributes without its size, or refuse a rename or removal. Bytes
// from the client go in, reply bytes come out; paths are used as the client
// sends them. Every request is logged as one line ("OPEN path", "RENAME a b",
// "RENAME a b", "POSIX-RENAME a b", "REMOVE path", ...), so a test sees what
// was asked.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

struct FakeSftpOptions {
  bool announcePosixRename = true;
  // FSTAT answers without the size attribute.
  bool sizeInFstat = true;
  // A plain RENAME whose source ends in this text fails (empty: none does).
  std::string failRenameFrom;
  // A REMOVE of a path ending in this text fails (empty: none does).
  std::string failRemoveOf;
  // A READ returns at most this many bytes (0: as many as asked).
  uint32_t maxReadLength = 0;
};

class FakeSftp {
 public:
  explicit FakeSftp(FakeSftpOptions options) : options_(std::move(options)) {}
  ~FakeSftp();
  FakeSftp(const FakeSftp&) = delete;
  FakeSftp& operator=(const FakeSftp&) = delete;

  // Takes client bytes; returns the replies to every whole request in them.
  std::string receive(std::string_view bytes);
  const std::vector<std::string>& log() const { return log_; }

 private:
  std::string answer(std::string_view packet);

  FakeSftpOptions options_;
  std::string inbox_;
  std::map<std::string, int> handles_;  // handle text to descriptor
  int nextHandle_ = 1;
  std::vector<std::string> log_;
};

}  // namespace ostrel::test
