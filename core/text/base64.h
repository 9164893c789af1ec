// Base64 encoding (RFC 4648): the standard alphabet or the URL-safe one of
// section 5, with or without the "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

enum class Base64 { standard, url };

std::string base64Encode(std::string_view bytes, Base64 alphabet, bool padded);

}  // namespace ostrel
