#include <glib.h>
#include <gtest/gtest.h>

#include "core/text/utf8_carry.h"

namespace ostrel {
namespace {

TEST(Utf8Carry, KeepsCharactersSplitAcrossChunksWhole) {
  const std::string text =
      "a\xc3\xa9"
      "b\xe2\x82\xac"
      "c\xf0\x9f\x98\x80"
      "d";  // aébc€c😀d
  // Every split point of the text, as two chunks, gives the text back whole,
  // and no chunk handed on ends inside a character.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Carry carry;
    const std::string first = carry.take(std::string_view(text).substr(0, cut));
    const std::string second = carry.take(std::string_view(text).substr(cut));
    EXPECT_EQ(first + second, text) << cut;
    for (const std::string* piece : {&first, &second}) {
      EXPECT_TRUE(g_utf8_validate(piece->data(), static_cast<gssize>(piece->size()), nullptr))
          << "cut " << cut << " split a character";
    }
  }
}

TEST(Utf8Carry, MalformedBytesPassThrough) {
  Utf8Carry carry;
  EXPECT_EQ(carry.take("x\x80\xff"), "x\x80\xff");  // a stray continuation and an invalid byte
  EXPECT_EQ(carry.take("\xe2\x82"), "");            // an incomplete character waits
  EXPECT_EQ(carry.take("y"), "\xe2\x82y");          // and goes on, broken, with what follows
}

}  // namespace
}  // namespace ostrel
