// One SSH connection. The I/O thread (class Io) owns the libssh session and
// channels for their whole life; the main thread holds a ClientUi with the
// completers and channel objects the caller sees. Between them:
//   Mailbox  commands main -> I/O (a queue and an eventfd to wake the poll),
//            the closing flag and a duplicate of the socket to shut down;
//   post()   results I/O -> main, through the main loop, to a ClientUi that
//            may already be gone (weak reference).
// Output is handed over in pieces of at most kReadChunk bytes; when the main
// thread falls further behind than the transport's BacklogShare allows, the
// I/O thread stops reading and the SSH window holds the server back.
// Two kinds of channel never reach the main thread's handlers: a
// "direct-tcpip" channel to the next jump host, relayed to one end of a
// socketpair whose other end the next hop's client runs on, and an agent
// channel the server opens, relayed to SSH_AUTH_SOCK. Their local sockets
// are watched by the same event loop and closed with the channel.
#include "platform/linux/ssh/libssh_client.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async/main_loop.h"
#include "core/async/outcome.h"
#include "core/files/unique_fd.h"  // throwErrno
#include "core/text/base64.h"
#include "platform/linux/ssh/identity.h"
#include "platform/linux/ssh/sftp_over_channel.h"

namespace ostrel {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// One connection's backlog: at 128 KiB, a channel's throughput fell to 0.88
// of OpenSSH's. Connections behind together share half a megabyte.
constexpr std::size_t kBacklogLimit = 256 * 1024;
constexpr std::size_t kSharedBacklog = 512 * 1024;
// libssh keeps a channel's receive window between 0.64 and 1.28 MB, which
// at a 20 ms round trip holds a download to about 30 MB/s. A read that asks
// for more than is buffered plus allowed makes libssh grant the difference,
// so a bulk (SFTP) channel asks for this much whenever half of it was read.
constexpr uint32_t kBulkWindow = 4 * 1024 * 1024;
constexpr int kIdlePollMs = 1000;
// As OpenSSH's ServerAliveCountMax: this many keep-alive intervals in a row
// with nothing at all from the server, and it is taken as gone.
constexpr int kSilentIntervalsMax = 3;

// Thrown on the I/O thread once close() was asked for.
struct Closed {};

class Io;
struct ClientUi;
using Command = std::function<void(Io&)>;

struct Mailbox {
  explicit Mailbox(std::shared_ptr<BacklogShare> share)
      : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), share(std::move(share)) {
    if (wakeFd < 0) throwErrno("eventfd for the connection's thread");
  }
  ~Mailbox() {
    // Output the main thread will never take (the client went while it was
    // behind) must not count against the other connections for good.
    share->moved(backlog.load(), 0);
    ::close(wakeFd);
    if (socketCopy >= 0) ::close(socketCopy);
  }

  void push(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    wake();
  }
  void wake() const {
    const uint64_t one = 1;
    // A full counter (EAGAIN) already holds a wake-up.
    if (::write(wakeFd, &one, sizeof one) < 0 && errno != EAGAIN) throwErrno("write to the connection's eventfd");
  }
  void drainWake() const {
    uint64_t value;
    // EAGAIN: nobody woke the thread since the last drain.
    if (::read(wakeFd, &value, sizeof value) < 0 && errno != EAGAIN) throwErrno("read the connection's eventfd");
  }
  std::deque<Command> take() {
    std::lock_guard lock(mutex);
    return std::exchange(commands, {});
  }

  std::mutex mutex;
  std::deque<Command> commands;
  const int wakeFd;
  int socketCopy = -1;
  std::atomic<bool> closing{false};

  // Output handed to the main thread and not yet taken.
  bool behind() const { return backlog.load() > share->limit(); }
  void handed(std::size_t bytes) {
    const std::size_t before = backlog.fetch_add(bytes);
    share->moved(before, before + bytes);
  }
  // Wakes the I/O thread if it waits for the main thread and need not now.
  void taken(std::size_t bytes) {
    const std::size_t before = backlog.fetch_sub(bytes);
    share->moved(before, before - bytes);
    if (before - bytes <= share->limit() && parked.exchange(false)) wake();
  }
  const std::shared_ptr<BacklogShare> share;
  std::atomic<std::size_t> backlog{0};
  std::atomic<bool> parked{false};  // the I/O thread waits for the main thread

  // Results for the main thread, in the order they happened. One drain is
  // scheduled at a time, so a flood is taken in slices of the main loop's
  // time instead of all at once.
  std::mutex resultsMutex;
  std::deque<std::function<void(ClientUi&)>> results;
  bool drainScheduled = false;
};

struct OutputPiece {
  int channel;
  bool stderr;
  std::string bytes;
};

// ---- main-thread side ------------------------------------------------------

class UiChannel : public ShellChannel {
 public:
  UiChannel(int id, std::shared_ptr<Mailbox> mailbox) : id_(id), mailbox_(std::move(mailbox)) {}
  ~UiChannel() override { close(); }

  void onOutput(std::function<void(std::string_view, bool)> handler) override {
    handler_ = std::move(handler);
    if (!handler_) return;
    auto early = std::exchange(early_, {});
    for (const auto& [bytes, stderr] : early) handler_(bytes, stderr);
  }
  void write(std::string bytes) override;
  void resize(PtySize size) override;
  void close() override;
  Task<std::optional<int>> completed() override { return completed_.task(); }

  void deliver(std::string_view bytes, bool stderr) {
    if (handler_) {
      handler_(bytes, stderr);
    } else {
      early_.emplace_back(std::string(bytes), stderr);
    }
  }
  void finish(std::optional<int> status) {
    closed_ = true;
    if (!completed_.completed()) completed_.complete(status);
  }

 private:
  const int id_;
  std::shared_ptr<Mailbox> mailbox_;
  std::function<void(std::string_view, bool)> handler_;
  std::vector<std::pair<std::string, bool>> early_;
  Completer<std::optional<int>> completed_;
  bool closed_ = false;
};

struct ClientUi : std::enable_shared_from_this<ClientUi> {
  ClientConfig config;
  std::shared_ptr<Mailbox> mailbox;
  std::shared_ptr<MainTurnBudget> turn;
  Completer<void> authenticated;
  Completer<void> ended;
  int nextChannel = 1;
  std::map<int, Completer<std::shared_ptr<ShellChannel>>> opening;
  std::map<int, Completer<ExecResult>> execs;
  std::map<int, std::function<void(std::string_view)>> execOutput;
  std::map<int, std::weak_ptr<UiChannel>> channels;
  // Forwarded connections still opening: their local end waits here.
  std::map<int, std::pair<Completer<Socket>, Socket>> forwards;
  // Set once the I/O thread has ended: nothing sent to it runs any more.
  std::exception_ptr endReason;

