// PhoneTerminal: a session's terminal. It wraps the emulator model with the
// program's input rules (paste review, bracketed paste, line breaks in typed
// text) and passes what it shows and what it sends to the command
// highlighting. Output goes out through the output callback that the session
// book installs while a shell is open. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/command_highlighting/command_highlighting.h"
#include "core/notifier.h"
#include "terminal/terminal.h"

namespace ostrel {

class PhoneTerminal {
 public:
  // Given the cleaned text of a multi-line paste, yields true to send it;
  // false or nothing drops it.
  using ConfirmPaste = std::function<Task<std::optional<bool>>(const std::string& text)>;

  PhoneTerminal();
  PhoneTerminal(const PhoneTerminal&) = delete;
  PhoneTerminal& operator=(const PhoneTerminal&) = delete;

  term::Terminal& model() { return model_; }
  const term::Terminal& model() const { return model_; }
  CommandHighlighting& commandColors() { return commandColors_; }
  const CommandHighlighting& commandColors() const { return commandColors_; }

  // Feeds output of the shell into the emulator, then lets the command
  // highlighting look at the screen.
  void write(std::string_view text);
  // Installs (or, with an empty function, removes) the callback that carries
  // what the terminal sends to the shell. Everything sent is shown to the
  // command highlighting first.
  void onOutput(std::function<void(std::string_view)> callback);
  // Installs (or removes) the callback told about size changes.
  void onResize(std::function<void(const term::TerminalSize&)> callback) { resized_ = std::move(callback); }
  // listener runs after every change of what the terminal shows: output fed
  // (and with it cursor and mode changes) and size changes. Views that show
  // the terminal outside its own pane (a preview) follow it this way; a
  // burst of output calls it once per write, so a listener should coalesce.
  [[nodiscard]] Subscription listen(std::function<void()> listener) { return changes_.listen(std::move(listener)); }
  // Installs (or, with an empty function, removes) the confirmation asked
  // for multi-line pastes; without one such pastes are dropped. owner names
  // who installed it, for removeConfirmPaste.
  void onConfirmPaste(ConfirmPaste confirm, const void* owner = nullptr) {
    confirmPaste_ = std::move(confirm);
    confirmOwner_ = owner;
  }
  // Removes the confirmation if owner installed it: a view that goes away
  // must not remove the one its successor installed.
  void removeConfirmPaste(const void* owner) {
    if (confirmOwner_ == owner) onConfirmPaste({});
  }
  // Installs (or removes) who puts what the remote side copied (OSC 52) on
  // the clipboard; without one such copies are dropped. owner as above.
  void onRemoteCopy(std::function<void(const term::ClipboardWrite&)> copy, const void* owner = nullptr) {
    remoteCopy_ = std::move(copy);
    remoteCopyOwner_ = owner;
  }
  void removeRemoteCopy(const void* owner) {
    if (remoteCopyOwner_ == owner) onRemoteCopy({});
  }

  // Encodes one key press and sends it; false when the key produces no bytes
  // (the view then leaves it to text input).
  bool keyInput(term::Key key, bool alt, bool ctrl, bool shift);
  // Text typed by the user; text holding a line break is pasted instead.
  void textInput(std::string_view text);
  // One key with the given Ctrl state and no other modifier (tool buttons).
  void sendShortcut(term::Key key, bool ctrl = false);
  // Starts reviewAndPaste without waiting for it.
  void paste(std::string text);
  // Line breaks become "\n", control characters other than tab and line
  // feed are removed, a multi-line text is sent only once the confirmation
  // yields true under the same revision, bracketed when the shell asked for
  // it. Ignored entirely while another paste waits for confirmation. Fails
  // with the confirmation's error.
  Task<void> reviewAndPaste(std::string text);
  // True while a multi-line paste waits for its confirmation.
  bool reviewing() const { return reviewing_; }

  // Increased by the session on every disconnect; work begun under an older
  // revision (a paste waiting for confirmation) is void.
  int revision() const { return revision_; }
  void advanceRevision() { ++revision_; }

  // Forgets tracked commands; called before a reconnected shell's output.
  void resetHighlighting() { commandColors_.reset(); }

 private:
  term::Terminal model_;
  CommandHighlighting commandColors_{model_};
  bool hasOutput_ = false;
  std::function<void(const term::TerminalSize&)> resized_;
  Notifier changes_;
  ConfirmPaste confirmPaste_;
  const void* confirmOwner_ = nullptr;
  std::function<void(const term::ClipboardWrite&)> remoteCopy_;
  const void* remoteCopyOwner_ = nullptr;
  bool reviewing_ = false;
  int revision_ = 0;
  Lifetime lifetime_;
};

}  // namespace ostrel
