/*
 * Asks for a key's name, and for its passphrase if the key text is protected, then checks the name
 * and hands everything to the workspace, whose stored record it yields.
 */
#include "ui/settings/key_import.h"

#include <vector>

#include "core/keys/private_keys.h"
#include "core/models/format_error.h"
#include "core/models/text_checks.h"
#include "core/text/utf16.h"
#include "ui/common.h"

namespace ostrel {

Task<std::optional<KeyInfo>> importKeyText(Gtk::Widget& context, Workspace& workspace, Secret keyText,
                                           std::string title, std::string suggestedName,
                                           std::optional<std::string> note) {
  std::vector<FieldSpec> specs{FieldSpec{.label = "Key name", .initial = std::move(suggestedName)}};
  // The second field exists only for a protected key, so the number of answers later tells whether
  // a passphrase was asked for.
  if (isProtectedKey(keyText)) specs.push_back(FieldSpec{.label = "Key passphrase", .obscure = true});
  Task<std::optional<Answers>> asking = fields(context, title, std::move(specs), "Import", std::move(note));
  std::optional<Answers> answers = co_await asking;
  if (!answers) co_return std::nullopt;

  const std::string name(trim(answers->text(0)));
  if (name.empty() || hasControl(name)) throw FormatError("the key name is blank or holds a control character");
  std::optional<Secret> passphrase;
  // An unprotected key has one answer, so the size is tested before index 1 is read. A passphrase
  // left empty counts as none.
  if (answers->values.size() > 1 && !answers->values[1].empty()) passphrase = answers->values[1];
  answers.reset();  // the typed passphrase goes now, not with the coroutine
  Task<KeyInfo> storing = workspace.addKey(name, std::move(keyText), std::move(passphrase));
  co_return co_await storing;
}

}  // namespace ostrel
