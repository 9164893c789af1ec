#include "terminal/char_width.h"

#include <utf8proc.h>

#include <array>
#include <memory>

namespace ostrel::term {
namespace {

int computeWidth(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 1;  // never printed as such
  const auto category = utf8proc_category(utf8proc_int32_t(cp));
  switch (category) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME: return 0;
    default: break;
  }
  if (cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF) return 0;
  if (cp >= 0x1160 && cp <= 0x11FF) return 0;  // Hangul medial vowels and finals join the syllable
  const int w = utf8proc_charwidth(utf8proc_int32_t(cp));
  if (w <= 0) return category == UTF8PROC_CATEGORY_CF ? 0 : 1;
  return w >= 2 ? 2 : 1;
}

// Two bits per code point for U+0000..U+3FFFF (64 KiB), filled on first use.
constexpr char32_t tableLimit = 0x40000;

struct WidthTable {
  std::array<uint8_t, tableLimit / 4> packed{};
  WidthTable() {
    for (char32_t cp = 0; cp < tableLimit; ++cp) {
      packed[cp >> 2] |= uint8_t(computeWidth(cp) << ((cp & 3) * 2));
    }
  }
};

const WidthTable& table() {
  static const auto instance = std::make_unique<WidthTable>();
  return *instance;
}

}  // namespace

int charWidth(char32_t cp) {
  if (cp < 0x300) return 1;
  if (cp >= tableLimit) return computeWidth(cp);
  return (table().packed[cp >> 2] >> ((cp & 3) * 2)) & 3;
}

}  // namespace ostrel::term
