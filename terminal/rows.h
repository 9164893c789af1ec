// The three ways to number the lines of a buffer, as types of their own so
// that one is never taken for another:
//   ScreenRow     from the top of the visible screen (0 = top row);
//   LineIndex     from the oldest line the buffer holds (0 = the oldest
//                 scrollback line);
//   AbsoluteLine  every line the buffer ever held: the lines dropped from its
//                 top plus the index, so it keeps a place while the
//                 scrollback is trimmed.
// They convert into each other only through the buffer (Buffer::lineIndex,
// Buffer::screenRow, Buffer::absoluteLine). A number becomes one explicitly;
// a line plus or minus a count of lines is a line, two lines of one kind
// compare and their difference is a count.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

namespace ostrel::term {

template <typename Tag, typename Rep = int>
class LineNumber {
 public:
  constexpr LineNumber() = default;
  constexpr explicit LineNumber(Rep value) : value_(value) {}
  constexpr Rep value() const { return value_; }

  friend constexpr LineNumber operator+(LineNumber line, Rep count) { return LineNumber(line.value_ + count); }
  friend constexpr LineNumber operator-(LineNumber line, Rep count) { return LineNumber(line.value_ - count); }
  friend constexpr Rep operator-(LineNumber a, LineNumber b) { return a.value_ - b.value_; }
  constexpr LineNumber& operator+=(Rep count) {
    value_ += count;
    return *this;
  }
  constexpr LineNumber& operator-=(Rep count) {
    value_ -= count;
    return *this;
  }
  constexpr LineNumber& operator++() { return *this += 1; }
  constexpr LineNumber& operator--() { return *this -= 1; }
  constexpr LineNumber operator++(int) {
    const LineNumber before = *this;
    ++value_;
    return before;
  }
  constexpr LineNumber operator--(int) {
    const LineNumber before = *this;
    --value_;
    return before;
  }
  constexpr auto operator<=>(const LineNumber&) const = default;
  friend std::ostream& operator<<(std::ostream& out, LineNumber line) { return out << line.value_; }

 private:
  Rep value_ = 0;
};

using ScreenRow = LineNumber<struct ScreenRowTag>;
using LineIndex = LineNumber<struct LineIndexTag>;
using AbsoluteLine = LineNumber<struct AbsoluteLineTag, int64_t>;

}  // namespace ostrel::term
