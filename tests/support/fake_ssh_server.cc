#include "tests/support/fake_ssh_server.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ostrel::test {

namespace {

// The first exchange offers only these; a re-key switches to the second
// method, so the server sees a re-key complete when its method changes.
constexpr const char* kFirstKeyExchange = "curve25519-sha256";
constexpr const char* kRekeyKeyExchange = "ecdh-sha2-nistp256";
constexpr const char* kFirstHostKey = "ssh-ed25519";
constexpr const char* kOtherHostKey = "ecdsa-sha2-nistp256";

ssh_bind asBind(void* bind) { return static_cast<ssh_bind>(bind); }

void importKey(ssh_bind bind, ssh_keytypes_e type, int bits) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(type, bits, &key) != SSH_OK) throw std::runtime_error("host key");
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key);  // the bind owns the key now
}

struct KeepaliveHook {
  std::atomic<int>* seen;
  bool answer;
};

// libssh answers keep-alives itself unless the session has this callback.
void onGlobalRequest(ssh_session, ssh_message message, void* data) {
  auto* hook = static_cast<KeepaliveHook*>(data);
  if (ssh_message_subtype(message) != SSH_GLOBAL_REQUEST_KEEPALIVE) {
    ssh_message_reply_default(message);
    return;
  }
  ++*hook->seen;
  if (hook->answer) ssh_message_global_request_reply_success(message, 0);
}

