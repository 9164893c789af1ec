// What programs ask the terminal and the colours they may change: OSC 4 /
// 10 / 11 / 12 colour queries and sets with their resets (104, 110-112),
// OSC 52 clipboard writes, window size reports (CSI t), XTVERSION and
// DECRQSS. Every answer goes out through the output callback, like the
// device attributes and cursor reports of terminal_modes.cc.
#include <optional>
#include <string>

#include "terminal/terminal.h"

namespace ostrel::term {
namespace {

constexpr const char* kVersion = OSTREL_VERSION;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A run of 1 to 4 hex digits.
std::optional<uint32_t> hexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | uint32_t(d);
  }
  return value;
}

// The colour forms XParseColor knows by number: rgb:R/G/B with 1 to 4 hex
// digits a channel (scaled to the channel's range), and #RGB to
// #RRRRGGGGBBBB (the digits are the high bits). Colour names are not known.
std::optional<uint32_t> parseColor(std::string_view spec) {
  uint32_t channels[3];
  if (spec.starts_with("rgb:")) {
    spec.remove_prefix(4);
    for (int i = 0; i < 3; ++i) {
      const size_t slash = i < 2 ? spec.find('/') : spec.size();
      if (slash == std::string_view::npos) return std::nullopt;
      const std::string_view part = spec.substr(0, slash);
      const auto value = hexValue(part);
      if (!value) return std::nullopt;
      const uint32_t top = (1u << (4 * part.size())) - 1;
      channels[i] = (*value * 255 + top / 2) / top;
      spec.remove_prefix(std::min(spec.size(), slash + 1));
    }
  } else if (spec.starts_with('#') && spec.size() > 1 && (spec.size() - 1) % 3 == 0 && spec.size() <= 13) {
    const size_t n = (spec.size() - 1) / 3;
    for (size_t i = 0; i < 3; ++i) {
      const auto value = hexValue(spec.substr(1 + i * n, n));
      if (!value) return std::nullopt;
      channels[i] = n == 1 ? *value << 4 : *value >> (4 * (n - 2));
    }
  } else {
    return std::nullopt;
  }
  return channels[0] << 16 | channels[1] << 8 | channels[2];
}

// xterm's answer form: rgb:rrrr/gggg/bbbb.
std::string colorReply(uint32_t rgb) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "rgb:";
  for (int shift : {16, 8, 0}) {
    const uint32_t v = ((rgb >> shift) & 0xFF) * 257;
    for (int d = 12; d >= 0; d -= 4) out.push_back(digits[(v >> d) & 0xF]);
    if (shift) out.push_back('/');
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return std::nullopt;
    bits = bits << 6 | uint32_t(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 0xFF));
    }
  }
  if (count >= 6) return std::nullopt;  // one character alone holds no byte
  return out;
}

bool validUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = uint8_t(text[i++]);
    if (b < 0x80) continue;
    int more = 0;
    uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    for (; more > 0; --more) {
      if (i >= text.size()) return false;
      const uint8_t c = uint8_t(text[i++]);
      if (c < lower || c > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
  }
  return true;
}

// Splits off the text up to the next ';' (all of it when there is none).
std::string_view nextField(std::string_view& rest) {
  const size_t semi = rest.find(';');
  const std::string_view field = rest.substr(0, semi);
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  return field;
}

std::optional<int> number(std::string_view text, int max) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

void appendColor(std::string& out, Color color, int base, int bright, int extended) {
  if (color.kind() == Color::paletteKind) {
    const int i = color.index();
    if (i < 8) out += ";" + std::to_string(base + i);
    else if (i < 16) out += ";" + std::to_string(bright + i - 8);
    else out += ";" + std::to_string(extended) + ";5;" + std::to_string(i);
  } else if (color.kind() == Color::rgbKind) {
    const uint32_t v = color.rgbValue();
    out += ";" + std::to_string(extended) + ";2;" + std::to_string(v >> 16) + ";" + std::to_string((v >> 8) & 0xFF) +
           ";" + std::to_string(v & 0xFF);
  }
}

}  // namespace

