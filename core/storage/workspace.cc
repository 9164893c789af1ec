#include "core/storage/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/async/worker.h"
#include "core/keys/private_keys.h"
#include "core/models/text_checks.h"

namespace ostrel {

namespace {

// Runs in the store's worker, under the lock shared by every copy.
std::string mergeWithStored(const WorkspaceDocument& base, const std::optional<std::string>& baseText,
                            const WorkspaceDocument& mine, const std::optional<std::string>& stored) {
  if (!stored || stored == baseText) return mine.text();
  WorkspaceDocument theirs;
  try {
    theirs = WorkspaceDocument::parse(*stored);
  } catch (const std::exception&) {
    // Damaged since this copy loaded it: this copy's whole document replaces it.
    return mine.text();
  }
  return mergeDocuments(base, mine, theirs).text();
}

}  // namespace

std::string isoUtcNow() {
  const auto now = std::chrono::system_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros % 1000000));
  return text;
}

Workspace::Workspace(std::shared_ptr<PreferencesStore> store, DeviceVault vault)
    : store_(std::move(store)), vault_(vault), trust_(vault, [store = store_] { return store->lockAcrossCopies(); }) {}

Task<std::shared_ptr<Workspace>> Workspace::load(std::shared_ptr<PreferencesService> preferences,
                                                 std::shared_ptr<SecureStore> secureStore) {
  if (!preferences) throw std::runtime_error("No preferences store is registered");
  DeviceVault vault(std::move(secureStore));
  Task<std::shared_ptr<PreferencesStore>> opening = preferences->instance();
  auto store = co_await opening;
  auto workspace = std::make_shared<Workspace>(store, vault);
  if (auto text = store->getString(kDocumentKey)) {
    try {
      workspace->base_ = WorkspaceDocument::parse(*text);
    } catch (const std::exception&) {
      throw PreferencesUnreadable(preferences->location());
    }
    workspace->baseText_ = std::move(text);
    workspace->take(workspace->base_);
  }
  // Read with or without a document: a locked keyring fails the load here.
  Task<std::optional<Secret>> reading = vault.read(kBiometricLockEntry);
  const auto lock = co_await reading;
  workspace->biometricLock_ = lock && lock->view() == "on";
  workspace->following_ = store->listen([self = workspace.get()] { self->followStore(); });
  co_return workspace;
}

WorkspaceDocument Workspace::current() const { return WorkspaceDocument{hosts, snippets, keys, settings}; }

void Workspace::take(WorkspaceDocument document) {
  hosts = std::move(document.hosts);
  snippets = std::move(document.snippets);
  keys = std::move(document.keys);
  settings = std::move(document.settings);
}

std::string Workspace::document() const { return current().text(); }

Task<void> Workspace::persist() {
  WorkspaceDocument mine = current();
  changes_.notify();
  // The base goes with the snapshot: a write queued behind others still
  // knows which changes were this copy's when it was asked for. While an
  // earlier write is on its way, this snapshot was made on top of that
  // write's snapshot, not on top of the stored base: a change undone in
  // between (a value set and set back) is a change of its own.
  WorkspaceDocument base = writesInFlight_ > 0 ? lastQueued_ : base_;
  std::optional<std::string> baseText =
      writesInFlight_ > 0 ? std::optional<std::string>(lastQueued_.text()) : baseText_;
  lastQueued_ = mine;
  ++writesInFlight_;
  Task<void> write = writeAfter(writeChain_, std::move(base), std::move(baseText), std::move(mine));
  writeChain_ = settled(write);
  return write;
}

Task<void> Workspace::writeAfter(Task<void> previous, WorkspaceDocument base, std::optional<std::string> baseText,
                                 WorkspaceDocument mine) {
  const LifetimeWatch watch = lifetime_.watch();
  const std::shared_ptr<PreferencesStore> store = store_;
  co_await previous;
  std::optional<std::string> written;
  std::exception_ptr failure;
  try {
    Task<std::optional<std::string>> saving = store->update(
        kDocumentKey,
        [base = std::move(base), baseText = std::move(baseText), mine](const std::optional<std::string>& stored) {
          return mergeWithStored(base, baseText, mine, stored);
        });
    written = co_await saving;
  } catch (...) {
    failure = std::current_exception();
  }
  if (watch.alive()) --writesInFlight_;
  if (failure) std::rethrow_exception(failure);
  if (!written) throw PreferencesSaveError();
  if (watch.alive()) adoptWritten(mine, *written);
}

