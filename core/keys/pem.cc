/*
 * Cuts PEM text into labelled blocks, decodes their base64, and wraps bytes as PEM again.
 * readPemBlocks finds the blocks and notes a DEK-Info header without decoding anything; pemBody
 * then decodes one such block, relying on it to start with its BEGIN line and to finish with its
 * END line. pemArmour goes the other way.
 */
#include "core/keys/pem.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/keys/key_errors.h"

namespace ostrel {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";
constexpr std::size_t kLineWidth = 70;

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<PemBlock> readPemBlocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  std::size_t from = 0;
  for (;;) {
    const auto begin = text.find(kBegin, from);
    if (begin == std::string_view::npos) break;
    const auto labelStart = begin + kBegin.size();
    const auto labelEnd = text.find(kDashes, labelStart);
    if (labelEnd == std::string_view::npos) throw KeyFormatError("damaged PEM header");
    PemBlock block;
    // If the BEGIN line lacks its closing dashes, the search runs on to the END line and the label
    // swallows a line break, which the test for printable characters refuses.
    block.label = std::string(text.substr(labelStart, labelEnd - labelStart));
    // A label is a few words on the BEGIN line, never a run of bytes.
    if (block.label.size() > 64 ||
        !std::all_of(block.label.begin(), block.label.end(), [](char c) { return c >= ' ' && c < 127; })) {
      throw KeyFormatError("damaged PEM header");
    }
    // The END line must repeat the label, so the END of another kind of block does not close this
    // one.
    const std::string end = "-----END " + block.label + "-----";
    const auto endAt = text.find(end, labelEnd + kDashes.size());
    if (endAt == std::string_view::npos) throw KeyFormatError("PEM block without its end");
    const auto inside = text.substr(labelEnd + kDashes.size(), endAt - labelEnd - kDashes.size());
    block.dekInfo = inside.find("DEK-Info:") != std::string_view::npos;
    block.text = Secret(text.data() + begin, endAt + end.size() - begin);
    block.text.append("\n");
    blocks.push_back(std::move(block));
    from = endAt + end.size();
  }
  if (blocks.empty()) throw KeyFormatError("no PEM block");
  return blocks;
}

Secret pemBody(const PemBlock& block) {
  std::string_view inside = block.text.view();
  inside.remove_prefix(inside.find('\n') + 1);
  inside = inside.substr(0, inside.rfind("-----END "));
  // RFC 1421 headers end at the first empty line.
  if (inside.find(':') != std::string_view::npos) {
    // A colon is no base64 digit, so it means headers. If no empty line follows them nothing is
    // cut, and the colon then fails below as damaged base64.
    const auto blank = inside.find("\n\n");
    const auto blankCr = inside.find("\r\n\r\n");
    if (blank != std::string_view::npos) {
      inside.remove_prefix(blank + 2);
    } else if (blankCr != std::string_view::npos) {
      inside.remove_prefix(blankCr + 4);
    }
  }
  Secret out;
  // An upper bound: three bytes for every four characters, plus room for a last partial group.
  out.resize(inside.size() / 4 * 3 + 3);
  std::size_t n = 0, digits = 0, padding = 0;
  uint32_t chunk = 0;
  for (const char c : inside) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = base64Value(c);
    if (value < 0 || padding > 0) throw KeyFormatError("damaged base64");
    chunk = (chunk << 6) | static_cast<uint32_t>(value);
    if (++digits % 4 == 0) {
      out.data()[n++] = static_cast<char>(chunk >> 16);
      out.data()[n++] = static_cast<char>(chunk >> 8);
      out.data()[n++] = static_cast<char>(chunk);
      chunk = 0;
    }
  }
  const std::size_t tail = digits % 4;
  // A single leftover digit holds 6 bits, less than a byte. Padding may be missing, but when
  // present it must complete the group: two digits with "==" or three with "=".
  if (tail == 1 || padding > 2 || (padding > 0 && tail + padding != 4)) throw KeyFormatError("damaged base64");
  // "QQ" gives 16 x 64 + 16 = 1040, and 1040 >> 4 is 65, the letter A; the low 4 bits are dropped.
  // Three digits hold 18 bits, of which 2 are dropped.
  if (tail == 2) {
    out.data()[n++] = static_cast<char>(chunk >> 4);
  } else if (tail == 3) {
    out.data()[n++] = static_cast<char>(chunk >> 10);
    out.data()[n++] = static_cast<char>(chunk >> 2);
  }
  out.resize(n);
  return out;
}

Secret pemArmour(std::string_view label, std::string_view bytes) {
  Secret encoded;
  // One byte needs (1 + 2) / 3 * 4 + 1 = 5: four characters and the NUL, which the resize to n
  // removes.
  encoded.resize((bytes.size() + 2) / 3 * 4 + 1);  // with EVP_EncodeBlock's final NUL
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(n));
  Secret text;
  text.append("-----BEGIN ").append(label).append("-----\n");
  // 70 is not a multiple of 4, so a group of digits can straddle two lines; pemBody copes by
  // skipping white space.
  for (std::size_t at = 0; at < encoded.size(); at += kLineWidth) {
    text.append(encoded.view().substr(at, kLineWidth)).append("\n");
  }
  text.append("-----END ").append(label).append("-----\n");
  return text;
}

}  // namespace ostrel
