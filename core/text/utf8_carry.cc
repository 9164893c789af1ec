#include "core/text/utf8_carry.h"

namespace ostrel {

namespace {

// How many bytes the character that starts with lead has; 0 when lead is
// no lead byte.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string Utf8Carry::take(std::string_view chunk) {
  std::string out = std::move(held_);
  held_.clear();
  out.append(chunk);
  // Look back over at most three continuation bytes for the last lead byte.
  const std::size_t size = out.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(out[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t needed = sequenceLength(byte);
    if (needed > back) {
      held_.assign(out, size - back, back);
      out.resize(size - back);
    }
    break;
  }
  return out;
}

}  // namespace ostrel
