#include "core/ssh/connector.h"

#include <chrono>

#include "core/async/timer.h"
#include "core/async/worker.h"
#include "core/storage/workspace.h"

namespace ostrel {

// What lives for one connect call. Callbacks of the client reach it through
// weak references: the client outlives the call, and must not keep it alive.
struct Connector::Attempt {
  Attempt(Endpoint endpoint, std::chrono::seconds timeout, std::shared_ptr<ConnectPrompts> prompts,
          std::shared_ptr<ConnectAttempt> handle)
      : endpoint(std::move(endpoint)), timeout(timeout), prompts(std::move(prompts)), handle(std::move(handle)) {}

  Endpoint endpoint;
  std::chrono::seconds timeout;
  std::shared_ptr<ConnectPrompts> prompts;
  std::shared_ptr<ConnectAttempt> handle;
  std::weak_ptr<SshClient> client;
  std::optional<std::string> fingerprint;
  std::exception_ptr connectError;
  std::optional<PasswordReply> reply;
  // The server accepted the password itself, not another method after it.
  bool passwordAccepted = false;
  bool savedPasswordTried = false;
  Timer watchdog;

  // The negotiation watchdog: a full timeout from now.
  void arm(const std::shared_ptr<Attempt>& self) {
    watchdog =
        Timer(std::chrono::duration_cast<std::chrono::milliseconds>(timeout), [weak = std::weak_ptr<Attempt>(self)] {
          auto attempt = weak.lock();
          if (!attempt) return;
          attempt->connectError = std::make_exception_ptr(TimeoutError("SSH negotiation"));
          if (auto client = attempt->client.lock()) client->close();
        });
  }

  // A prompt, with the watchdog stopped while the user answers.
  template <class T>
  static Task<T> interact(std::shared_ptr<Attempt> self, std::function<Task<T>()> ask) {
    self->watchdog.cancel();
    if (self->handle->cancelled()) throw ConnectionCancelled();
    std::exception_ptr failure;
    std::optional<T> answer;
    try {
      Task<T> asking = ask();
      answer = co_await asking;
    } catch (...) {
      failure = std::current_exception();
    }
    if (self->handle->cancelled()) throw ConnectionCancelled();
    self->arm(self);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*answer);
  }

  // A prompt that failed (nowhere to show it, a store error) ends the attempt
  // with that failure.
  void abandon(std::exception_ptr failure) {
    connectError = std::move(failure);
    handle->cancel();
  }
};

Connector::Connector(HostTrust& trust, DeviceVault vault, std::shared_ptr<SshTransport> transport)
    : trust_(trust), vault_(std::move(vault)), transport_(std::move(transport)) {}

Task<VerifiedConnection> Connector::connect(Endpoint endpoint, Preferences preferences,
                                            std::shared_ptr<ConnectPrompts> prompts,
                                            std::shared_ptr<ConnectAttempt> attempt, std::vector<Identity> identities,
                                            ConnectOptions options) {
  const LifetimeWatch connector = lifetime_.watch();
  const std::chrono::seconds timeout(preferences.timeout);
  // Through a jump host the name is resolved and reached by that server.
  Task<Socket> opening = options.via
                             ? withTimeout(options.via->openForward(endpoint.host(), endpoint.port()),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(timeout),
                                           "Opening the connection through the jump host")
                             : transport_->openSocket(endpoint.host(), endpoint.port(), timeout, attempt->token());
  Socket socket;
  try {
    socket = co_await opening;
  } catch (const Cancelled&) {
    throw ConnectionCancelled();
  }
  // The socket closes with it.
  if (!connector.alive() || attempt->cancelled()) throw ConnectionCancelled();

  auto state = std::make_shared<Attempt>(endpoint, timeout, prompts, attempt);
  const std::weak_ptr<Attempt> weak = state;
  ClientConfig config;
  config.username = endpoint.username();
  config.identities = std::move(identities);
  config.useAgent = options.useAgent;
  config.forwardAgent = options.forwardAgent;
  config.keepalive = static_cast<int>(std::max<std::int64_t>(0, preferences.keepalive));
  // A connector that is gone answers nothing, and the client gives up.
  config.verifyHostKey = [this, connector, weak](std::string algorithm, std::string fingerprint) {
    if (!connector.alive()) return readyTask(false);
    return verifyHostKey(weak, std::move(algorithm), std::move(fingerprint));
  };
  config.password = [this, connector, weak] {
    if (!connector.alive()) return readyTask(std::optional<Secret>());
    return password(weak);
  };
  config.passwordAccepted = [weak] {
    if (auto accepted = weak.lock()) accepted->passwordAccepted = true;
  };
  config.keyboardInteractive = [this, connector, weak](ChallengeRequest request) {
    if (!connector.alive()) return readyTask(std::optional<std::vector<Secret>>());
    return challenge(weak, std::move(request));
  };

  std::shared_ptr<SshClient> client = transport_->createClient(std::move(socket), std::move(config));
  attempt->client = client;
  state->client = client;
  state->arm(state);

  std::exception_ptr failure;
  try {
    Task<void> authenticating = client->authenticated();
    co_await authenticating;
    if (!connector.alive() || attempt->cancelled()) throw ConnectionCancelled();
    if (!state->fingerprint) throw TrustDeclined();
    if (state->reply && state->reply->remember && state->passwordAccepted) {
      Task<void> saving = vault_.write(endpoint.passwordId(*state->fingerprint), state->reply->password);
      co_await saving;
    }
  } catch (...) {
    // A cancel closes the client, whose own "closed" error says less.
    failure = state->connectError                          ? state->connectError
              : !connector.alive() || attempt->cancelled() ? std::make_exception_ptr(ConnectionCancelled())
                                                           : std::current_exception();
  }
  state->watchdog.cancel();
  state->reply.reset();
  if (failure) {
    client->close();
    std::rethrow_exception(failure);
  }
  co_return VerifiedConnection{client, *state->fingerprint};
}

