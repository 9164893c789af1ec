// The SSH client facility: TCP sockets, clients whose protocol runs on an I/O
// thread of their own, their channels, and private-key decoding. Everything
// here is called on the main thread and answers there, except
// decodeIdentity, which is meant for a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/secret.h"
#include "core/sftp/sftp_packets.h"
#include "core/ssh/prompts.h"

namespace ostrel {

// The server could not be reached: name resolution, refused, unreachable,
// timed out; or it stopped answering an open connection.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server accepted none of the methods the client could offer.
class AuthenticationFailed : public std::runtime_error {
 public:
  AuthenticationFailed() : std::runtime_error("SSH authentication failed") {}
};

// The transport ended or broke (closed by either side, protocol error).
class SshError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A channel request ("pty-req", "shell", "exec") was refused.
class ChannelRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A decoded private key pair, immutable and safe to hand between threads.
struct SshIdentity;
using Identity = std::shared_ptr<const SshIdentity>;

// A connected TCP socket; closes its descriptor when the last copy goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd);
  int fd() const { return state_ ? state_->fd : -1; }
  explicit operator bool() const { return fd() >= 0; }
  // Hands the descriptor over; this Socket no longer closes it.
  int release();

 private:
  struct State {
    explicit State(int fd) : fd(fd) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
    int fd;
  };
  std::shared_ptr<State> state_;
};

struct ClientConfig {
  std::string username;
  std::vector<Identity> identities;
  // After the identities, before any password: the keys of the ssh-agent
  // that SSH_AUTH_SOCK names, when one answers there.
  bool useAgent = false;
  // Shell channels ask the server to forward the agent ("auth-agent-req"),
  // and the server's agent channels are relayed to SSH_AUTH_SOCK.
  bool forwardAgent = false;
  // Seconds between keep-alive requests after authentication; 0 sends none.
  // A server that sends nothing at all for three intervals in a row is taken
  // as gone: the transport ends with SocketError.
  int keepalive = 0;
  // Called once, after the first key exchange and before any authentication.
  std::function<Task<bool>(std::string algorithm, std::string fingerprint)> verifyHostKey;
  // nullopt marks the method as tried.
  std::function<Task<std::optional<Secret>>()> password;
  // Called when the server accepted the password that password() answered,
  // before authenticated() completes.
  std::function<void()> passwordAccepted;
  std::function<Task<std::optional<std::vector<Secret>>>(ChallengeRequest request)> keyboardInteractive;
};

struct PtySize {
  int columns = 80;
  int rows = 24;
  int pixelWidth = 0;
  int pixelHeight = 0;
};

// An open session channel with a pseudo-terminal. Output arrives on the main
// loop in the order the server sent it, standard error interleaved as it came.
class ShellChannel {
 public:
  virtual ~ShellChannel() = default;
  // Bytes of either output stream; stderr tells which.
  virtual void onOutput(std::function<void(std::string_view bytes, bool stderr)> handler) = 0;
  virtual void write(std::string bytes) = 0;
  // Sent as soon as no other request of the channel is pending; only the
  // latest size is kept.
  virtual void resize(PtySize size) = 0;
  virtual void close() = 0;
  // Completes when the channel has ended (exit, close, or the transport
  // ending), with the exit status when the server sent one.
  virtual Task<std::optional<int>> completed() = 0;
};