  // Runs queued results until the queue is empty or the turn's budget,
  // shared with the other clients, is spent; then the rest waits for the
  // next turn of the main loop. A client whose turn had no time left goes
  // ahead of those that had some: in the order they came, the first one
  // would take every turn's budget while the others waited.
  void drain() {
    bool served = false;
    while (turn->left()) {
      served = true;
      std::function<void(ClientUi&)> next;
      {
        std::lock_guard lock(mailbox->resultsMutex);
        if (mailbox->results.empty()) {
          mailbox->drainScheduled = false;
          return;
        }
        next = std::move(mailbox->results.front());
        mailbox->results.pop_front();
      }
      next(*this);
    }
    // The rest after the next frame is painted: a flood must not freeze the screen.
    postToMain(
        [weak = weak_from_this()] {
          if (auto ui = weak.lock()) ui->drain();
        },
        served ? MainPriority::afterPaint : MainPriority::afterPaintFirst);
  }

  void deliver(const std::vector<OutputPiece>& pieces) {
    std::size_t total = 0;
    for (const auto& piece : pieces) {
      total += piece.bytes.size();
      if (auto found = channels.find(piece.channel); found != channels.end()) {
        if (auto channel = found->second.lock()) channel->deliver(piece.bytes, piece.stderr);
      } else if (auto out = execOutput.find(piece.channel); out != execOutput.end() && !piece.stderr) {
        out->second(piece.bytes);
      }
    }
    mailbox->taken(total);
  }

  void channelOpened(int id) {
    auto found = opening.find(id);
    if (found == opening.end()) return;
    auto channel = std::make_shared<UiChannel>(id, mailbox);
    channels[id] = channel;
    auto done = std::move(found->second);
    opening.erase(found);
    done.complete(std::move(channel));
  }

  void forwardOpened(int id) {
    auto found = forwards.find(id);
    if (found == forwards.end()) return;
    auto [done, socket] = std::move(found->second);
    forwards.erase(found);
    done.complete(std::move(socket));
  }

  void execDone(int id, ExecResult result) {
    execOutput.erase(id);
    if (auto found = execs.find(id); found != execs.end()) {
      auto done = std::move(found->second);
      execs.erase(found);
      done.complete(std::move(result));
    }
  }

  void execFailed(int id, std::exception_ptr error) {
    execOutput.erase(id);
    if (auto found = execs.find(id); found != execs.end()) {
      auto done = std::move(found->second);
      execs.erase(found);
      done.fail(error);
    }
  }

  void channelEnded(int id, std::optional<int> status, std::exception_ptr error) {
    if (auto found = forwards.find(id); found != forwards.end()) {
      auto done = std::move(found->second.first);
      forwards.erase(found);  // closes our end
      // To the next hop this is a refused TCP connection: it cannot be reached.
      done.fail(std::make_exception_ptr(SocketError("The jump host could not connect onward")));
    }
    if (auto found = opening.find(id); found != opening.end()) {
      auto done = std::move(found->second);
      opening.erase(found);
      done.fail(error ? error : std::make_exception_ptr(SshError("The channel closed while opening")));
    }
    if (auto found = channels.find(id); found != channels.end()) {
      if (auto channel = found->second.lock()) channel->finish(status);
      channels.erase(found);
    }
  }

  void finish(std::exception_ptr failure) {
    const auto reason = failure ? failure : std::make_exception_ptr(SshError("The connection ended"));
    endReason = reason;
    if (!authenticated.completed()) authenticated.fail(reason);
    if (failure) {
      ended.fail(failure);
    } else {
      ended.complete();
    }
    for (auto& [id, done] : opening) done.fail(reason);
    opening.clear();
    for (auto& [id, done] : execs) done.fail(reason);
    execs.clear();
    auto forwarding = std::exchange(forwards, {});
    for (auto& [id, pending] : forwarding) pending.first.fail(reason);
    for (auto& [id, weak] : channels) {
      if (auto channel = weak.lock()) channel->finish(std::nullopt);
    }
    channels.clear();
  }
};

// ---- I/O thread side -------------------------------------------------------

// The host-key algorithm libssh negotiated has no getter; it is read from
// libssh's "Negotiated" log line, which comes on the session's own thread.
// Other lines are dropped: a session's log may hold user names.
thread_local std::string* negotiatedCapture = nullptr;

void captureNegotiated(int, const char*, const char* line, void*) {
  if (!negotiatedCapture) return;
  const char* found = std::strstr(line, "Negotiated ");
  if (!found) return;
  std::string_view fields(found + std::strlen("Negotiated "));
  const auto first = fields.find(',');
  if (first == std::string_view::npos) return;
  fields.remove_prefix(first + 1);
  *negotiatedCapture = std::string(fields.substr(0, fields.find(',')));
}

// libssh keeps its log callback per thread: each I/O thread installs its own.
void installLogCapture() {
  if (ssh_set_log_callback(captureNegotiated) != SSH_OK) throw SshError("ssh_set_log_callback failed");
}

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

struct IoConfig {
  std::string username;
  std::vector<Identity> identities;
  bool useAgent = false;
  bool forwardAgent = false;
  int keepalive = 0;
  SshAlgorithms algorithms;
};

