// Which characters a terminal draws as emoji: those whose default
// presentation is emoji (the Unicode Emoji_Presentation property) and those
// followed by the emoji variation selector U+FE0F. Everything else, digits,
// '#', '*', U+2665 and U+263A included, has text presentation and is drawn
// from the text fonts, although an emoji font has glyphs for many of them.
#pragma once

#include <string_view>

namespace ostrel {

// Emoji_Presentation=Yes (Unicode 15.0).
bool emojiPresentation(char32_t cp);

// A character followed by `marks` (its combining marks, as a cell keeps
// them): true when it is shown as emoji. U+FE0F or a skin tone right after
// it asks for emoji, U+FE0E for text; without either the character's own
// default holds.
bool drawnAsEmoji(char32_t cp, std::u32string_view marks);

}  // namespace ostrel
