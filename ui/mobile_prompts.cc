/*
 * Asks the user for passwords, passphrases, challenge answers and host trust through dialogs above
 * the current navigator. Each request finds its context first, builds a fields or confirm dialog,
 * waits for it and converts the result. An empty optional means the dialog gave no answers, which
 * is different from an answer that is an empty text.
 */
#include "ui/mobile_prompts.h"

#include "ui/common.h"

namespace ostrel {

namespace {

// The label is managed, so the container it is packed into takes ownership; the reference is good
// for as long as that container keeps it. Breaking inside words lets a long host name or
// fingerprint wrap instead of widening the dialog.
Gtk::Label& line(const std::string& text, const char* styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_max_width_chars(46);
  label->get_style_context()->add_class(styleClass);
  return *label;
}

Gtk::Widget& trustContent(const Endpoint& endpoint, const std::string& algorithm, const std::string& fingerprint) {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  column->pack_start(line(endpoint.authority(), "dialog-heading"), Gtk::PACK_SHRINK);
  const std::string sentence =
      "Compare this " + algorithm + " fingerprint with the one supplied by your server administrator.";
  column->pack_start(line(sentence, "dialog-body"), Gtk::PACK_SHRINK);
  Gtk::Label& print = line(fingerprint, "monospace");
  print.get_style_context()->add_class("fingerprint");
  print.set_max_width_chars(60);  // a SHA256 fingerprint fits on one line
  print.set_selectable(true);
  print.set_can_focus(false);  // selectable with the mouse, but no Tab stop between the buttons
  column->pack_start(print, Gtk::PACK_SHRINK);
  return *column;
}

}  // namespace

MobilePrompts::MobilePrompts(std::shared_ptr<NavigatorKey> navigatorKey) : navigatorKey_(std::move(navigatorKey)) {}

// Looked up afresh for each prompt, because the navigator can come and go behind the key. Throwing
// separates "nobody can be asked" from a user who declines.
Gtk::Widget& MobilePrompts::context() const {
  Navigator* navigator = navigatorKey_ ? navigatorKey_->navigator() : nullptr;
  if (!navigator || !dialogParent(*navigator)) throw PromptsUnavailable();
  return *navigator;
}

Task<std::optional<PasswordReply>> MobilePrompts::password(Endpoint endpoint) {
  Task<std::optional<Answers>> asking =
      fields(context(), "Password for " + endpoint.username(), {FieldSpec{.label = "Password", .obscure = true}},
             "Connect", endpoint.authority(), std::string("Save password on this device"));
  std::optional<Answers> answers = co_await asking;
  if (!answers) co_return std::nullopt;
  // One field was requested, so its answer is at index 0; checked carries the state of the save
  // box.
  co_return PasswordReply{std::move(answers->values.at(0)), answers->checked};
}

Task<std::optional<Secret>> MobilePrompts::passphrase(std::string keyName) {
  Task<std::optional<Answers>> asking =
      fields(context(), "Unlock private key", {FieldSpec{.label = "Passphrase", .obscure = true}}, "Unlock", keyName);
  std::optional<Answers> answers = co_await asking;
  if (!answers) co_return std::nullopt;
  co_return std::move(answers->values.at(0));
}

// The arguments are taken by value because the coroutine's frame must keep them while the dialog
// is open.
Task<std::optional<std::vector<Secret>>> MobilePrompts::challenge(Endpoint endpoint, ChallengeRequest request) {
  std::string note = endpoint.authority();
  if (!request.instruction.empty()) note += "\n" + request.instruction;
  std::vector<FieldSpec> specs;
  for (const ChallengePrompt& prompt : request.prompts) {
    // Prompts that may not be echoed are obscured. Fields are optional here, unlike in password
    // and passphrase, so a prompt can be answered with an empty text.
    specs.push_back(FieldSpec{.label = prompt.text, .obscure = !prompt.echo, .optional = true});
  }
  Task<std::optional<Answers>> asking = fields(context(), "Verify " + endpoint.username(), specs, "Continue", note);
  std::optional<Answers> answers = co_await asking;
  if (!answers) co_return std::nullopt;
  co_return std::move(answers->values);
}

Task<bool> MobilePrompts::trust(Endpoint endpoint, std::string algorithm, std::string fingerprint) {
  // Resolved in its own statement, before trustContent runs. Inside the call the order of
  // arguments is unspecified, and a throw could then leave freshly built widgets without a
  // container to own them.
  Gtk::Widget& where = context();
  Task<bool> asking =
      confirm(where, "Trust this server?", trustContent(endpoint, algorithm, fingerprint), "Trust and connect");
  const bool trusted = co_await asking;
  co_return trusted;
}

}  // namespace ostrel