void Workspace::adoptWritten(const WorkspaceDocument& mine, const std::string& written) {
  WorkspaceDocument stored = WorkspaceDocument::parse(written);
  const bool othersChanged = written != mine.text();
  // Changes made here since the write was asked for stay on top.
  if (othersChanged) take(mergeDocuments(mine, current(), stored));
  base_ = std::move(stored);
  baseText_ = written;
  if (othersChanged) changes_.notify();
}

void Workspace::followStore() {
  std::optional<std::string> text = store_->getString(kDocumentKey);
  if (!text || text == baseText_) return;
  WorkspaceDocument theirs;
  try {
    theirs = WorkspaceDocument::parse(*text);
  } catch (const std::exception&) {
    return;  // not followed: this copy's next write puts a whole document back
  }
  take(mergeDocuments(base_, current(), theirs));
  base_ = std::move(theirs);
  baseText_ = std::move(text);
  changes_.notify();
}

Task<void> Workspace::saveHost(Host host) {
  std::erase_if(hosts, [&host](const Host& saved) { return saved.id == host.id; });
  hosts.push_back(std::move(host));
  return persist();
}

bool Workspace::isSaved(const Host& host) const {
  return std::any_of(hosts.begin(), hosts.end(), [&host](const Host& saved) { return saved.id == host.id; });
}

Task<KeyInfo> Workspace::addKey(std::string name, Secret keyText, std::optional<Secret> passphrase) {
  const LifetimeWatch watch = lifetime_.watch();
  const DeviceVault vault = vault_;
  const std::string id = newId();
  // bcrypt-pbkdf and RSA parsing take their time: off the main thread, on copies.
  Task<KeyInfo> inspecting = runInWorker([id, name = std::move(name), keyText, passphrase = std::move(passphrase)] {
    return inspectPrivateKey(id, name, keyText, passphrase);
  });
  KeyInfo info = co_await inspecting;
  if (!watch.alive()) throw std::runtime_error("the workspace closed while adding a key");
  const std::string entry = DeviceVault::identityEntry(id);
  Task<void> storing = vault.write(entry, std::move(keyText));
  co_await storing;
  if (!watch.alive()) throw std::runtime_error("the workspace closed while adding a key");
  keys.push_back(info);
  Task<void> writing = persist();
  std::exception_ptr failure;
  try {
    co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (watch.alive()) {
      std::erase_if(keys, [&id](const KeyInfo& key) { return key.id == id; });
      // Views showed the key when it was persisted: they must drop it again.
      changes_.notify();
    }
    Task<void> undoing = settled(vault.remove(entry));
    // A failed delete leaves the entry unreferenced; the write's failure is the one to report.
    co_await undoing;
    std::rethrow_exception(failure);
  }
  co_return info;
}

Task<void> Workspace::removeKey(KeyInfo info) {
  const LifetimeWatch watch = lifetime_.watch();
  Task<void> deleting = vault_.remove(DeviceVault::identityEntry(info.id));
  co_await deleting;
  if (!watch.alive()) co_return;
  std::erase_if(keys, [&info](const KeyInfo& key) { return key.id == info.id; });
  for (Host& host : hosts) {
    if (host.keyId != info.id) continue;
    Json form = host.json();
    form["keyId"] = nullptr;
    host = Host::fromJson(form);
  }
  if (settings.preferredKey == info.id) settings.preferredKey.reset();
  Task<void> writing = persist();
  co_await writing;
}

void Workspace::log(Diagnostic diagnostic) {
  diagnostics_.push_front(isoUtcNow() + "  " + std::string(name(diagnostic)));
  if (diagnostics_.size() > kDiagnosticsLimit) diagnostics_.pop_back();
  changes_.notify();
}

}  // namespace ostrel
