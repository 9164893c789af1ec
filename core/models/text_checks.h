// Identifiers, shell quoting and checks of user text.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// 32 lower-case hex digits from 16 cryptographically secure random bytes.
std::string newId();
// Always single-quoted: "'" + text with ' as '\'' + "'".
std::string shellQuote(std::string_view text);
// True when text holds a C0 or C1 control, DEL, U+2028 or U+2029.
bool hasControl(std::string_view text);
// name unchanged when it can be one file name; throws FormatError otherwise.
std::string safeFilename(std::string_view name);

}  // namespace ostrel