// A connection to the local agent for a channel the server opened, or -1.
int connectAgent() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  sockaddr_un address{};
  if (!path || !*path || std::strlen(path) >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct IoChannel {
  enum class Stage { opening, pty, start, open };
  ssh_channel channel = nullptr;
  Stage stage = Stage::opening;
  bool pty = true;
  bool exec = false;    // exit status, no pseudo-terminal
  bool collect = true;  // exec output kept for the result, not handed over
  std::optional<std::string> command;
  std::optional<std::string> subsystem;  // instead of a shell or command
  bool bulk = false;                     // a large receive window (SFTP)
  std::size_t readSinceGrant = kBulkWindow;
  PtySize size;
  std::optional<PtySize> pendingResize;
  std::string outbox;
  std::string collected;  // exec output
  // A "direct-tcpip" channel relayed to a local socket (the other end of a
  // socketpair the main thread holds) instead of handed over as output.
  std::optional<std::pair<std::string, int>> forwardTo;
  int relayFd = -1;
  std::string inbox;      // read from the channel, not yet written to relayFd
  bool relayEof = false;  // relayFd said EOF
  bool eofSent = false;   // and the channel was told
  short relayEvents = 0;  // what the event loop watches relayFd for
};

class Io {
 public:
  Io(std::shared_ptr<Mailbox> mailbox, std::weak_ptr<ClientUi> ui, int fd, IoConfig config)
      : mailbox_(std::move(mailbox)), ui_(std::move(ui)), fd_(fd), config_(std::move(config)) {}

  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  ~Io() {
    for (auto& [id, ch] : channels_) {
      if (ch.channel) ssh_channel_free(ch.channel);
      dropRelay(ch);
    }
    if (event_) {
      ssh_event_remove_fd(event_, mailbox_->wakeFd);
      ssh_event_remove_session(event_, session_);
      ssh_event_free(event_);
    }
    if (session_) {
      if (!mailbox_->closing && ssh_is_connected(session_)) {
        // libssh 0.10 sends the disconnect but leaves a descriptor handed
        // over with SSH_OPTIONS_FD open, and forgets it: ssh_free closes
        // only one the session still holds.
        const socket_t held = ssh_get_fd(session_);
        ssh_disconnect(session_);
        if (held != SSH_INVALID_SOCKET && ssh_get_fd(session_) == SSH_INVALID_SOCKET) ::close(held);
      }
      ssh_free(session_);
    }
    if (fd_ >= 0) ::close(fd_);  // never handed to the session
  }

  void run() {
    std::exception_ptr failure;
    try {
      setUp();
      handshake();
      verifyHostKey();
      authenticate();
      post([](ClientUi& ui) { ui.authenticated.complete(); });
      serve();
    } catch (const Closed&) {
      failure = std::make_exception_ptr(SshError("The connection was closed"));
    } catch (...) {
      failure = std::current_exception();
    }
    failChannels(failure);
    post([failure](ClientUi& ui) { ui.finish(failure); });
  }

  // Commands from the main thread.
  void open(int id, IoChannel channel) { channels_.emplace(id, std::move(channel)); }
  void write(int id, std::string bytes) {
    if (auto found = channels_.find(id); found != channels_.end()) found->second.outbox += bytes;
  }
  void resize(int id, PtySize size) {
    if (auto found = channels_.find(id); found != channels_.end()) found->second.pendingResize = size;
  }
  void closeChannel(int id) {
    auto found = channels_.find(id);
    if (found == channels_.end()) return;
    const int closed = found->second.channel ? ssh_channel_close(found->second.channel) : SSH_OK;
    if (found->second.channel) ssh_channel_free(found->second.channel);
    dropRelay(found->second);
    channels_.erase(found);
    post([id](ClientUi& ui) { ui.channelEnded(id, std::nullopt, nullptr); });
    closedChannel(closed);
  }

 private:
  template <class F>
  void post(F fn) {
    bool schedule = false;
    {
      std::lock_guard lock(mailbox_->resultsMutex);
      mailbox_->results.emplace_back(std::move(fn));
      schedule = !std::exchange(mailbox_->drainScheduled, true);
    }
    if (schedule) {
      postToMain([ui = ui_] {
        if (auto locked = ui.lock()) locked->drain();
      });
    }
  }

  void runCommands() {
    for (auto& command : mailbox_->take()) command(*this);
  }

  void checkClosing() {
    if (mailbox_->closing) throw Closed();
  }

  // Waits until the socket can make progress or a command arrives.
  void waitForSocket() {
    short events = POLLIN;
    if (session_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) events |= POLLOUT;
    pollfd fds[2] = {{ssh_get_fd(session_), events, 0}, {mailbox_->wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) throwErrno("poll the connection");
    if (fds[1].revents) mailbox_->drainWake();
    runCommands();
    checkClosing();
  }

  // Waits for the main thread to answer a question.
  template <class Ready>
  void waitForAnswer(Ready ready) {
    for (;;) {
      runCommands();
      checkClosing();
      if (ready()) return;
      pollfd wake{mailbox_->wakeFd, POLLIN, 0};
      if (::poll(&wake, 1, -1) < 0 && errno != EINTR) throwErrno("poll for the user's answer");
      mailbox_->drainWake();
    }
  }

  // Asks the main thread a question (ask runs there and yields its task) and
  // waits for the answer. A failure on the main thread's side, cancellation
  // included, is rethrown here and so ends the connection with that reason.
  template <class T, class Ask>
  T askMain(Ask ask) {
    auto answer = std::make_shared<std::optional<Outcome<T>>>();
    auto mailbox = mailbox_;
    post([mailbox, answer, ask = std::move(ask)](ClientUi& ui) {
      auto asking = [&]() -> Task<T> {
        try {
          return ask(ui);
        } catch (...) {
          return failedTask<T>(std::current_exception());
        }
      }();
      whenSettled(std::move(asking), [mailbox, answer](Outcome<T> outcome) {
        mailbox->push([answer, outcome = std::move(outcome)](Io&) mutable { *answer = std::move(outcome); });
      });
    });
    waitForAnswer([&] { return answer->has_value(); });
    return (*answer)->take();
  }

  // Calls a non-blocking libssh function until it stops asking to be called
  // again (SSH_AGAIN, or SSH_AUTH_AGAIN for authentication calls). Once the
  // host key is accepted, every call may have finished a key exchange: the
  // key is checked before its outcome is used.
  template <class Call>
  int repeat(Call call, int again = SSH_AGAIN) {
    for (;;) {
      const int rc = call();
      if (pinned_) checkHostKey();
      if (rc != again) return rc;
      waitForSocket();
    }
  }
  template <class Call>
  int repeatAuth(Call call) {
    return repeat(call, SSH_AUTH_AGAIN);
  }

  // Once authenticated, a socket that broke or closed without the server's
  // disconnect message is a lost connection (network gone, machine asleep,
  // server process gone), which a session may try again by itself.
  // step names the libssh call that failed.
  [[noreturn]] void fail(const char* step) const {
    if (serving_ && (ssh_get_status(session_) & SSH_CLOSED_ERROR)) {
      throw SocketError(std::string("The connection was lost: ") + ssh_get_error(session_));
    }
    throw SshError(std::string(step) + ": " + ssh_get_error(session_));
  }

  // What ssh_channel_poll says: bytes buffered, 0, or SSH_EOF at the end of
  // the stream. A broken session fails here instead of reading as "nothing".
  int pollChannel(ssh_channel channel, int stderr) const {
    const int n = ssh_channel_poll(channel, stderr);
    if (n == SSH_ERROR) fail("ssh_channel_poll");
    return n;
  }

  // Every option is checked: a list libssh refuses must not leave its own
  // defaults in place.
  void setOption(ssh_options_e option, const void* value, const char* name) {
    if (ssh_options_set(session_, option, value) != 0) {
      throw SshError(std::string("The SSH option ") + name + " was refused: " + ssh_get_error(session_));
    }
  }

  void setUp() {
    installLogCapture();
    session_ = ssh_new();
    if (!session_) throw SshError("Out of memory");
    const bool no = false;
    const int verbosity = SSH_LOG_PROTOCOL;
    const int one = 1;
    const long timeout = 30;
    const SshAlgorithms& algorithms = config_.algorithms;
    setOption(SSH_OPTIONS_PROCESS_CONFIG, &no, "PROCESS_CONFIG");
    setOption(SSH_OPTIONS_LOG_VERBOSITY, &verbosity, "LOG_VERBOSITY");
    setOption(SSH_OPTIONS_KNOWNHOSTS, "/dev/null", "KNOWNHOSTS");
    setOption(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "GLOBAL_KNOWNHOSTS");
    setOption(SSH_OPTIONS_KEY_EXCHANGE, algorithms.keyExchange.c_str(), "KEY_EXCHANGE");
    setOption(SSH_OPTIONS_HOSTKEYS, algorithms.hostKeys.c_str(), "HOSTKEYS");
    setOption(SSH_OPTIONS_CIPHERS_C_S, algorithms.ciphers.c_str(), "CIPHERS_C_S");
    setOption(SSH_OPTIONS_CIPHERS_S_C, algorithms.ciphers.c_str(), "CIPHERS_S_C");
    setOption(SSH_OPTIONS_HMAC_C_S, algorithms.macs.c_str(), "HMAC_C_S");
    setOption(SSH_OPTIONS_HMAC_S_C, algorithms.macs.c_str(), "HMAC_S_C");
    setOption(SSH_OPTIONS_COMPRESSION, "no", "COMPRESSION");
    setOption(SSH_OPTIONS_NODELAY, &one, "NODELAY");
    setOption(SSH_OPTIONS_TIMEOUT, &timeout, "TIMEOUT");
    setOption(SSH_OPTIONS_FD, &fd_, "FD");
    fd_ = -1;  // the session holds the descriptor now
    ssh_set_counters(session_, &sent_, &received_);
    callbacks_.userdata = this;
    callbacks_.channel_open_request_auth_agent_function = openAgentChannel;
    ssh_callbacks_init(&callbacks_);
    if (ssh_set_callbacks(session_, &callbacks_) != SSH_OK)
      throw SshError("Cannot watch the server's channel requests");
    ssh_set_blocking(session_, 0);
  }

  void handshake() {
    negotiatedCapture = &negotiated_;
    const int rc = repeat([this] { return ssh_connect(session_); });
    negotiatedCapture = nullptr;
    if (rc != SSH_OK) fail("ssh_connect");
  }

  void verifyHostKey() {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session_, &raw) != SSH_OK) fail("ssh_get_server_publickey");
    pinned_.reset(raw);
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(raw, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) fail("ssh_get_publickey_hash");
    std::string fingerprint = "SHA256:" + base64Encode(std::string_view(reinterpret_cast<const char*>(hash), length),
                                                       Base64::standard, false);
    ssh_clean_pubkey_hash(&hash);
    const char* type = ssh_key_type_to_char(ssh_key_type(raw));
    if (negotiated_.empty() && !type) throw SshError("ssh_key_type_to_char: the host key's type is unknown");
    std::string algorithm = negotiated_.empty() ? type : negotiated_;

    const bool trusted = askMain<bool>([algorithm, fingerprint](ClientUi& ui) {
      return ui.config.verifyHostKey ? ui.config.verifyHostKey(algorithm, fingerprint) : readyTask(false);
    });
    if (!trusted) throw SshError("The host key was not accepted");
  }

  std::optional<Secret> askPassword() {
    return askMain<std::optional<Secret>>(
        [](ClientUi& ui) { return ui.config.password ? ui.config.password() : readyTask(std::optional<Secret>()); });
  }

  std::optional<std::vector<Secret>> askChallenge(ChallengeRequest request) {
    const std::size_t prompts = request.prompts.size();
    auto answer = askMain<std::optional<std::vector<Secret>>>([request = std::move(request)](ClientUi& ui) {
      return ui.config.keyboardInteractive ? ui.config.keyboardInteractive(request)
                                           : readyTask(std::optional<std::vector<Secret>>());
    });
    // Exactly one response per prompt, or the round counts as unanswered.
    if (answer && answer->size() != prompts) answer.reset();
    return answer;
  }

  // SSH_AUTH_* of the keyboard-interactive exchange, or SSH_AUTH_DENIED when
  // a round went unanswered.
  int keyboardInteractive() {
    const char* user = config_.username.c_str();
    int rc = repeatAuth([&] { return ssh_userauth_kbdint(session_, user, nullptr); });
    while (rc == SSH_AUTH_INFO) {
      ChallengeRequest request;
      const char* name = ssh_userauth_kbdint_getname(session_);
      const char* instruction = ssh_userauth_kbdint_getinstruction(session_);
      request.name = name ? name : "";
      request.instruction = instruction ? instruction : "";
      const int count = ssh_userauth_kbdint_getnprompts(session_);
      if (count < 0) fail("ssh_userauth_kbdint_getnprompts");
      for (int i = 0; i < count; ++i) {
        char echo = 0;
        const char* text = ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
        request.prompts.push_back({text ? text : "", echo != 0});
      }
      auto answers = askChallenge(std::move(request));
      if (!answers) return SSH_AUTH_DENIED;
      for (int i = 0; i < count; ++i) {
        if (ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), (*answers)[i].c_str()) < 0)
          fail("ssh_userauth_kbdint_setanswer");
      }
      rc = repeatAuth([&] { return ssh_userauth_kbdint(session_, user, nullptr); });
    }
    return rc;
  }

  // The agent's keys, each in turn; DENIED also when no agent answers at
  // SSH_AUTH_SOCK. An agent that fails to sign costs only its own method.
  int agent(const char* user) {
    const char* socket = std::getenv("SSH_AUTH_SOCK");
    if (!socket || !*socket) return SSH_AUTH_DENIED;
    const int rc = repeatAuth([&] { return ssh_userauth_agent(session_, user); });
    if (rc == SSH_AUTH_ERROR && ssh_is_connected(session_)) return SSH_AUTH_DENIED;
    return rc;
  }

  // Keys in turn, the agent's keys, then password, then keyboard-interactive,
  // each only while the server lists it as able to continue, none tried twice.
  void authenticate() {
    const char* user = config_.username.c_str();
    int rc = repeatAuth([&] { return ssh_userauth_none(session_, user); });
    std::size_t nextIdentity = 0;
    bool agentTried = !config_.useAgent, passwordTried = false, interactiveTried = false;
    while (rc != SSH_AUTH_SUCCESS) {
      if (rc == SSH_AUTH_ERROR) fail("authentication");
      const int methods = ssh_userauth_list(session_, user);
      if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && nextIdentity < config_.identities.size()) {
        ssh_key key = config_.identities[nextIdentity++]->key;
        rc = repeatAuth([&] { return ssh_userauth_publickey(session_, user, key); });
      } else if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !agentTried) {
        agentTried = true;
        rc = agent(user);
      } else if ((methods & SSH_AUTH_METHOD_PASSWORD) && !passwordTried) {
        passwordTried = true;
        const auto password = askPassword();
        rc = password ? repeatAuth([&] { return ssh_userauth_password(session_, user, password->c_str()); })
                      : SSH_AUTH_DENIED;
        // Partial success is the server taking the password and asking for
        // another method as well: the password itself was right.
        if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_PARTIAL) {
          post([](ClientUi& ui) {
            if (ui.config.passwordAccepted) ui.config.passwordAccepted();
          });
        }
      } else if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && !interactiveTried) {
        interactiveTried = true;
        rc = keyboardInteractive();
      } else {
        throw AuthenticationFailed();
      }
    }
  }

  void serve() {
    serving_ = true;
    event_ = ssh_event_new();
    if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) throw SshError("Cannot watch the connection");
    if (ssh_event_add_fd(event_, mailbox_->wakeFd, POLLIN, onWake, mailbox_.get()) != SSH_OK) {
      throw SshError("ssh_event_add_fd: cannot watch the connection's eventfd");
    }
    auto nextKeepalive = std::chrono::steady_clock::now() + std::chrono::seconds(config_.keepalive);
    for (;;) {
      // Cleared only here, right before the queue is taken: libssh polls the
      // same descriptors inside its own calls, and a wake-up consumed there
      // would leave a command waiting for the idle timeout.
      mailbox_->drainWake();
      runCommands();
      checkClosing();
      pumpChannels();
      if (!ssh_is_connected(session_)) {
        if (ssh_get_status(session_) & SSH_CLOSED_ERROR) fail("the connection");
        return;
      }
      int timeout = kIdlePollMs;
      if (config_.keepalive > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextKeepalive) {
          checkServerAlive();
          keepalive();
          nextKeepalive = now + std::chrono::seconds(config_.keepalive);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepalive - now).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, kIdlePollMs));
      }
      if (hasWork()) timeout = 0;
      if (mailbox_->behind()) {
        awaitMainThread(timeout);
      } else if (ssh_event_dopoll(event_, timeout) == SSH_ERROR) {
        checkClosing();
        if (!ssh_is_connected(session_) || (ssh_get_status(session_) & SSH_CLOSED_ERROR)) fail("ssh_event_dopoll");
      }
    }
  }

  // While the main thread is behind, the socket is not read: what the
  // server sends meanwhile waits in the kernel, and TCP holds the server
  // back. Polled, libssh would take it all into the channel's buffer (up to
  // its whole window, 1.28 MB a channel, kept allocated for good) and the
  // next read would copy it all on its way to the main thread. The main
  // thread wakes the loop once it has caught up. The keep-alive's reply
  // is still read in its turn, and with it what came before. The wake-up
  // is taken here: the limit may have fallen meanwhile, and a wake-up left
  // pending would end every wait at once. The loop runs the commands that
  // came with it.
  void awaitMainThread(int timeout) {
    mailbox_->parked = true;
    if (mailbox_->behind()) {  // again: the main thread may have caught up before it saw the flag
      pollfd wake{mailbox_->wakeFd, POLLIN, 0};
      if (::poll(&wake, 1, timeout) < 0 && errno != EINTR) throwErrno("poll the connection's eventfd");
      if (wake.revents & POLLIN) mailbox_->drainWake();
    }
    mailbox_->parked = false;
  }

  // Only ends the poll; the loop clears the descriptor itself.
  static int onWake(socket_t, int, void*) { return 0; }

  // Two calls: the first collects the reply to the previous request (libssh
  // keeps one outstanding and only then sends anew), the second sends. While
  // the previous reply is still out, both only poll: the tick is skipped.
  // Their results say nothing: OpenSSH refuses the keep-alive request, which
  // libssh reports as SSH_ERROR. A broken socket shows in the serve loop's
  // check of the session, a silent server in checkServerAlive.
  void keepalive() {
    (void)ssh_send_keepalive(session_);
    checkHostKey();
    (void)ssh_send_keepalive(session_);
  }

  // Counted from the first keep-alive sent: any packet from the server, the
  // reply or anything else, shows it is still there.
  void checkServerAlive() {
    if (packetsAtLastTick_ && *packetsAtLastTick_ == received_.in_packets) {
      if (++silentIntervals_ >= kSilentIntervalsMax) throw SocketError("The server stopped answering");
    } else {
      silentIntervals_ = 0;
    }
    packetsAtLastTick_ = received_.in_packets;
  }

  // libssh accepts another host key at a later key exchange; we do not.
  void checkHostKey() {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session_, &raw) != SSH_OK) throw SshError("Cannot read the server's host key");
    KeyPtr current(raw);
    if (ssh_key_cmp(current.get(), pinned_.get(), SSH_KEY_CMP_PUBLIC) != 0) {
      throw SshError("The server presented another host key");
    }
  }

  // ssh_channel_poll reads the socket when the stream it asks about is empty,
  // and a packet read there may fill a stream asked about before (the other
  // stream, an earlier channel). The socket is then no longer readable, so
  // the wait would last the whole timeout: only a round that read no packet
  // shows that nothing is buffered.
  bool hasWork() const {
    if (mailbox_->behind()) return false;
    for (;;) {
      const uint64_t packets = received_.in_packets;
      for (const auto& [id, ch] : channels_) {
        if (ch.relayFd >= 0 && ch.stage == IoChannel::Stage::open) {
          // Woken by the local socket itself; a full window waits for the server.
          if (!ch.outbox.empty() && ssh_channel_window_size(ch.channel) > 0) return true;
          if (ch.inbox.empty() && pollChannel(ch.channel, 0) > 0) return true;
          continue;
        }
        if (ch.stage != IoChannel::Stage::open || !ch.outbox.empty() || ch.pendingResize) return true;
        if (ch.channel && (pollChannel(ch.channel, 0) != 0 || pollChannel(ch.channel, 1) != 0)) return true;
      }
      if (received_.in_packets == packets) return false;
    }
  }

  // The host key is checked before each channel writes and again before
  // anything read is handed over: a key exchange finishes inside a poll or
  // a read (of any channel, so also between two channels of one pass), and
  // the server's next packets may come in the same read.
  void pumpChannels() {
    std::vector<OutputPiece> pieces;
    std::vector<int> ended;
    for (auto& [id, ch] : channels_) {
      checkHostKey();
      try {
        if (!advance(id, ch)) continue;
        checkHostKey();
        if (ch.relayFd >= 0) {
          if (relay(ch)) ended.push_back(id);
          continue;
        }
        flush(ch);
        if (read(id, ch, pieces)) ended.push_back(id);
      } catch (const ChannelRefused&) {
        ended.push_back(id);
        refuse(id, std::current_exception());
      }
    }
    checkHostKey();
    if (!pieces.empty()) {
      std::size_t total = 0;
      for (const auto& piece : pieces) total += piece.bytes.size();
      mailbox_->handed(total);
      // One result per piece: the main thread may stop between any two.
      for (auto& piece : pieces) {
        std::vector<OutputPiece> one;
        one.push_back(std::move(piece));
        post([one = std::move(one)](ClientUi& ui) { ui.deliver(one); });
      }
    }
    for (int id : ended) finishChannel(id);
  }

  // Moves a channel through open, pty-req and shell/exec; true once open.
  bool advance(int id, IoChannel& ch) {
    using Stage = IoChannel::Stage;
    while (ch.stage != Stage::open) {
      int rc = SSH_OK;
      switch (ch.stage) {
        case Stage::opening:
          if (!ch.channel) ch.channel = ssh_channel_new(session_);
          if (!ch.channel) fail("ssh_channel_new");
          if (ch.forwardTo) {
            rc =
                ssh_channel_open_forward(ch.channel, ch.forwardTo->first.c_str(), ch.forwardTo->second, "127.0.0.1", 0);
            if (rc == SSH_ERROR) throw ChannelRefused("The jump host could not connect onward");
            if (rc == SSH_OK) {
              ch.stage = Stage::open;
              post([id](ClientUi& ui) { ui.forwardOpened(id); });
            }
            break;
          }
          rc = ssh_channel_open_session(ch.channel);
          if (rc == SSH_ERROR) throw ChannelRefused("The server refused a session channel");
          if (rc == SSH_OK) ch.stage = ch.pty ? Stage::pty : Stage::start;
          // Asked without a reply: a server that does not forward agents
          // simply never opens an agent channel.
          if (rc == SSH_OK && ch.pty && config_.forwardAgent &&
              ssh_channel_request_auth_agent(ch.channel) == SSH_ERROR) {
            fail("ssh_channel_request_auth_agent");
          }
          break;
        case Stage::pty:
          rc = ssh_channel_request_pty_size(ch.channel, "xterm-256color", ch.size.columns, ch.size.rows);
          if (rc == SSH_ERROR) throw ChannelRefused("The server refused a pseudo-terminal");
          if (rc == SSH_OK) ch.stage = Stage::start;
          break;
        case Stage::start:
          rc = ch.subsystem ? ssh_channel_request_subsystem(ch.channel, ch.subsystem->c_str())
               : ch.command ? ssh_channel_request_exec(ch.channel, ch.command->c_str())
                            : ssh_channel_request_shell(ch.channel);
          if (rc == SSH_ERROR) {
            throw ChannelRefused(ch.subsystem ? "The server refused the " + *ch.subsystem + " subsystem"
                                              : "The server refused to start the shell");
          }
          if (rc == SSH_OK) {
            ch.stage = Stage::open;
            if (ch.exec) {
              if (ssh_channel_send_eof(ch.channel) == SSH_ERROR) fail("ssh_channel_send_eof");
            } else {
              post([id](ClientUi& ui) { ui.channelOpened(id); });
            }
          }
          break;
        case Stage::open: break;
      }
      if (rc == SSH_AGAIN) {
        // libssh keeps answering "again" for a request on a channel the
        // server has closed meanwhile; without this check we would wait
        // for its reply for ever.
        if (ch.stage != Stage::opening && ssh_channel_is_closed(ch.channel)) {
          throw ChannelRefused("The server closed the channel while it was opening");
        }
        return false;
      }
    }
    return true;
  }

  void flush(IoChannel& ch) {
    if (!ch.outbox.empty()) {
      const int written = ssh_channel_write(ch.channel, ch.outbox.data(), static_cast<uint32_t>(ch.outbox.size()));
      if (written == SSH_ERROR) fail("ssh_channel_write");
      if (written > 0) ch.outbox.erase(0, static_cast<std::size_t>(written));
    }
    // A window change sent while another request of the channel is pending
    // would be dropped; ours are all done once the channel is open.
    if (ch.pendingResize) {
      const int rc = ssh_channel_change_pty_size(ch.channel, ch.pendingResize->columns, ch.pendingResize->rows);
      if (rc == SSH_ERROR) fail("ssh_channel_change_pty_size");
      if (rc == SSH_OK) ch.pendingResize.reset();
    }
  }

  // Reads what both streams hold; true when the channel has ended. A stream
  // is read empty once begun: libssh grants the server a whole window again
  // after every read, as if nothing were left in its buffer, so reads that
  // left bytes behind would let that buffer grow without bound while the
  // main thread is behind. Behind the backlog limit nothing is read, and the
  // server stops once the window is used up.
  bool read(int id, IoChannel& ch, std::vector<OutputPiece>& pieces) {
    for (int stderr = 0; stderr <= 1; ++stderr) {
      if (mailbox_->behind()) break;
      std::size_t taken = 0;  // by this call, not yet in the backlog
      // Reads go straight into the piece they are handed over in, which
      // gathers them up to a chunk: what libssh holds at a time is often a
      // few KiB, and a piece a read cost the main thread a result each (a
      // flood under the sanitizers took twice as long). A piece handed over
      // holds at most twice its bytes.
      std::string piece;
      std::size_t held = 0;
      const auto hand = [&] {
        if (held == 0) return;
        piece.resize(held);
        if (piece.capacity() > 2 * held) piece.shrink_to_fit();
        pieces.push_back({id, stderr != 0, std::exchange(piece, {})});
        held = 0;
      };
      for (;;) {
        const bool granting = !stderr && ch.bulk && ch.readSinceGrant >= kBulkWindow / 2 &&
                              ssh_channel_is_open(ch.channel) && !ssh_channel_is_eof(ch.channel);
        if (granting) {
          const int n = readGrantingWindow(ch);
          if (n == SSH_ERROR) fail("ssh_channel_read");
          if (n <= 0) break;
          const std::string_view got(grantBuffer_.get(), static_cast<std::size_t>(n));
          taken += got.size();
          hand();
          for (std::size_t at = 0; at < got.size(); at += kReadChunk)
            pieces.push_back({id, false, std::string(got.substr(at, kReadChunk))});
          continue;
        }
        // Polling reads the socket when libssh holds nothing.
        const int buffered = pollChannel(ch.channel, stderr);
        if (buffered <= 0) break;  // nothing, or the end of the stream
        if (piece.empty()) piece.resize(kReadChunk);
        const uint32_t ask = static_cast<uint32_t>(std::min(static_cast<std::size_t>(buffered), kReadChunk - held));
        const int n = ssh_channel_read_nonblocking(ch.channel, piece.data() + held, ask, stderr);
        if (n == SSH_ERROR) fail("ssh_channel_read");
        if (n <= 0) break;
        const std::size_t got = static_cast<std::size_t>(n);
        // What a grant read was already counted against the old window.
        if (!stderr) ch.readSinceGrant += got;
        if (ch.exec && ch.collect) {
          if (!stderr) ch.collected.append(piece, held, got);
          continue;
        }
        held += got;
        taken += got;
        if (held == kReadChunk) hand();
        // Once libssh's buffer is empty the next read would read the socket:
        // past the backlog limit, what the server sent waits in the kernel
        // instead of on its way to the main thread.
        const bool drained = got == static_cast<std::size_t>(buffered);
        if (drained && mailbox_->backlog.load() + taken > mailbox_->share->limit()) break;
      }
      hand();
    }
    // The exit status comes between the server's EOF and its CLOSE: the
    // channel has ended only once it is closed.
    const bool drained = pollChannel(ch.channel, 0) <= 0 && pollChannel(ch.channel, 1) <= 0;
    return drained && ssh_channel_is_closed(ch.channel);
  }

  // Reads standard output with a request of kBulkWindow beyond what is
  // buffered, so that libssh raises the channel's window to kBulkWindow.
  // What it reads goes to grantBuffer_, which holds twice that: more than
  // the buffered bytes plus one window can never be copied.
  int readGrantingWindow(IoChannel& ch) {
    const int buffered = pollChannel(ch.channel, 0);
    if (buffered < 0) return buffered;
    if (!grantBuffer_) grantBuffer_ = std::make_unique_for_overwrite<char[]>(2 * std::size_t(kBulkWindow));
    const uint32_t count = std::min<uint32_t>(kBulkWindow + static_cast<uint32_t>(buffered), 2 * kBulkWindow);
    const int n = ssh_channel_read_timeout(ch.channel, grantBuffer_.get(), count, 0, 0);
    if (n >= 0) ch.readSinceGrant = 0;
    return n;
  }

  void finishChannel(int id) {
    auto found = channels_.find(id);
    if (found == channels_.end()) return;
    IoChannel ch = std::move(found->second);
    channels_.erase(found);
    dropRelay(ch);
    std::optional<int> status;
    int closed = SSH_OK;
    if (ch.channel) {
      const int code = ssh_channel_get_exit_status(ch.channel);
      if (code >= 0) status = code;
      closed = ssh_channel_close(ch.channel);
      ssh_channel_free(ch.channel);
    }
    if (ch.exec) {
      post([id, result = ExecResult{status, std::move(ch.collected)}](ClientUi& ui) mutable {
        ui.execDone(id, std::move(result));
      });
    } else {
      post([id, status](ClientUi& ui) { ui.channelEnded(id, status, nullptr); });
    }
    closedChannel(closed);
  }

  // A failed close matters while the session is up; once it is down, the
  // serve loop tells a logout from a broken connection.
  void closedChannel(int rc) const {
    if (rc == SSH_ERROR && ssh_is_connected(session_)) fail("ssh_channel_close");
  }

  void refuse(int id, std::exception_ptr error) {
    post([id, error](ClientUi& ui) {
      ui.execFailed(id, error);
      ui.channelEnded(id, std::nullopt, error);
    });
  }

  void failChannels(std::exception_ptr) {
    for (auto& [id, ch] : channels_) {
      if (ch.channel) ssh_channel_free(ch.channel);
      ch.channel = nullptr;
      dropRelay(ch);
    }
    channels_.clear();
  }

  // Moves bytes both ways between a forwarded channel and its local socket;
  // true once both directions have ended. Each side is read only while the
  // other has room, so neither buffer grows past one read.
  bool relay(IoChannel& ch) {
    char buffer[kReadChunk];
    if (!ch.relayEof && ch.outbox.size() < kReadChunk) {
      const ssize_t n = ::recv(ch.relayFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        ch.outbox.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ch.relayEof = true;
      }
    }
    flush(ch);
    if (ch.relayEof && ch.outbox.empty() && ssh_channel_is_open(ch.channel) && !ch.eofSent) {
      ch.eofSent = true;
      if (ssh_channel_send_eof(ch.channel) == SSH_ERROR) fail("ssh_channel_send_eof");
    }
    if (ch.inbox.empty()) {
      const int n = ssh_channel_read_nonblocking(ch.channel, buffer, sizeof buffer, 0);
      if (n == SSH_ERROR) fail("ssh_channel_read_nonblocking");
      if (n > 0) ch.inbox.assign(buffer, static_cast<std::size_t>(n));
    }
    if (!ch.inbox.empty()) {
      const ssize_t n = ::send(ch.relayFd, ch.inbox.data(), ch.inbox.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        ch.inbox.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        ch.inbox.clear();  // nobody reads the local end any more
        ch.relayEof = true;
      }
    }
    const bool drained = ch.inbox.empty() && pollChannel(ch.channel, 0) <= 0;
    if (drained && (ssh_channel_is_eof(ch.channel) || ssh_channel_is_closed(ch.channel))) {
      // The far end said all it will. ENOTCONN: the local end is gone already.
      if (::shutdown(ch.relayFd, SHUT_WR) != 0 && errno != ENOTCONN) throwErrno("shutdown of a relayed socket");
    }
    watchRelay(ch);
    return (ch.relayEof && drained && ssh_channel_is_eof(ch.channel)) || (drained && ssh_channel_is_closed(ch.channel));
  }

  // The server opens an "auth-agent@openssh.com" channel: relayed to the
  // local agent when this connection asked for forwarding, refused (NULL)
  // otherwise, so a server cannot reach the agent unasked. Runs inside
  // libssh's packet handling on the I/O thread.
  static ssh_channel openAgentChannel(ssh_session session, void* userdata) {
    auto& io = *static_cast<Io*>(userdata);
    if (!io.config_.forwardAgent) return nullptr;
    const int fd = connectAgent();
    if (fd < 0) return nullptr;
    ssh_channel channel = ssh_channel_new(session);
    if (!channel) {
      ::close(fd);
      return nullptr;
    }
    IoChannel relayed;
    relayed.channel = channel;
    relayed.stage = IoChannel::Stage::open;
    relayed.pty = false;
    relayed.relayFd = fd;
    // Ids of the server's channels count down, the main thread's up.
    io.channels_.emplace(io.nextServerChannel_--, std::move(relayed));
    return channel;
  }

  // The event loop wakes for the local socket only for what the relay can
  // take now, or a full socket would keep it spinning.
  void watchRelay(IoChannel& ch) {
    short events = 0;
    if (!ch.relayEof && ch.outbox.size() < kReadChunk) events |= POLLIN;
    if (!ch.inbox.empty()) events |= POLLOUT;
    if (!event_ || events == ch.relayEvents) return;
    if (ch.relayEvents && ssh_event_remove_fd(event_, ch.relayFd) != SSH_OK) {
      throw SshError("ssh_event_remove_fd: a relayed socket was not watched");
    }
    ch.relayEvents = 0;
    if (events && ssh_event_add_fd(event_, ch.relayFd, events, onWake, nullptr) != SSH_OK) {
      throw SshError("ssh_event_add_fd: cannot watch a relayed socket");
    }
    ch.relayEvents = events;
  }

  void dropRelay(IoChannel& ch) {
    if (ch.relayFd < 0) return;
    // Clean-up, also from the destructor: the descriptor goes either way.
    if (ch.relayEvents && event_) (void)ssh_event_remove_fd(event_, ch.relayFd);
    ::close(ch.relayFd);
    ch.relayFd = -1;
    ch.relayEvents = 0;
  }

  std::shared_ptr<Mailbox> mailbox_;
  std::weak_ptr<ClientUi> ui_;
  int fd_;
  IoConfig config_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_counter_struct sent_{};
  ssh_counter_struct received_{};
  bool serving_ = false;
  ssh_callbacks_struct callbacks_{};
  int nextServerChannel_ = -1;
  std::optional<uint64_t> packetsAtLastTick_;
  int silentIntervals_ = 0;
  std::string negotiated_;
  KeyPtr pinned_;
  std::map<int, IoChannel> channels_;
  std::unique_ptr<char[]> grantBuffer_;  // for readGrantingWindow, made on first use
};

