#include "terminal/parser.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::term {
namespace {

constexpr uint8_t ESC = 0x1B, CAN = 0x18, SUB = 0x1A, BEL = 0x07, DEL = 0x7F;

bool printableAscii(uint8_t b) { return uint8_t(b - 0x20) < 0x5F; }

// The end of the run of bytes 0x20-0x7E that starts at p.
const char* scanPrintable(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i high = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes >= 0x80 are negative, so they fail "> 0x1F".
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
    const int mask = _mm_movemask_epi8(ok);
    if (mask != 0xFFFF) return p + __builtin_ctz(~unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && printableAscii(uint8_t(*p))) ++p;
  return p;
}

}  // namespace

void Parser::reset() {
  state_ = State::ground;
  needed_ = 0;
  clearSequence();
  string_.clear();
}

void Parser::clearSequence() {
  params_.count = 0;
  params_.colons = 0;
  paramValue_ = 0;
  paramStarted_ = false;
  marker_ = 0;
  intermediates_ = 0;
  intermediateCount_ = 0;
}

void Parser::enter(State state) {
  state_ = state;
  switch (state) {
    case State::escape:
    case State::csiEntry:
    case State::dcsEntry: clearSequence(); break;
    case State::oscString: string_.clear(); break;
    default: break;
  }
}

void Parser::collect(uint8_t byte) {
  if (intermediateCount_ < 2) intermediates_ |= uint32_t(byte) << (8 * intermediateCount_);
  ++intermediateCount_;  // a third one makes the sequence unknown, never another one
}

void Parser::param(uint8_t byte) {
  if (byte == ';' || byte == ':') {
    if (params_.count < Params::maxCount) {
      params_.values[params_.count] = uint16_t(paramValue_);
      if (byte == ':' && params_.count < 31) params_.colons |= 1u << params_.count;
      ++params_.count;
    }
    paramValue_ = 0;
    paramStarted_ = true;  // a trailing separator still yields an empty parameter
    return;
  }
  paramValue_ = std::min(paramValue_ * 10 + (byte - '0'), Params::maxValue);
  paramStarted_ = true;
}

const char* Parser::groundText(const char* p, const char* end) {
  char32_t text[256];
  size_t n = 0;
  auto flush = [&] {
    if (n > 0) sink_.printText(text, n);
    n = 0;
  };
  while (p < end) {
    const uint8_t b = uint8_t(*p);
    if (needed_ > 0) {
      if (b < lower_ || b > upper_) {
        // The character ended early: it becomes U+FFFD and this byte starts afresh.
        needed_ = 0;
        text[n++] = 0xFFFD;
      } else {
        partial_ = (partial_ << 6) | (b & 0x3F);
        lower_ = 0x80;
        upper_ = 0xBF;
        ++p;
        if (--needed_ == 0) {
          if (partial_ >= 0x80 && partial_ <= 0x9F) {
            flush();
            control1(partial_);
            return p;
          }
          text[n++] = partial_;
        }
      }
    } else if (b < 0x80) {
      if (!printableAscii(b)) break;
      if (n == 0) {
        const char* q = scanPrintable(p, end);
        sink_.printAscii(p, size_t(q - p));
        p = q;
        continue;
      }
      text[n++] = b;
      ++p;
    } else {
      ++p;
      lower_ = 0x80;
      upper_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        partial_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        needed_ = 2;
        partial_ = b & 0x0F;
        if (b == 0xE0) lower_ = 0xA0;  // no overlong forms
        if (b == 0xED) upper_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        needed_ = 3;
        partial_ = b & 0x07;
        if (b == 0xF0) lower_ = 0x90;
        if (b == 0xF4) upper_ = 0x8F;  // nothing above U+10FFFF
      } else {
        text[n++] = 0xFFFD;
      }
    }
    if (n >= std::size(text) - 1) flush();
  }
  flush();
  return p;
}

void Parser::feed(const char* data, size_t length) {
  const char* p = data;
  const char* end = data + length;
  while (p < end) {
    if (state_ == State::ground) {
      p = groundText(p, end);
      if (p == end) break;
      // Text stops at a C0 control or DEL, or after a C1 control.
      if (state_ != State::ground || (uint8_t(*p) >= 0x20 && uint8_t(*p) != DEL)) continue;
    } else if (state_ == State::oscString || state_ == State::dcsPassthrough) {
      p = stringText(p, end);
      if (p == end) break;
    }
    step(uint8_t(*p++));
  }
}

// A C1 control decoded from UTF-8 is its 7-bit form: ESC and the byte 0x40
// lower (U+009B is CSI, U+009D OSC, U+0085 NEL).
void Parser::control1(char32_t cp) {
  step(ESC);
  step(uint8_t(cp - 0x40));
}

