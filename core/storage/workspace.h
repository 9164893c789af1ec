// Workspace: the one in-memory model of what the user keeps. Hosts,
// snippets, key descriptions and settings are stored as one compact JSON
// document under "workspace.v1" in the preferences store:
//   {"hosts":[...],"snippets":[...],"keys":[...],"settings":{...}}
// Secrets live in the secure store (see DeviceVault). The diagnostics log is
// never stored. Lives on the main thread for the life of the process.
//
// Other running copies of the program share the document. The workspace
// keeps the document as it last loaded, wrote or followed it (the base);
// a write applies this copy's changes since its base to the document as
// stored at that moment (mergeDocuments), and when another copy writes, its
// changes are merged into the lists here in the same way and listeners are
// told.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/models/records.h"
#include "core/notifier.h"
#include "core/ports/preferences_store.h"
#include "core/secret.h"
#include "core/storage/device_vault.h"
#include "core/storage/workspace_document.h"
#include "core/trust/host_trust.h"

namespace ostrel {

// A document write that the preferences store reported as not saved.
class PreferencesSaveError : public std::runtime_error {
 public:
  PreferencesSaveError() : std::runtime_error("Preferences failed to save") {}
};

class Workspace {
 public:
  static constexpr const char* kDocumentKey = "workspace.v1";
  static constexpr const char* kBiometricLockEntry = "biometric-lock";
  static constexpr std::size_t kDiagnosticsLimit = 40;

  // Reads the document and the lock switch, and follows the other copies'
  // writes from then on. Fails with PreferencesUnreadable (naming the
  // store's location) when the stored document cannot be read or has the
  // wrong shape, otherwise with the underlying error (store, keyring); writes
  // nothing.
  static Task<std::shared_ptr<Workspace>> load(std::shared_ptr<PreferencesService> preferences,
                                               std::shared_ptr<SecureStore> secureStore);

  // A workspace with the defaults: no hosts, the default snippet, no keys.
  Workspace(std::shared_ptr<PreferencesStore> store, DeviceVault vault);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Views edit these, then call persist().
  std::vector<Host> hosts;
  std::vector<Snippet> snippets{defaultSnippet()};
  std::vector<KeyInfo> keys;
  Preferences settings;

  const DeviceVault& vault() const { return vault_; }
  HostTrust& trust() { return trust_; }
  bool biometricLock() const { return biometricLock_; }
  // Newest first, at most kDiagnosticsLimit lines.
  const std::deque<std::string>& diagnostics() const { return diagnostics_; }

  // The document text of the current lists and settings.
  std::string document() const;

  // Takes the document now, notifies listeners, and queues the write behind
  // every earlier one. The write stores this copy's changes merged into
  // what is stored by then; when that holds other copies' changes, the lists
  // here take them too and listeners are told again. The returned write fails
  // with PreferencesSaveError when the store did not save; a failed write
  // never blocks a later one.
  Task<void> persist();
  // Replaces the host with the same id (or adds it) at the end, then persists.
  Task<void> saveHost(Host host);
  bool isSaved(const Host& host) const;
  // Reads keyText with the passphrase on a worker, stores it as the secure
  // entry "identity." + a new id, appends its KeyInfo and persists; yields
  // the KeyInfo once the document is written. Fails, leaving keys and the
  // secure store as they were, when the key can't be read (KeyFormatError,
  // WrongPassphrase), the secure store refuses it, or the document write
  // fails (the entry and the KeyInfo are then taken out again).
  Task<KeyInfo> addKey(std::string name, Secret keyText, std::optional<Secret> passphrase);
  // Deletes the key's secure entry, then drops the KeyInfo, clears the key
  // from the hosts that use it (in place) and from the preferred key, and
  // persists. A failed delete fails it before anything changes.
  Task<void> removeKey(KeyInfo info);
  // Adds "<UTC ISO 8601 time>  <name>" at the front and notifies listeners.
  void log(Diagnostic diagnostic);

  [[nodiscard]] Subscription listen(std::function<void()> listener) { return changes_.listen(std::move(listener)); }

 private:
  Task<void> writeAfter(Task<void> previous, WorkspaceDocument base, std::optional<std::string> baseText,
                        WorkspaceDocument mine);
  WorkspaceDocument current() const;
  void take(WorkspaceDocument document);
  void adoptWritten(const WorkspaceDocument& mine, const std::string& written);
  void followStore();

  std::shared_ptr<PreferencesStore> store_;
  // The document as this copy last loaded, wrote or followed it.
  WorkspaceDocument base_;
  std::optional<std::string> baseText_;
  Subscription following_;
  Lifetime lifetime_;
  DeviceVault vault_;
  HostTrust trust_;
  bool biometricLock_ = false;
  std::deque<std::string> diagnostics_;
  Notifier changes_;
  Task<void> writeChain_ = readyTask();
  // Writes asked for and not yet finished, and the snapshot of the newest.
  int writesInFlight_ = 0;
  WorkspaceDocument lastQueued_;
};

// The diagnostics time form, e.g. 2024-05-01T09:30:12.345678Z.
std::string isoUtcNow();

}  // namespace ostrel
