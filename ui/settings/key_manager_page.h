// The key manager: the stored private keys in workspace order, each with
// "Copy public key" and "Remove private key", under the two buttons that
// generate a new Ed25519 key and import a key file. One add flow runs at a
// time: while it runs (busy) both buttons are disabled and a progress bar
// moves. The list follows every change the workspace notifies. Main thread
// only.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/notifier.h"
#include "core/ports/file_picker.h"
#include "core/storage/workspace.h"

namespace ostrel {

class KeyManager : public Gtk::ScrolledWindow {
 public:
  static constexpr const char* kTitle = "Key manager";
  static constexpr const char* kNoKeys = "Generate or import a private key to use it with a server.";
  static constexpr const char* kUnreadableKey = "Could not read the key. Check its format and passphrase.";
  static constexpr const char* kPassphrasesDiffer = "The passphrases differ.";
  static constexpr const char* kCopied = "Public key copied.";

  // workspace outlives the page; without a file picker an import fails
  // with the unreadable-key message.
  KeyManager(Workspace& workspace, std::shared_ptr<FilePicker> filePicker);
  ~KeyManager() override;

  bool busy() const { return busy_; }

 private:
  // The add flow: generate a new key, or import a file.
  Task<void> add(bool generate);
  // The flow's steps; yields the sentence it ends with, if any. Throws for
  // every failure, which the caller turns into the unreadable-key message.
  Task<const char*> addSteps(bool generate);
  Task<void> remove(KeyInfo key);
  void copy(const KeyInfo& key);
  void setBusy(bool busy);
  void rebuild();
  Gtk::Widget& keyPanel(const KeyInfo& key);

  Workspace& workspace_;
  std::shared_ptr<FilePicker> filePicker_;
  bool busy_ = false;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Button generate_;
  Gtk::Button import_;
  Gtk::ProgressBar progress_;
  sigc::connection pulsing_;
  Gtk::Label noKeys_{kNoKeys};
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 10};
  Subscription workspaceChanges_;
  Lifetime lifetime_;
};

}  // namespace ostrel