Task<bool> Connector::verifyHostKey(std::weak_ptr<Attempt> weak, std::string algorithm, std::string fingerprint) {
  auto state = weak.lock();
  if (!state) co_return false;
  try {
    TrustAsk ask = [state](Endpoint endpoint, std::string name, std::string print) {
      return Attempt::interact<bool>(
          state, [state, endpoint, name, print] { return state->prompts->trust(endpoint, name, print); });
    };
    Task<void> verifying = trust_.verify(state->endpoint, algorithm, fingerprint, std::move(ask));
    co_await verifying;
    if (state->handle->cancelled()) throw ConnectionCancelled();
    state->fingerprint = fingerprint;
    co_return true;
  } catch (...) {
    state->connectError = std::current_exception();
    co_return false;
  }
}

Task<std::optional<Secret>> Connector::password(std::weak_ptr<Attempt> weak) {
  auto state = weak.lock();
  if (!state || !state->fingerprint || state->handle->cancelled()) co_return std::nullopt;
  try {
    if (!state->savedPasswordTried) {
      state->savedPasswordTried = true;
      Task<std::optional<Secret>> reading = vault_.read(state->endpoint.passwordId(*state->fingerprint));
      std::optional<Secret> saved = co_await reading;
      if (saved) co_return saved;
    }
    Task<std::optional<PasswordReply>> asking = Attempt::interact<std::optional<PasswordReply>>(
        state, [state] { return state->prompts->password(state->endpoint); });
    state->reply = co_await asking;
  } catch (...) {
    state->abandon(std::current_exception());
    co_return std::nullopt;
  }
  if (!state->reply) {
    state->abandon(std::make_exception_ptr(ConnectionCancelled()));
    co_return std::nullopt;
  }
  co_return state->reply->password;
}

Task<std::optional<std::vector<Secret>>> Connector::challenge(std::weak_ptr<Attempt> weak, ChallengeRequest request) {
  auto state = weak.lock();
  if (!state || !state->fingerprint || state->handle->cancelled()) co_return std::nullopt;
  if (request.prompts.empty()) co_return std::vector<Secret>{};
  std::optional<std::vector<Secret>> answers;
  try {
    Task<std::optional<std::vector<Secret>>> asking = Attempt::interact<std::optional<std::vector<Secret>>>(
        state, [state, request] { return state->prompts->challenge(state->endpoint, request); });
    answers = co_await asking;
  } catch (...) {
    state->abandon(std::current_exception());
    co_return std::nullopt;
  }
  if (!answers) state->abandon(std::make_exception_ptr(ConnectionCancelled()));
  co_return answers;
}

Task<std::vector<Identity>> Connector::loadIdentities(const Workspace& workspace, const Host& host,
                                                      std::shared_ptr<ConnectPrompts> prompts) {
  const std::string keyId = host.keyId.value_or(workspace.settings.preferredKey.value_or(""));
  if (keyId.empty()) co_return std::vector<Identity>{};
  std::optional<KeyInfo> info;
  for (const auto& key : workspace.keys) {
    if (key.id == keyId) info = key;
  }
  // The book that asked may go while the keyring or the user answers.
  const LifetimeWatch connector = lifetime_.watch();
  Task<std::optional<Secret>> reading = vault_.read(DeviceVault::identityEntry(keyId));
  std::optional<Secret> keyText = co_await reading;
  if (!connector.alive()) throw ConnectionCancelled();
  if (!info || !keyText) throw IdentityUnavailable();
  std::optional<Secret> passphrase;
  if (info->encrypted) {
    Task<std::optional<Secret>> asking = prompts->passphrase(info->name);
    passphrase = co_await asking;
    if (!passphrase || !connector.alive()) throw ConnectionCancelled();
  }
  Task<std::vector<Identity>> decoding = decodeIdentity(std::move(*keyText), std::move(passphrase));
  co_return co_await decoding;
}

Task<std::vector<Identity>> Connector::decodeIdentity(Secret keyText, std::optional<Secret> passphrase) {
  try {
    Task<std::vector<Identity>> decoding =
        runInWorker([transport = transport_, keyText = std::move(keyText), passphrase = std::move(passphrase)] {
          return transport->decodeIdentity(keyText, passphrase);
        });
    co_return co_await decoding;
  } catch (...) {
    throw IdentityUnavailable();
  }
}

}  // namespace ostrel
