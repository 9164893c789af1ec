// HostTrust: the trusted host keys, kept as the secure entry
// "trusted-hosts.v1", a JSON object from an endpoint's trustId (e.g.
// ["192.0.2.10",22]) to the fingerprint "SHA256:" + 43 Base64 characters, in
// the order members were added. verify and forget run one after another on
// an operation chain, so each reads what the previous one wrote (including
// while a verify waits for the user). Other running copies of the program
// write the same entry: each write reads, changes and writes it inside one
// step under the lock the copies share, never across the user's answer.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/ordered_map.hpp>

#include "core/async/task.h"
#include "core/models/endpoint.h"
#include "core/storage/device_vault.h"

namespace ostrel {

// The server presented a key other than the remembered one.
class HostKeyChanged : public std::exception {
 public:
  HostKeyChanged(std::string remembered, std::string presented)
      : remembered(std::move(remembered)), presented(std::move(presented)) {}
  const char* what() const noexcept override { return "HostKeyChanged"; }

  std::string remembered;
  std::string presented;
};

using TrustEntries = nlohmann::ordered_map<std::string, std::string>;
// The caller's question to the user about a new key: true trusts it.
using TrustAsk = std::function<Task<bool>(Endpoint endpoint, std::string algorithm, std::string fingerprint)>;
// Takes the lock the running copies share; held until the handle is dropped.
using CopiesLock = std::function<Task<std::shared_ptr<void>>()>;

class HostTrust {
 public:
  static constexpr const char* kEntry = "trusted-hosts.v1";

  // Without lockAcrossCopies, only this process's operations are ordered.
  explicit HostTrust(DeviceVault vault, CopiesLock lockAcrossCopies = {});
  HostTrust(const HostTrust&) = delete;
  HostTrust& operator=(const HostTrust&) = delete;

  // The stored entries; fails when the stored text is not a JSON object of
  // texts. Not queued: may see the store before a queued write lands.
  Task<TrustEntries> entries();
  // Completes when the fingerprint is trusted, already or by ask(). Fails
  // with FormatError "Invalid server fingerprint.", HostKeyChanged (also
  // when another copy trusted another key while the user was asked),
  // TrustDeclined, or the store's error.
  Task<void> verify(Endpoint endpoint, std::string algorithm, std::string fingerprint, TrustAsk ask);
  // Removes the entry only while it still holds exactly fingerprint.
  Task<void> forget(std::string trustId, std::string fingerprint);
  // Trusts keys the user already trusts elsewhere, in one write: each
  // trustId without an entry takes its fingerprint; an entry there is kept,
  // whatever it holds. Yields how many were added. Fails with FormatError
  // "Invalid server fingerprint." before writing anything, or the store's
  // error.
  Task<std::size_t> adopt(std::vector<std::pair<std::string, std::string>> fingerprints);

 private:
  Task<void> verifyAfter(Task<void> previous, Endpoint endpoint, std::string algorithm, std::string fingerprint,
                         TrustAsk ask);
  Task<void> forgetAfter(Task<void> previous, std::string trustId, std::string fingerprint);
  Task<std::size_t> adoptAfter(Task<void> previous, std::vector<std::pair<std::string, std::string>> fingerprints);
  Task<void> store(const TrustEntries& entries);
  Task<void> serial(Task<void> operation);
  Task<std::shared_ptr<void>> lockAcrossCopies() const;

  DeviceVault vault_;
  CopiesLock lockAcrossCopies_;
  Task<void> operations_ = readyTask();
};

}  // namespace ostrel
