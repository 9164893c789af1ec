#include "terminal/grapheme.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <memory>

namespace ostrel::term {
namespace {

constexpr char32_t kZwj = 0x200D;
constexpr char32_t kVs16 = 0xFE0F;

bool keycapBase(char32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// "emoji Extend* ZWJ" at the end of a cluster (UAX #29 rule GB11).
bool endsInEmojiZwj(char32_t lead, std::u32string_view rest) {
  if (rest.empty() || rest.back() != kZwj) return false;
  rest.remove_suffix(1);
  while (!rest.empty()) {
    const GraphemeKind kind = graphemeKind(rest.back());
    if (kind == GraphemeKind::pictographic) return true;
    if (kind != GraphemeKind::extend && kind != GraphemeKind::modifier) return false;
    rest.remove_suffix(1);
  }
  return graphemeKind(lead) == GraphemeKind::pictographic;
}

}  // namespace

GraphemeKind graphemeKind(char32_t cp) {
  if (cp < 0xA9) return GraphemeKind::other;
  if (cp >= 0x1F3FB && cp <= 0x1F3FF) return GraphemeKind::modifier;
  switch (utf8proc_get_property(utf8proc_int32_t(cp))->boundclass) {
    case UTF8PROC_BOUNDCLASS_EXTEND: return GraphemeKind::extend;
    case UTF8PROC_BOUNDCLASS_ZWJ: return GraphemeKind::zwj;
    case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR: return GraphemeKind::regional;
    case UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC:
    case UTF8PROC_BOUNDCLASS_E_ZWG: return GraphemeKind::pictographic;
    case UTF8PROC_BOUNDCLASS_SPACINGMARK: return GraphemeKind::spacingMark;
    default: return GraphemeKind::other;
  }
}

namespace {

// One bit per code point below U+40000: may it join what comes before? Filled
// on first use, so the printer pays a bit test instead of a property lookup.
constexpr char32_t kTableLimit = 0x40000;

struct JoinTable {
  std::array<uint64_t, kTableLimit / 64> bits{};
  JoinTable() {
    for (char32_t cp = 0; cp < kTableLimit; ++cp) {
      if (graphemeKind(cp) != GraphemeKind::other) bits[cp / 64] |= uint64_t(1) << (cp % 64);
    }
  }
};

const JoinTable& joinTable() {
  static const auto instance = std::make_unique<JoinTable>();
  return *instance;
}

}  // namespace

bool mayJoinCluster(char32_t cp, int cpWidth) {
  if (cpWidth == 0) return true;
  if (cp >= kTableLimit) return graphemeKind(cp) != GraphemeKind::other;
  return (joinTable().bits[cp / 64] >> (cp % 64)) & 1;
}

std::optional<int> joinedWidth(char32_t lead, std::u32string_view rest, int width, char32_t cp, int cpWidth) {
  if (cpWidth == 0) {
    // An emoji with text presentation by default asks for emoji with VS16,
    // and emoji are two cells wide.
    const bool emojiBase = graphemeKind(lead) == GraphemeKind::pictographic || keycapBase(lead);
    if (cp == kVs16 && rest.empty() && emojiBase) return 2;
    return width;
  }
  const GraphemeKind kind = graphemeKind(cp);
  // The common case: an emoji after a character that ends no ZWJ.
  if (rest.empty() && kind == GraphemeKind::pictographic) return std::nullopt;
  switch (kind) {
    case GraphemeKind::regional:
      if (rest.empty() && graphemeKind(lead) == GraphemeKind::regional) return 2;
      break;
    case GraphemeKind::pictographic:
      if (endsInEmojiZwj(lead, rest)) return 2;
      break;
    case GraphemeKind::modifier:
      // Only on an emoji: after a letter a skin tone is a character of its own.
      if (graphemeKind(rest.empty() ? lead : rest.back()) == GraphemeKind::pictographic) return 2;
      break;
    case GraphemeKind::spacingMark:
      if (width + cpWidth <= 2) return width + cpWidth;
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace ostrel::term
