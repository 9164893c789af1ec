// Base64 encoding (RFC 4648): the standard alphabet or the URL-safe one of
// section 5, with or without the "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class Base64 { standard, url };

std::string base64Encode(std::string_view bytes, Base64 alphabet, bool padded);
// The bytes of standard-alphabet text, "=" padding optional; nothing when
// the text holds anything else (white space included) or ends mid-byte.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace ostrel
