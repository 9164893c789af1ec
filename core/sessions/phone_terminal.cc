/*
 * Joins the emulator model to the command highlighting and the installed callbacks. Shell output
 * enters through write and reaches the model, the highlighting and the listeners in that order.
 * What the model sends passes the highlighting before the output callback. Pastes, and typed text
 * with a line break, are cleaned and, if still multi-line, confirmed before they join that path.
 */
#include "core/sessions/phone_terminal.h"

#include "core/text/utf16.h"

namespace ostrel {

namespace {

// The gap between the first two ranges keeps tab (0x09) and line feed (0x0A); the last covers DEL
// and the C1 controls.
bool pasteDrops(char16_t c) { return c <= 0x08 || (c >= 0x0B && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

// Line breaks become "\n"; every other control character except tab goes,
// so a paste can never carry an escape sequence to the shell.
std::string cleanPaste(std::string_view text) {
  const std::u16string in = toUtf16(text);
  std::u16string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c == u'\r') {
      out.push_back(u'\n');
      // Takes "\r\n" as one break, so "a\r\nb" becomes "a\nb".
      if (i + 1 < in.size() && in[i + 1] == u'\n') ++i;
    } else if (!pasteDrops(c)) {
      out.push_back(c);
    }
  }
  return toUtf8(out);
}

}  // namespace

PhoneTerminal::PhoneTerminal() {
  model_.onOsc(
      [this](std::string_view code, const std::vector<std::string>& args) { commandColors_.shellMarker(code, args); });
  model_.onClipboard([this](const term::ClipboardWrite& write) {
    if (remoteCopy_) remoteCopy_(write);
  });
  model_.onResize([this](const term::TerminalSize& size) {
    if (resized_) resized_(size);
    changes_.notify();
  });
}

void PhoneTerminal::write(std::string_view text) {
  model_.write(text);
  commandColors_.screenChanged();
  changes_.notify();
}

void PhoneTerminal::onOutput(std::function<void(std::string_view)> callback) {
  hasOutput_ = bool(callback);
  if (!callback) {
    model_.onOutput({});
    return;
  }
  model_.onOutput([this, callback = std::move(callback)](std::string_view text) {
    commandColors_.beforeInput(text);
    callback(text);
  });
}

bool PhoneTerminal::keyInput(term::Key key, bool alt, bool ctrl, bool shift) {
  return model_.keyInput(key, {alt, ctrl, shift});
}

void PhoneTerminal::textInput(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    paste(std::string(text));
    return;
  }
  model_.sendOutput(text);
}

void PhoneTerminal::sendShortcut(term::Key key, bool ctrl) { model_.keyInput(key, {false, ctrl, false}); }

void PhoneTerminal::paste(std::string text) { (void)reviewAndPaste(std::move(text)); }

Task<void> PhoneTerminal::reviewAndPaste(std::string text) {
  if (reviewing_) co_return;
  // Taken before the wait, to be compared with the revision after it.
  const int revision = revision_;
  std::string cleaned = cleanPaste(text);
  if (cleaned.empty()) co_return;
  if (cleaned.find('\n') != std::string::npos) {
    if (!confirmPaste_) co_return;  // nobody can confirm: no answer
    reviewing_ = true;
    // The terminal may be destroyed during the wait, so no member is touched afterwards until the
    // watch says it is alive.
    const LifetimeWatch watch = lifetime_.watch();
    std::optional<bool> answer;
    try {
      Task<std::optional<bool>> asking = confirmPaste_(cleaned);
      answer = co_await asking;
    } catch (...) {
      if (watch.alive()) reviewing_ = false;
      throw;
    }
    if (!watch.alive()) co_return;
    reviewing_ = false;
    // A confirmation given after a disconnect or reconnect is void.
    if (answer != true || revision_ != revision) co_return;
  }
  // Tested after the wait, as the output callback may have been removed meanwhile.
  if (!hasOutput_) co_return;
  // Added after cleaning, which would strip the escape characters of these markers.
  if (model_.modes().bracketedPaste) cleaned = "\x1b[200~" + cleaned + "\x1b[201~";
  model_.sendOutput(cleaned);
}

}  // namespace ostrel
