// The byte-stream parser: the DEC/ANSI state machine published by Paul
// Williams (ground, escape, CSI, OSC, DCS and the SOS/PM/APC string states),
// for 7-bit controls with UTF-8 text. C1 controls encoded as UTF-8
// (U+0080..U+009F) in text act as their ESC forms, as in xterm and VTE;
// inside a sequence or string they are ignored or kept as bytes (raw bytes
// 0x80-0x9F are malformed UTF-8). State carries over between feed()
// calls, including a UTF-8 character split across two writes. Printable
// ASCII runs reach the sink in one call; other text arrives decoded in
// batches, malformed UTF-8 as U+FFFD (one per maximal ill-formed subpart).
// Parameters, intermediates and strings are capped; the excess is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::term {

// The parameters of one control sequence.
struct Params {
  static constexpr int maxCount = 32;
  static constexpr int maxValue = 65535;

  int count = 0;
  uint16_t values[maxCount] = {};
  // Bit i: parameter i+1 is a sub-parameter of parameter i (":" separator).
  uint32_t colons = 0;

  // Parameter i, or fallback when it is missing or 0.
  int get(int i, int fallback) const { return i < count && values[i] != 0 ? values[i] : fallback; }
  // Parameter i as written (0 when missing).
  int raw(int i) const { return i < count ? values[i] : 0; }
  bool subAfter(int i) const { return i < 31 && (colons >> i) & 1; }
};

class ParserSink {
 public:
  virtual ~ParserSink() = default;
  // Bytes 0x20-0x7E.
  virtual void printAscii(const char* text, size_t length) = 0;
  // Decoded non-ASCII text (may also hold ASCII printed between it).
  virtual void printText(const char32_t* text, size_t length) = 0;
  // A C0 control other than ESC, CAN and SUB.
  virtual void execute(uint8_t control) = 0;
  // intermediates: up to two bytes 0x20-0x2F, first in the low byte.
  virtual void escDispatch(uint32_t intermediates, uint8_t final) = 0;
  // marker: the private prefix byte ('<', '=', '>', '?') or 0.
  virtual void csiDispatch(const Params& params, uint8_t marker, uint32_t intermediates, uint8_t final) = 0;
  // The whole string between OSC and its terminator.
  virtual void oscDispatch(std::string_view text) = 0;
  // A device control string: its introducer as for CSI, its final byte and
  // the data up to the terminator.
  virtual void dcsDispatch(const Params&, uint8_t /*marker*/, uint32_t /*intermediates*/, uint8_t /*final*/,
                           std::string_view /*data*/) {}
};

class Parser {
 public:
  static constexpr size_t maxStringLength = 4096;
  // OSC 52 carries a clipboard payload in Base64, far longer than a title:
  // its string may reach this length (a string cut there is incomplete).
  static constexpr size_t maxClipboardStringLength = 1500000;

  explicit Parser(ParserSink& sink) : sink_(sink) {}
  void feed(const char* data, size_t length);
  // Back to the ground state; a pending partial character is dropped.
  void reset();
  // Whether the string being dispatched ended with BEL (else ST): a reply
  // ends the way its request did.
  bool stringEndedByBel() const { return endedByBel_; }

 private:
  enum class State : uint8_t {
    ground,
    escape,
    escapeIntermediate,
    csiEntry,
    csiParam,
    csiIntermediate,
    csiIgnore,
    dcsEntry,
    dcsParam,
    dcsIntermediate,
    dcsPassthrough,
    dcsIgnore,
    oscString,
    ignoreString,  // SOS, PM, APC
  };

  const char* groundText(const char* p, const char* end);
  // A control sequence at p that lies whole in the buffer and holds nothing
  // the state machine must see byte by byte (no intermediates or controls)
  // is dispatched at once; returns the byte after it, or null.
  const char* wholeCsi(const char* p, const char* end);
  const char* stringText(const char* p, const char* end);
  void endString(bool bel = false);
  void control1(char32_t cp);
  void step(uint8_t byte);
  void clearSequence();
  void collect(uint8_t byte);
  void param(uint8_t byte);
  void enter(State state);
  bool decodeByte(uint8_t byte, char32_t& out);

  ParserSink& sink_;
  State state_ = State::ground;
  Params params_;
  int paramValue_ = 0;
  bool paramStarted_ = false;
  uint8_t marker_ = 0;
  uint32_t intermediates_ = 0;
  int intermediateCount_ = 0;
  uint8_t dcsFinal_ = 0;
  bool endedByBel_ = false;
  std::string string_;
  // UTF-8 decoder state for a character that has not ended yet.
  char32_t partial_ = 0;
  int needed_ = 0;
  uint8_t lower_ = 0x80, upper_ = 0xBF;
};

}  // namespace ostrel::term
