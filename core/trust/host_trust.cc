/*
 * Decides whether a server's key fingerprint is trusted, from a stored map that it also extends
 * and trims. Each queued call passes the current operations_ to a coroutine that awaits it first,
 * then puts that coroutine's settled form in its place, so work runs in the order of the calls. A
 * coroutine that writes takes the shared lock, reads the map afresh, changes it in memory and
 * stores the whole map again.
 */
#include "core/trust/host_trust.h"

#include <nlohmann/json.hpp>

#include "core/models/format_error.h"
#include "core/ssh/errors.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace ostrel {

namespace {

// Checks the form only, over the whole string. A 32-byte digest is 256 bits, which at 6 bits a
// character takes 43 characters; a trailing "=" of padding is refused.
bool wellFormedFingerprint(const std::string& fingerprint) {
  static const Regex pattern("^SHA256:[A-Za-z0-9+/]{43}$");
  return pattern.test(toUtf16(fingerprint));
}

}  // namespace

HostTrust::HostTrust(DeviceVault vault, CopiesLock lockAcrossCopies)
    : vault_(std::move(vault)), lockAcrossCopies_(std::move(lockAcrossCopies)) {}

// Without a lock function this yields an empty handle, so callers await and hold it the same way
// in both cases.
Task<std::shared_ptr<void>> HostTrust::lockAcrossCopies() const {
  if (!lockAcrossCopies_) return readyTask(std::shared_ptr<void>());
  return lockAcrossCopies_();
}

// A missing entry gives an empty map, so the first use needs no special case.
Task<TrustEntries> HostTrust::entries() {
  Task<std::optional<Secret>> reading = vault_.read(kEntry);
  const std::optional<Secret> stored = co_await reading;
  TrustEntries entries;
  if (!stored) co_return entries;
  // ordered_json keeps the stored order of the members; plain json would sort them by key, and the
  // next store would write them back sorted.
  const auto document = nlohmann::ordered_json::parse(stored->view());
  if (!document.is_object()) throw FormatError("The trusted hosts are not stored as an object.");
  for (const auto& [trustId, fingerprint] : document.items()) entries[trustId] = fingerprint.get<std::string>();
  co_return entries;
}

Task<void> HostTrust::store(const TrustEntries& entries) {
  const nlohmann::ordered_json document(entries);
  return vault_.write(kEntry, Secret(document.dump()));
}

// The caller gets the operation itself, with its error. The chain gets the settled form, because
// the next coroutine awaits it without a catch and would fail with an error that is not its own.
Task<void> HostTrust::serial(Task<void> operation) {
  operations_ = settled(operation);
  return operation;
}

Task<void> HostTrust::verify(Endpoint endpoint, std::string algorithm, std::string fingerprint, TrustAsk ask) {
  return serial(
      verifyAfter(operations_, std::move(endpoint), std::move(algorithm), std::move(fingerprint), std::move(ask)));
}

Task<void> HostTrust::forget(std::string trustId, std::string fingerprint) {
  return serial(forgetAfter(operations_, std::move(trustId), std::move(fingerprint)));
}

Task<void> HostTrust::verifyAfter(Task<void> previous, Endpoint endpoint, std::string algorithm,
                                  std::string fingerprint, TrustAsk ask) {
  co_await previous;
  if (!wellFormedFingerprint(fingerprint)) throw FormatError("Invalid server fingerprint.");
  Task<TrustEntries> reading = entries();
  TrustEntries known = co_await reading;
  const std::string trustId = endpoint.trustId();
  // A known host never leads to a question: the same fingerprint ends here without the lock, a
  // different one throws. A changed key can be accepted only after forget has removed the old
  // entry.
  if (const auto found = known.find(trustId); found != known.end()) {
    if (found->second == fingerprint) co_return;
    throw HostKeyChanged(found->second, fingerprint);
  }
  Task<bool> asking = ask(endpoint, algorithm, fingerprint);
  if (!co_await asking) throw TrustDeclined();
  // Another copy may have written the entry while the user was asked: the
  // decision goes into the entry as stored now.
  Task<std::shared_ptr<void>> locking = lockAcrossCopies();
  // The handle lives until the coroutine ends, by return or by exception, so the lock covers the
  // second read, the check and the write. If another copy stored key A while this user accepted
  // key B, the check below finds A and throws instead of overwriting it.
  const std::shared_ptr<void> held = co_await locking;
  Task<TrustEntries> rereading = entries();
  known = co_await rereading;
  if (const auto found = known.find(trustId); found != known.end()) {
    if (found->second == fingerprint) co_return;
    throw HostKeyChanged(found->second, fingerprint);
  }
  known[trustId] = fingerprint;
  Task<void> writing = store(known);
  co_await writing;
}

Task<void> HostTrust::forgetAfter(Task<void> previous, std::string trustId, std::string fingerprint) {
  co_await previous;
  Task<std::shared_ptr<void>> locking = lockAcrossCopies();
  const std::shared_ptr<void> held = co_await locking;
  Task<TrustEntries> reading = entries();
  TrustEntries known = co_await reading;
  const auto found = known.find(trustId);
  // A request based on an outdated view changes nothing: forgetting A when the entry now holds B,
  // or is gone, completes without a write.
  if (found == known.end() || found->second != fingerprint) co_return;
  known.erase(found);
  Task<void> writing = store(known);
  co_await writing;
}

// Queues as serial does, but by hand, since serial takes a task without a result and this one
// yields a count.
Task<std::size_t> HostTrust::adopt(std::vector<std::pair<std::string, std::string>> fingerprints) {
  Task<std::size_t> adopting = adoptAfter(operations_, std::move(fingerprints));
  operations_ = settled(adopting);
  return adopting;
}

Task<std::size_t> HostTrust::adoptAfter(Task<void> previous,
                                        std::vector<std::pair<std::string, std::string>> fingerprints) {
  co_await previous;
  // One malformed fingerprint refuses the whole list, before the lock is taken.
  for (const auto& [trustId, fingerprint] : fingerprints) {
    if (!wellFormedFingerprint(fingerprint)) throw FormatError("Invalid server fingerprint.");
  }
  Task<std::shared_ptr<void>> locking = lockAcrossCopies();
  const std::shared_ptr<void> held = co_await locking;
  Task<TrustEntries> reading = entries();
  TrustEntries known = co_await reading;
  std::size_t added = 0;
  // Additions go into the map being searched, so the first of two pairs with one trustId wins: (h,
  // A), (h, B) stores A and counts 1.
  for (const auto& [trustId, fingerprint] : fingerprints) {
    if (known.find(trustId) != known.end()) continue;
    known[trustId] = fingerprint;
    ++added;
  }
  if (added == 0) co_return 0;
  Task<void> writing = store(known);
  co_await writing;
  co_return added;
}

}  // namespace ostrel