void UiChannel::write(std::string bytes) {
  if (closed_ || bytes.empty()) return;
  mailbox_->push([id = id_, bytes = std::move(bytes)](Io& io) mutable { io.write(id, std::move(bytes)); });
}

void UiChannel::resize(PtySize size) {
  if (closed_) return;
  mailbox_->push([id = id_, size](Io& io) { io.resize(id, size); });
}

void UiChannel::close() {
  if (closed_) return;
  closed_ = true;
  mailbox_->push([id = id_](Io& io) { io.closeChannel(id); });
}

class LibsshClient : public SshClient {
 public:
  LibsshClient(Socket socket, ClientConfig config, SshAlgorithms algorithms, std::shared_ptr<MainTurnBudget> turn,
               std::shared_ptr<BacklogShare> backlog)
      : mailbox_(std::make_shared<Mailbox>(backlog ? std::move(backlog) : makeBacklogShare())) {
    ui_ = std::make_shared<ClientUi>();
    ui_->mailbox = mailbox_;
    ui_->turn = turn ? std::move(turn) : std::make_shared<MainTurnBudget>(kOutputTurnBudget);
    IoConfig io{config.username,     config.identities, config.useAgent,
                config.forwardAgent, config.keepalive,  std::move(algorithms)};
    ui_->config = std::move(config);
    // A copy close() can shut down while the thread waits in libssh.
    mailbox_->socketCopy = ::fcntl(socket.fd(), F_DUPFD_CLOEXEC, 0);
    if (mailbox_->socketCopy < 0) throwErrno("dup of the connection's socket");
    const int fd = socket.release();
    thread_ = std::jthread([mailbox = mailbox_, ui = std::weak_ptr<ClientUi>(ui_), fd, io = std::move(io)]() mutable {
      Io(mailbox, ui, fd, std::move(io)).run();
    });
  }

