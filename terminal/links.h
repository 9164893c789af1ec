// Addresses a user may open from the terminal: plain web addresses found in
// the text, and the rule for which addresses (found or sent as OSC 8 links)
// are handed to the desktop's opener at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terminal/anchor.h"
#include "terminal/buffer.h"

namespace ostrel::term {

// A web address in a buffer: its first cell, the cell after its last (a row
// further down when it runs across a soft wrap) and the address.
struct FoundUrl {
  Position start;
  Position end;
  std::string url;
};

// The http:// or https:// address written across the cell at `at`, looked
// for in the logical line (soft-wrapped rows together) holding it; nothing
// when the cell is not part of one. Trailing punctuation and an unbalanced
// closing bracket belong to the sentence, not to the address.
std::optional<FoundUrl> urlAt(const Buffer& buffer, Position at);

// Only http, https and mailto addresses, printable ASCII and at most
// LinkTable::maxUriLength long, are opened: file:// names a file of the
// remote host, and other schemes start local programs.
bool openableUrl(std::string_view url);

}  // namespace ostrel::term