// An SFTP version 3 session on its own session channel. Requests are
// pipelined: any number may be outstanding, and the shell channels of the
// same connection go on meanwhile. A request fails with SftpError for the
// server's status (no such file, permission denied, ...), with
// SftpProtocolError when the server breaks the protocol (the channel is then
// closed), and with SftpError code connectionLost when the channel or the
// connection ends first; every pending request fails then.
class SftpChannel {
 public:
  virtual ~SftpChannel() = default;
  // The extensions the server announced: name to version text.
  virtual const std::map<std::string, std::string>& extensions() const = 0;
  // Whether posix-rename@openssh.com version "1" was announced.
  virtual bool offersPosixRename() const = 0;
  virtual Task<std::string> realpath(std::string path) = 0;
  // Without following a final symbolic link.
  virtual Task<SftpAttributes> lstat(std::string path) = 0;
  virtual Task<SftpAttributes> stat(std::string path) = 0;
  virtual Task<SftpAttributes> fstat(std::string handle) = 0;
  // Every entry of the directory but "." and "..".
  virtual Task<std::vector<SftpName>> listDirectory(std::string path) = 0;
  // A handle; pflags from sftp_open.
  virtual Task<std::string> open(std::string path, uint32_t pflags, SftpAttributes attrs = {}) = 0;
  // Up to length bytes at offset (a long request may return fewer); empty
  // at the end of the file.
  virtual Task<std::string> read(std::string handle, uint64_t offset, uint32_t length) = 0;
  virtual Task<void> write(std::string handle, uint64_t offset, std::string bytes) = 0;
  virtual Task<void> close(std::string handle) = 0;
  // The plain RENAME, which refuses an existing destination on most servers.
  virtual Task<void> rename(std::string from, std::string to) = 0;
  // Replaces an existing destination atomically; fails with SftpError
  // opUnsupported unless offersPosixRename().
  virtual Task<void> posixRename(std::string from, std::string to) = 0;
  virtual Task<void> remove(std::string path) = 0;
  virtual Task<void> mkdir(std::string path, SftpAttributes attrs = {}) = 0;
  // Fails with SftpError opUnsupported unless limits@openssh.com was announced.
  virtual Task<SftpLimits> limits() = 0;
  // Closes the channel; pending requests fail. Closing twice is harmless.
  virtual void close() = 0;
};

struct ExecResult {
  std::optional<int> exitStatus;
  std::string output;
};

class SshClient {
 public:
  virtual ~SshClient() = default;
  // Completes when user authentication succeeded; fails when the transport
  // ends first (SshError) or no method is left (AuthenticationFailed).
  virtual Task<void> authenticated() = 0;
  // Completes (or fails with the reason) when the transport has ended.
  virtual Task<void> transportEnded() = 0;
  // Ends the client at once, also inside a waiting call; pending operations
  // fail. Closing twice is harmless.
  virtual void close() = 0;
  // Opens a session channel, sends "pty-req" (want reply), then "exec"
  // command or, without one, "shell"; a refusal fails with ChannelRefused.
  virtual Task<std::shared_ptr<ShellChannel>> openShell(PtySize size, std::optional<std::string> command) = 0;
  // Runs command without a pseudo-terminal and collects its exit status and
  // standard output; with onOutput, the output goes there instead, as it
  // arrives, and the result holds none.
  virtual Task<ExecResult> exec(std::string command, std::function<void(std::string_view)> onOutput = {}) = 0;
  // Opens a session channel with the "sftp" subsystem and completes once the
  // server's version arrived. A refused subsystem fails with ChannelRefused.
  virtual Task<std::shared_ptr<SftpChannel>> openSftp() = 0;
  // Opens a "direct-tcpip" channel to host:port as the server sees it and
  // yields a local socket relayed to it by the client's own thread, for a
  // client of the next hop. Fails with SocketError when the server refuses or
  // cannot connect onward (as a refused TCP connection would), or with the
  // transport's error. The socket ends when the channel or this client does.
  virtual Task<Socket> openForward(std::string host, int port) = 0;
};

class SshTransport {
 public:
  virtual ~SshTransport() = default;
  // Connects to host (a name or an address, an IPv6 zone allowed) within
  // timeout, name resolution included. Fails with SocketError, or with
  // Cancelled as soon as cancel is; a name lookup still running then is left
  // to end on its own and its result dropped.
  virtual Task<Socket> openSocket(std::string host, int port, std::chrono::seconds timeout,
                                  CancellationToken cancel) = 0;
  // Starts the handshake at once over socket.
  virtual std::shared_ptr<SshClient> createClient(Socket socket, ClientConfig config) = 0;
  // Decodes a private key ("OPENSSH PRIVATE KEY", possibly several keys;
  // "RSA PRIVATE KEY"; "EC PRIVATE KEY"), applying the passphrase. Throws
  // std::runtime_error (KeyFormatError, WrongPassphrase) for anything it
  // cannot decode safely; never prompts.
  // Blocking and thread-safe: run it on a worker.
  virtual std::vector<Identity> decodeIdentity(const Secret& keyText,
                                               const std::optional<Secret>& passphrase) const = 0;
};

}  // namespace ostrel