  ~LibsshClient() override {
    close();
    // The thread ends promptly: its socket is shut down and it was woken.
  }

  Task<void> authenticated() override { return ui_->authenticated.task(); }
  Task<void> transportEnded() override { return ui_->ended.task(); }

  void close() override {
    if (mailbox_->closing.exchange(true)) return;
    if (mailbox_->socketCopy >= 0) ::shutdown(mailbox_->socketCopy, SHUT_RDWR);
    mailbox_->wake();
  }

  Task<std::shared_ptr<ShellChannel>> openShell(PtySize size, std::optional<std::string> command) override {
    const int id = ui_->nextChannel++;
    Task<std::shared_ptr<ShellChannel>> opened = ui_->opening[id].task();
    IoChannel channel;
    channel.size = size;
    channel.command = std::move(command);
    mailbox_->push([id, channel = std::move(channel)](Io& io) mutable { io.open(id, std::move(channel)); });
    if (ui_->endReason) {
      ui_->channelEnded(id, std::nullopt, ui_->endReason);
    } else if (mailbox_->closing) {
      ui_->channelEnded(id, std::nullopt, std::make_exception_ptr(SshError("closed")));
    }
    return opened;
  }

  Task<std::shared_ptr<SftpChannel>> openSftp() override {
    const int id = ui_->nextChannel++;
    Task<std::shared_ptr<ShellChannel>> opened = ui_->opening[id].task();
    IoChannel channel;
    channel.pty = false;
    channel.subsystem = "sftp";
    channel.bulk = true;
    mailbox_->push([id, channel = std::move(channel)](Io& io) mutable { io.open(id, std::move(channel)); });
    if (ui_->endReason) {
      ui_->channelEnded(id, std::nullopt, ui_->endReason);
    } else if (mailbox_->closing) {
      ui_->channelEnded(id, std::nullopt, std::make_exception_ptr(SshError("closed")));
    }
    return startOn(std::move(opened));
  }

