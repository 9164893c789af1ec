#include "core/text/base64.h"

#include <cstdint>

namespace ostrel {

std::string base64Encode(std::string_view bytes, Base64 alphabet, bool padded) {
  static constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* digits = alphabet == Base64::url ? kUrl : kStandard;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t chunk = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (left > 1) chunk |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    if (left > 2) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(chunk >> 18) & 63];
    out += digits[(chunk >> 12) & 63];
    if (left > 1) {
      out += digits[(chunk >> 6) & 63];
    } else if (padded) {
      out += '=';
    }
    if (left > 2) {
      out += digits[chunk & 63];
    } else if (padded) {
      out += '=';
    }
  }
  return out;
}

}  // namespace ostrel
