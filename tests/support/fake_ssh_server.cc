#include "tests/support/fake_ssh_server.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

namespace ostrel::test {

namespace {

ssh_bind asBind(void* bind) { return static_cast<ssh_bind>(bind); }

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

}  // namespace

FakeSshServer::FakeSshServer(std::vector<FakeRound> rounds, bool answerKeepalives)
    : rounds_(std::move(rounds)), answerKeepalives_(answerKeepalives) {
  ssh_bind bind = ssh_bind_new();
  bind_ = bind;
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) throw std::runtime_error("host key");
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key);  // the bind owns the key now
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
    std::size_t round = 0;
    while (!stopping_ && ssh_is_connected(session)) {
      pollfd wait{ssh_get_fd(session), POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      ssh_message message = ssh_message_get(session);
      if (!message) break;
      const int type = ssh_message_type(message);
      const int subtype = ssh_message_subtype(message);
      if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
        bool passed = true;
        if (ssh_message_auth_kbdint_is_response(message)) {
          const auto& expected = rounds_[round - 1].expected;
          passed = ssh_userauth_kbdint_getnanswers(session) == static_cast<int>(expected.size());
          for (std::size_t i = 0; passed && i < expected.size(); ++i) {
            passed = expected[i] == ssh_userauth_kbdint_getanswer(session, static_cast<unsigned>(i));
          }
        }
        if (!passed) {
          round = 0;
          ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
          ssh_message_reply_default(message);
        } else if (round < rounds_.size()) {
          const FakeRound& next = rounds_[round++];
          std::vector<const char*> prompts;
          std::vector<char> echo;
          for (const auto& [text, echoed] : next.prompts) {
            prompts.push_back(text.c_str());
            echo.push_back(echoed ? 1 : 0);
          }
          ssh_message_auth_interactive_request(message, "", next.instruction.c_str(),
                                               static_cast<unsigned>(prompts.size()), prompts.data(), echo.data());
        } else {
          authenticated_ = true;
          ssh_message_auth_reply_success(message, 0);
        }
      } else if (type == SSH_REQUEST_AUTH) {
        ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
        ssh_message_reply_default(message);
      } else {
        ssh_message_reply_default(message);
      }
      ssh_message_free(message);
    }
    ssh_disconnect(session);
    ssh_free(session);
  }
}

}  // namespace ostrel::test