  Task<Socket> openForward(std::string host, int port) override {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      return failedTask<Socket>(std::make_exception_ptr(SocketError("Cannot make a local socket for the jump host")));
    }
    const int id = ui_->nextChannel++;
    auto& pending = ui_->forwards[id];
    pending.second = Socket(ends[0]);
    Task<Socket> opened = pending.first.task();
    IoChannel channel;
    channel.pty = false;
    channel.forwardTo = {std::move(host), port};
    if (ui_->endReason || mailbox_->closing) {
      ::close(ends[1]);
      ui_->channelEnded(id, std::nullopt,
                        ui_->endReason ? ui_->endReason : std::make_exception_ptr(SshError("closed")));
      return opened;
    }
    // A command the thread never runs (it ended meanwhile) still closes the end.
    auto relayEnd = std::make_shared<Socket>(ends[1]);
    mailbox_->push([id, channel = std::move(channel), relayEnd](Io& io) mutable {
      channel.relayFd = relayEnd->release();
      io.open(id, std::move(channel));
    });
    return opened;
  }

  Task<ExecResult> exec(std::string command, std::function<void(std::string_view)> onOutput) override {
    const int id = ui_->nextChannel++;
    Task<ExecResult> done = ui_->execs[id].task();
    IoChannel channel;
    channel.pty = false;
    channel.exec = true;
    channel.collect = !onOutput;
    if (onOutput) ui_->execOutput[id] = std::move(onOutput);
    channel.command = std::move(command);
    mailbox_->push([id, channel = std::move(channel)](Io& io) mutable { io.open(id, std::move(channel)); });
    if (ui_->endReason) ui_->execFailed(id, ui_->endReason);
    return done;
  }

 private:
  static Task<std::shared_ptr<SftpChannel>> startOn(Task<std::shared_ptr<ShellChannel>> opened) {
    const auto raw = co_await opened;
    auto starting = startSftp(raw);
    co_return co_await starting;
  }

  std::shared_ptr<Mailbox> mailbox_;
  std::shared_ptr<ClientUi> ui_;
  std::jthread thread_;
};

}  // namespace

std::shared_ptr<BacklogShare> makeBacklogShare() {
  return std::make_shared<BacklogShare>(kBacklogLimit, kSharedBacklog, kReadChunk / 2);
}

std::shared_ptr<SshClient> startLibsshClient(Socket socket, ClientConfig config, SshAlgorithms algorithms,
                                             std::shared_ptr<MainTurnBudget> turn,
                                             std::shared_ptr<BacklogShare> backlog) {
  return std::make_shared<LibsshClient>(std::move(socket), std::move(config), std::move(algorithms), std::move(turn),
                                        std::move(backlog));
}

}  // namespace ostrel