void Terminal::setDefaultColors(const Palette& colors) {
  auto follow = [](uint32_t& current, uint32_t old, uint32_t now) {
    if (current == old) current = now;
  };
  for (size_t i = 0; i < colors.indexed.size(); ++i) {
    follow(colors_.indexed[i], defaultColors_.indexed[i], colors.indexed[i]);
  }
  follow(colors_.foreground, defaultColors_.foreground, colors.foreground);
  follow(colors_.background, defaultColors_.background, colors.background);
  follow(colors_.cursor, defaultColors_.cursor, colors.cursor);
  defaultColors_ = colors;
  damageAll();
}

// A reply ends as its request did, with BEL or ST.
void Terminal::endLikeRequest(std::string& reply) const { reply += parser_.stringEndedByBel() ? "\x07" : "\x1b\\"; }

bool Terminal::reportingOsc(std::string_view code, std::string_view rest) {
  if (code == "4") {
    paletteOsc(rest);
  } else if (code == "10" || code == "11" || code == "12") {
    colorOsc(code[1] - '0' + 10, rest);
  } else if (code == "104" || code == "110" || code == "111" || code == "112") {
    resetColors(code[1] == '0' ? 104 : 110 + (code[2] - '0'), rest);
  } else if (code == "52") {
    setClipboard(rest);
  } else {
    return false;
  }
  return true;
}

// OSC 10 / 11 / 12: foreground, background, cursor; each further parameter
// is the next of them, as in xterm.
void Terminal::colorOsc(int first, std::string_view rest) {
  for (int which = first; which <= 12 && !rest.empty(); ++which) {
    const std::string_view spec = nextField(rest);
    uint32_t& color = which == 10 ? colors_.foreground : which == 11 ? colors_.background : colors_.cursor;
    if (spec == "?") {
      std::string out = "\x1b]" + std::to_string(which) + ";" + colorReply(color);
      endLikeRequest(out);
      reply(out);
    } else if (const auto rgb = parseColor(spec)) {
      color = *rgb;
      damageAll();
    }
  }
}

// OSC 4: pairs of an index and a colour or "?".
void Terminal::paletteOsc(std::string_view rest) {
  while (!rest.empty()) {
    const auto index = number(nextField(rest), 255);
    const std::string_view spec = nextField(rest);
    if (!index) continue;
    uint32_t& color = colors_.indexed[size_t(*index)];
    if (spec == "?") {
      std::string out = "\x1b]4;" + std::to_string(*index) + ";" + colorReply(color);
      endLikeRequest(out);
      reply(out);
    } else if (const auto rgb = parseColor(spec)) {
      color = *rgb;
      damageAll();
    }
  }
}

// OSC 104 with indexes resets those entries, without any all of them;
// 110 / 111 / 112 reset the foreground, background and cursor colour.
void Terminal::resetColors(int code, std::string_view rest) {
  if (code == 104) {
    if (rest.empty()) colors_.indexed = defaultColors_.indexed;
    while (!rest.empty()) {
      const auto index = number(nextField(rest), 255);
      if (index) colors_.indexed[size_t(*index)] = defaultColors_.indexed[size_t(*index)];
    }
  } else if (code == 110) {
    colors_.foreground = defaultColors_.foreground;
  } else if (code == 111) {
    colors_.background = defaultColors_.background;
  } else {
    colors_.cursor = defaultColors_.cursor;
  }
  damageAll();
}