bool ended(ssh_session session) {
  return !ssh_is_connected(session) || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void setCork(ssh_session session, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(ssh_get_fd(session), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

}  // namespace

// One accepted connection: authentication rounds, channels and a re-key.
// The session is non-blocking so that the re-key can be started between
// messages.
class FakeSshServer::Connection {
 public:
  Connection(FakeSshServer& server, ssh_session session) : server_(server), session_(session) {}

  void run() {
    ssh_set_blocking(session_, 0);
    while (!server_.stopping_ && !ended(session_)) {
      advanceRekey();
      ssh_message message = ssh_message_get(session_);
      if (rekey_) {
        // Whatever this pass wrote (the exchange's last packets and the
        // text queued behind them) leaves in one segment.
        setCork(session_, false);
        setCork(session_, true);
      }
      const bool served = pumpSftp();
      if (!message && !served) {
        pollfd wait{ssh_get_fd(session_), POLLIN, 0};
        ::poll(&wait, 1, 50);
        continue;
      }
      if (!message) continue;
      handle(message);
      ssh_message_free(message);
    }
  }

 private:
  void handle(ssh_message message) {
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
      authenticate(message);
    } else if (type == SSH_REQUEST_AUTH) {
      ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
      ssh_message_reply_default(message);
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION && server_.authenticated_) {
      ssh_message_channel_request_open_reply_accept(message);
    } else if (type == SSH_REQUEST_CHANNEL) {
      channelRequest(message, subtype);
    } else {
      ssh_message_reply_default(message);
    }
  }

  void authenticate(ssh_message message) {
    const auto& rounds = server_.rounds_;
    bool passed = true;
    if (ssh_message_auth_kbdint_is_response(message)) {
      const auto& expected = rounds[round_ - 1].expected;
      passed = ssh_userauth_kbdint_getnanswers(session_) == static_cast<int>(expected.size());
      for (std::size_t i = 0; passed && i < expected.size(); ++i) {
        passed = expected[i] == ssh_userauth_kbdint_getanswer(session_, static_cast<unsigned>(i));
      }
    }
    if (!passed) {
      round_ = 0;
      ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
      ssh_message_reply_default(message);
    } else if (round_ < rounds.size()) {
      const FakeRound& next = rounds[round_++];
      std::vector<const char*> prompts;
      std::vector<char> echo;
      for (const auto& [text, echoed] : next.prompts) {
        prompts.push_back(text.c_str());
        echo.push_back(echoed ? 1 : 0);
      }
      ssh_message_auth_interactive_request(message, "", next.instruction.c_str(), static_cast<unsigned>(prompts.size()),
                                           prompts.data(), echo.data());
    } else {
      server_.authenticated_ = true;
      ssh_message_auth_reply_success(message, 0);
    }
  }

  void channelRequest(ssh_message message, int subtype) {
    ssh_channel channel = ssh_message_channel_request_channel(message);
    if (subtype == SSH_CHANNEL_REQUEST_PTY) {
      ssh_message_channel_request_reply_success(message);
    } else if (subtype == SSH_CHANNEL_REQUEST_SHELL) {
      ssh_message_channel_request_reply_success(message);
      shell_ = channel;
    } else if (subtype == SSH_CHANNEL_REQUEST_EXEC) {
      const std::string output = std::string(ssh_message_channel_request_command(message)) + "\n";
      ssh_message_channel_request_reply_success(message);
      ssh_channel_write(channel, output.data(), static_cast<uint32_t>(output.size()));
      ssh_channel_request_send_exit_status(channel, 0);
      ssh_channel_send_eof(channel);
      ssh_channel_close(channel);
    } else if (subtype == SSH_CHANNEL_REQUEST_SUBSYSTEM &&
               std::string_view(ssh_message_channel_request_subsystem(message)) == "sftp") {
      if (auto options = server_.sftpServed()) {
        ssh_message_channel_request_reply_success(message);
        sftp_ = std::make_unique<FakeSftp>(std::move(*options));
        sftpChannel_ = channel;
        server_.recordSftp({});
      } else if (auto answer = server_.sftpAnswer()) {
        ssh_message_channel_request_reply_success(message);
        // Sent once the client's INIT arrived, as a real server answers.
        cannedChannel_ = channel;
        canned_ = std::move(*answer);
      } else {
        ssh_message_reply_default(message);
      }
    } else {
      ssh_message_reply_default(message);
    }
  }

  // libssh 0.10 has no call to start a re-key: it starts one when a packet
  // goes out once the re-key time has passed. Its clock for that is only
  // set at a key exchange made with a re-key time, so with none before, a
  // one-second limit has long passed and the next packet starts the
  // exchange. That packet (the shell's text) waits in libssh's queue until
  // the server's NEWKEYS is out. The socket is corked first: the exchange
  // cannot finish inside the call that starts it, and what follows leaves
  // in one piece.
  void advanceRekey() {
    if (rekey_) {
      const char* method = ssh_get_kex_algo(session_);
      if (method && std::strcmp(method, kRekeyKeyExchange) == 0) {
        rekey_.reset();
        setCork(session_, false);
        ++server_.rekeysDone_;
      }
      return;
    }
    if (!server_.authenticated_) return;
    rekey_ = server_.takeRekey();
    if (!rekey_) return;
    ssh_options_set(session_, SSH_OPTIONS_HOSTKEYS, rekey_->hostKey == HostKey::same ? kFirstHostKey : kOtherHostKey);
    ssh_options_set(session_, SSH_OPTIONS_KEY_EXCHANGE, kRekeyKeyExchange);
    setCork(session_, true);
    const uint32_t oneSecond = 1, never = 0;
    ssh_options_set(session_, SSH_OPTIONS_REKEY_TIME, &oneSecond);
    const std::string& text = rekey_->textAfter;
    if (shell_ && ssh_channel_is_open(shell_) && !text.empty()) {
      ssh_channel_write(shell_, text.data(), static_cast<uint32_t>(text.size()));
    } else {
      ssh_send_ignore(session_, "");
    }
    ssh_options_set(session_, SSH_OPTIONS_REKEY_TIME, &never);
    setCork(session_, false);  // the KEXINIT leaves
    setCork(session_, true);
  }

  // Moves what the scripted SFTP server has to say; true when anything moved.
  bool pumpSftp() {
    if (cannedChannel_) {
      char buffer[4096];
      if (ssh_channel_read_nonblocking(cannedChannel_, buffer, sizeof buffer, 0) > 0) {
        ssh_channel_write(cannedChannel_, canned_.data(), static_cast<uint32_t>(canned_.size()));
        cannedChannel_ = nullptr;
        return true;
      }
    }
    if (!sftp_ || !sftpChannel_) return false;
    bool moved = false;
    char buffer[64 * 1024];
    int n = 0;
    while ((n = ssh_channel_read_nonblocking(sftpChannel_, buffer, sizeof buffer, 0)) > 0) {
      sftpOut_ += sftp_->receive(std::string_view(buffer, static_cast<std::size_t>(n)));
      moved = true;
    }
    if (moved) server_.recordSftp(sftp_->log());
    if (!sftpOut_.empty()) {
      const int written = ssh_channel_write(sftpChannel_, sftpOut_.data(), static_cast<uint32_t>(sftpOut_.size()));
      if (written > 0) {
        sftpOut_.erase(0, static_cast<std::size_t>(written));
        moved = true;
      }
    }
    return moved;
  }

  FakeSshServer& server_;
  ssh_session session_;
  std::unique_ptr<FakeSftp> sftp_;
  ssh_channel sftpChannel_ = nullptr;  // freed with the session
  std::string sftpOut_;
  ssh_channel cannedChannel_ = nullptr;  // waits for INIT before canned_ goes out; freed with the session
  std::string canned_;
  std::size_t round_ = 0;
  ssh_channel shell_ = nullptr;  // the last one opened; freed with the session
  std::optional<Rekey> rekey_;   // started, not yet complete
};

FakeSshServer::FakeSshServer(std::vector<FakeRound> rounds, bool answerKeepalives)
    : rounds_(std::move(rounds)), answerKeepalives_(answerKeepalives) {
  ssh_bind bind = ssh_bind_new();
  bind_ = bind;
  importKey(bind, SSH_KEYTYPE_ED25519, 0);
  importKey(bind, SSH_KEYTYPE_ECDSA_P256, 256);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kFirstHostKey);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kFirstKeyExchange);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
  const int any = 0;
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT, &any);
  if (ssh_bind_listen(bind) != SSH_OK) throw std::runtime_error(ssh_get_error(bind));
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(ssh_bind_get_fd(bind), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeSshServer::~FakeSshServer() {
  stopping_ = true;
  thread_.join();
  ssh_bind_free(asBind(bind_));
}

void FakeSshServer::rekey(HostKey hostKey, std::string textAfter) {
  std::lock_guard lock(rekeyMutex_);
  rekeyAsked_ = Rekey{hostKey, std::move(textAfter)};
}

std::optional<FakeSshServer::Rekey> FakeSshServer::takeRekey() {
  std::lock_guard lock(rekeyMutex_);
  return std::exchange(rekeyAsked_, std::nullopt);
}

void FakeSshServer::answerSftp(std::string bytes) {
  std::lock_guard lock(rekeyMutex_);
  sftpAnswer_ = std::move(bytes);
}

void FakeSshServer::serveSftp(FakeSftpOptions options) {
  std::lock_guard lock(rekeyMutex_);
  sftpServed_ = std::move(options);
}

std::optional<FakeSftpOptions> FakeSshServer::sftpServed() {
  std::lock_guard lock(rekeyMutex_);
  return sftpServed_;
}

void FakeSshServer::recordSftp(std::vector<std::string> log) {
  std::lock_guard lock(rekeyMutex_);
  sftpLog_ = std::move(log);
}

std::vector<std::string> FakeSshServer::sftpLog() const {
  std::lock_guard lock(rekeyMutex_);
  return sftpLog_;
}

std::optional<std::string> FakeSshServer::sftpAnswer() {
  std::lock_guard lock(rekeyMutex_);
  return sftpAnswer_;
}

void FakeSshServer::serve() {
  while (!stopping_) {
    pollfd listening{ssh_bind_get_fd(asBind(bind_)), POLLIN, 0};
    if (::poll(&listening, 1, 50) <= 0) continue;
    ssh_session session = ssh_new();
    KeepaliveHook hook{&keepalives_, answerKeepalives_};
    ssh_callbacks_struct callbacks{};
    callbacks.userdata = &hook;
    callbacks.global_request_function = onGlobalRequest;
    ssh_callbacks_init(&callbacks);
    ssh_set_callbacks(session, &callbacks);
    if (ssh_bind_accept(asBind(bind_), session) != SSH_OK || ssh_handle_key_exchange(session) != SSH_OK) {
      ssh_free(session);
      continue;
    }
    rekeysDone_ = 0;
    Connection(*this, session).run();
    ssh_disconnect(session);
    ssh_free(session);
  }
}

}  // namespace ostrel::test
