// The fixed patterns that recognise a shell prompt in terminal text and the
// host name inside it. Both are matched from the start of a text.
#pragma once

#include <optional>
#include <string_view>

#include "core/text/regex.h"

namespace ostrel {

// `_prompt`: POSIX shell prompts (an optional "(venv) " prefix, then a
// bracketed block, user@host..., name:..., a bare name or a path, then one
// of $ # % ❯ and white space), Windows and PowerShell prompts (C:\...>,
// \\server\...>, PS ...>) and program prompts (mysql> ). None when the text
// does not start with a prompt, or when matching hit a resource limit.
std::optional<Match> promptMatch(std::u16string_view text);

// `_promptHost`: user@host at the start of a prompt; group 1 is the host,
// which must be followed by ':', ']', white space, '#', '$' or '%'.
std::optional<Match> promptHostMatch(std::u16string_view text);

}  // namespace ostrel