// OSC 52 ; targets ; Base64: "c" (or none) is the clipboard, "p" and "s"
// the primary selection. A read ("?") is never answered: the remote side
// must not learn what the user copied elsewhere. Text that was cut short by
// the parser, is not Base64 of UTF-8, or is longer than maxClipboardBytes is
// ignored rather than copied in part.
void Terminal::setClipboard(std::string_view rest) {
  if (!clipboard_ || rest.size() + 3 >= Parser::maxClipboardStringLength) return;
  const std::string_view targets = nextField(rest);
  if (rest == "?" || rest.size() > (maxClipboardBytes + 2) / 3 * 4) return;
  ClipboardWrite write;
  write.clipboard = targets.empty() || targets.find('c') != std::string_view::npos;
  write.primary = targets.find_first_of("ps") != std::string_view::npos;
  std::optional<std::string> text = decodeBase64(rest);
  if (!write.clipboard && !write.primary) return;
  if (!text || text->empty() || text->size() > maxClipboardBytes || !validUtf8(*text)) return;
  write.text = std::move(*text);
  clipboard_(write);
}

// CSI 14 / 16 / 18 t: the text area and a cell in pixels, the screen in
// cells. Pixel sizes are the ones the view gave with resize; while they are
// unknown those two are not answered.
void Terminal::reportWindow(int what) {
  auto answer = [&](int kind, int a, int b) {
    reply("\x1b[" + std::to_string(kind) + ";" + std::to_string(a) + ";" + std::to_string(b) + "t");
  };
  const bool pixels = pixelWidth_ > 0 && pixelHeight_ > 0;
  if (what == 14 && pixels) answer(4, pixelHeight_, pixelWidth_);
  if (what == 16 && pixels) answer(6, pixelHeight_ / rows_, pixelWidth_ / columns_);
  if (what == 18) answer(8, rows_, columns_);
}

void Terminal::reportVersion() { reply(std::string("\x1bP>|Ostrel ") + kVersion + "\x1b\\"); }

std::string Terminal::sgrReport() const {
  std::string out = "0";
  static constexpr std::pair<uint8_t, const char*> flags[] = {
      {attrBold, ";1"},  {attrDim, ";2"},     {attrItalic, ";3"},    {attrUnderline, ";4"},
      {attrBlink, ";5"}, {attrInverse, ";7"}, {attrInvisible, ";8"}, {attrStrike, ";9"},
  };
  for (const auto& [flag, text] : flags) {
    if (!(pen_.attrs & flag)) continue;
    // Styles other than a single line only have the colon form.
    if (flag == attrUnderline && pen_.underline != UnderlineStyle::none && pen_.underline != UnderlineStyle::single) {
      out += ";4:" + std::to_string(int(pen_.underline));
    } else {
      out += text;
    }
  }
  if (pen_.overline) out += ";53";
  appendColor(out, pen_.fg, 30, 90, 38);
  appendColor(out, pen_.bg, 40, 100, 48);
  // The underline colour has no short forms: 58;5;n for every palette entry.
  const Color line = pen_.underlineColor;
  if (line.kind() == Color::paletteKind) {
    out += ";58;5;" + std::to_string(line.index());
  } else if (line.kind() == Color::rgbKind) {
    const uint32_t v = line.rgbValue();
    out += ";58;2;" + std::to_string(v >> 16) + ";" + std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
  }
  return out;
}

// DECRQSS (DCS $ q Pt ST) for the graphic rendition, the margins and the
// cursor style; anything else is answered as invalid.
void Terminal::reportStatusString(std::string_view request) {
  std::string setting;
  if (request == "m") {
    setting = sgrReport() + "m";
  } else if (request == "r") {
    setting = std::to_string(top_ + 1) + ";" + std::to_string(bottom_ + 1) + "r";
  } else if (request == " q") {
    const CursorShape shape = modes_.cursorShape;
    const int steady = shape == CursorShape::block ? 2 : shape == CursorShape::underline ? 4 : 6;
    setting = std::to_string(steady - (modes_.cursorBlink ? 1 : 0)) + " q";
  } else {
    reply("\x1bP0$r\x1b\\");
    return;
  }
  reply("\x1bP1$r" + setting + "\x1b\\");
}

void Terminal::dcsDispatch(const Params&, uint8_t marker, uint32_t intermediates, uint8_t final,
                           std::string_view data) {
  if (marker == 0 && intermediates == '$' && final == 'q') reportStatusString(data);
}

}  // namespace ostrel::term
