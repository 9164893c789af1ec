// One SFTP version 3 session as a pure state machine: bytes from the channel
// go in through receive(), request packets come out through the send
// function, and every operation is a Task completed when its reply arrives.
// Requests are pipelined: any number may be outstanding, each known by its
// request id, and replies may come in any order.
//
// Main thread only. The session is shared: an operation in progress keeps it
// alive until its reply (or the session's end) arrives.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"
#include "core/sftp/sftp_packets.h"

namespace ostrel {

class SftpSession : public std::enable_shared_from_this<SftpSession> {
 public:
  // The largest READ asked of the server, so that its reply fits the largest
  // packet we accept.
  static constexpr uint32_t kMaxReadLength = 256 * 1024;

  // send receives whole packets, to be written to the channel in order.
  static std::shared_ptr<SftpSession> create(std::function<void(std::string)> send);
  ~SftpSession();
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  // Sends INIT; completes once the server's VERSION arrived. Fails with
  // SftpProtocolError when the server speaks another version.
  Task<void> start();
  // The extensions the server announced: name to version text.
  const std::map<std::string, std::string>& extensions() const { return extensions_; }
  bool offersPosixRename() const;

  // Bytes the channel delivered. A malformed reply, a reply to no
  // outstanding request or one too long ends the session (every pending
  // operation fails with SftpProtocolError) and is rethrown, so the caller
  // closes the channel.
  void receive(std::string_view bytes);
  // The channel is gone: pending and later operations fail with reason
  // (an SftpError with code connectionLost when none is given).
  void end(std::exception_ptr reason = nullptr);
  bool ended() const { return endReason_ != nullptr; }
  std::size_t outstanding() const { return pending_.size(); }

  // Every operation fails with SftpError for a status other than ok (eof
  // only where said), and with SftpProtocolError for a reply of the wrong
  // type.
  Task<std::string> realpath(std::string path);
  Task<SftpAttributes> lstat(std::string path);
  Task<SftpAttributes> stat(std::string path);
  Task<SftpAttributes> fstat(std::string handle);
  // OPENDIR, READDIR until eof, CLOSE; "." and ".." are left out.
  Task<std::vector<SftpName>> listDirectory(std::string path);
  // The handle of the opened file; pflags from sftp_open.
  Task<std::string> open(std::string path, uint32_t pflags, SftpAttributes attrs = {});
  // Up to length bytes (at most kMaxReadLength) at offset; empty at the end
  // of the file.
  Task<std::string> read(std::string handle, uint64_t offset, uint32_t length);
  Task<void> write(std::string handle, uint64_t offset, std::string bytes);
  Task<void> close(std::string handle);
  Task<void> rename(std::string from, std::string to);
  // Fails with SftpError opUnsupported when the server did not announce
  // posix-rename@openssh.com version "1".
  Task<void> posixRename(std::string from, std::string to);
  Task<void> remove(std::string path);
  Task<void> mkdir(std::string path, SftpAttributes attrs = {});
  // Fails with SftpError opUnsupported when the server did not announce
  // limits@openssh.com. Asked once; later calls answer from memory.
  Task<SftpLimits> limits();

 private:
  explicit SftpSession(std::function<void(std::string)> send) : send_(std::move(send)) {}
  using Encoder = std::function<std::string(uint32_t id)>;
  Task<sftp::Reply> request(const Encoder& encode);
  Task<void> expectOk(Encoder encode);
  Task<SftpAttributes> expectAttrs(Encoder encode);
  void dispatch(sftp::Reply reply);

  std::function<void(std::string)> send_;
  uint32_t nextId_ = 1;
  std::map<uint32_t, Completer<sftp::Reply>> pending_;
  std::unique_ptr<Completer<void>> version_;
  std::map<std::string, std::string> extensions_;
  std::string inbox_;
  std::exception_ptr endReason_;
  std::optional<SftpLimits> limits_;
};

}  // namespace ostrel