// Takes the run of string bytes at p into the string. Only ESC \ and BEL
// end it: a UTF-8 encoded ST (U+009C) is text there, as in xterm and tmux.
const char* Parser::stringText(const char* p, const char* end) {
  const char* q = p;
  while (q < end && uint8_t(*q) >= 0x20 && *q != char(DEL)) ++q;
  // The first bytes go one by one, so the cap can tell a clipboard write.
  while (p < q && string_.size() < 3) string_.push_back(*p++);
  const size_t cap =
      state_ == State::oscString && string_.compare(0, 3, "52;") == 0 ? maxClipboardStringLength : maxStringLength;
  const size_t room = cap - std::min(cap, string_.size());
  string_.append(p, std::min(room, size_t(q - p)));
  return q;
}

void Parser::endString(bool bel) {
  endedByBel_ = bel;
  const State was = state_;
  state_ = State::ground;
  if (was == State::oscString) sink_.oscDispatch(string_);
  if (was == State::dcsPassthrough) sink_.dcsDispatch(params_, marker_, intermediates_, dcsFinal_, string_);
  // A clipboard payload's room is not kept for the titles after it.
  if (string_.capacity() > 4 * maxStringLength) std::string().swap(string_);
}

void Parser::step(uint8_t b) {
  // Transitions from "anywhere".
  if (b == CAN || b == SUB) {
    state_ = State::ground;
    return;
  }
  if (b == ESC) {
    if (state_ == State::oscString || state_ == State::dcsPassthrough) endString();
    enter(State::escape);
    return;
  }
  const bool c0 = b < 0x20;
  switch (state_) {
    case State::ground:
      if (c0) sink_.execute(b);
      return;  // DEL and stray bytes are ignored

    case State::escape:
      if (c0) return sink_.execute(b);
      if (b >= 0x80 || b == DEL) return;
      if (b <= 0x2F) {
        collect(b);
        state_ = State::escapeIntermediate;
      } else if (b == '[') {
        enter(State::csiEntry);
      } else if (b == ']') {
        enter(State::oscString);
      } else if (b == 'P') {
        enter(State::dcsEntry);
      } else if (b == 'X' || b == '^' || b == '_') {
        state_ = State::ignoreString;
      } else {
        state_ = State::ground;
        sink_.escDispatch(0, b);
      }
      return;

    case State::escapeIntermediate:
      if (c0) return sink_.execute(b);
      if (b >= 0x80 || b == DEL) return;
      if (b <= 0x2F) return collect(b);
      state_ = State::ground;
      if (intermediateCount_ <= 2) sink_.escDispatch(intermediates_, b);
      return;

    case State::csiEntry:
    case State::csiParam:
      if (c0) return sink_.execute(b);
      if (b >= 0x80 || b == DEL) return;
      if (b >= '0' && b <= ';') {
        state_ = State::csiParam;
        return param(b);
      }
      if (b >= '<' && b <= '?') {
        if (state_ == State::csiEntry) {
          marker_ = b;
          state_ = State::csiParam;
        } else {
          state_ = State::csiIgnore;
        }
        return;
      }
      if (b <= 0x2F) {
        collect(b);
        state_ = State::csiIntermediate;
        return;
      }
      break;  // final byte

    case State::csiIntermediate:
      if (c0) return sink_.execute(b);
      if (b >= 0x80 || b == DEL) return;
      if (b <= 0x2F) return collect(b);
      if (b <= 0x3F) {
        state_ = State::csiIgnore;
        return;
      }
      break;  // final byte

    case State::csiIgnore:
      if (c0) return sink_.execute(b);
      if (b >= 0x40 && b <= 0x7E) state_ = State::ground;
      return;

    case State::dcsEntry:
    case State::dcsParam:
    case State::dcsIntermediate:
      if (c0 || b >= 0x80 || b == DEL) return;
      if (b >= 0x40) {
        // The data is collected up to the terminator and dispatched whole.
        if (paramStarted_ && params_.count < Params::maxCount) params_.values[params_.count++] = uint16_t(paramValue_);
        dcsFinal_ = b;
        string_.clear();
        state_ = intermediateCount_ <= 2 ? State::dcsPassthrough : State::dcsIgnore;
      } else if (b <= 0x2F) {
        collect(b);
        state_ = State::dcsIntermediate;
      } else if (state_ == State::dcsIntermediate) {
        state_ = State::dcsIgnore;
      } else if (b <= ';') {
        state_ = State::dcsParam;
        param(b);
      } else if (state_ == State::dcsEntry) {
        marker_ = b;
        state_ = State::dcsParam;
      } else {
        state_ = State::dcsIgnore;
      }
      return;

    case State::dcsPassthrough:
    case State::dcsIgnore:
    case State::ignoreString: return;

    case State::oscString:
      if (b == BEL) endString(true);
      return;  // other C0 controls are ignored inside the string
  }

  // CSI final byte.
  state_ = State::ground;
  if (paramStarted_ && params_.count < Params::maxCount) params_.values[params_.count++] = uint16_t(paramValue_);
  if (intermediateCount_ <= 2) sink_.csiDispatch(params_, marker_, intermediates_, b);
}

}  // namespace ostrel::term
