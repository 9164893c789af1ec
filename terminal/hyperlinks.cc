/*
 * Hands out ids for hyperlinks and finds them again, with an id-ordered map holding the links and
 * a second map leading from an explicit id and URI to the same link.
 */
#include "terminal/hyperlinks.h"

namespace ostrel::term {
namespace {

std::string keyOf(std::string_view uri, std::string_view id) {
  // open() admits no control characters in a URI, so the last '\n' marks where the id ends, even
  // if the id holds one itself.
  std::string key(id);
  key += '\n';
  key += uri;
  return key;
}

}  // namespace

LinkId LinkTable::open(std::string_view uri, std::string_view id) {
  if (uri.empty() || uri.size() > maxUriLength || id.size() > maxUriLength) return 0;
  for (char c : uri) {
    if (uint8_t(c) < 0x21 || uint8_t(c) > 0x7E) return 0;
  }
  if (!id.empty()) {
    if (auto found = byKey_.find(keyOf(uri, id)); found != byKey_.end()) return found->second;
  } else if (!links_.empty()) {
    const auto& [latest, link] = *links_.rbegin();
    if (link.id.empty() && link.uri == uri) return latest;
  }
  if (next_ == 0) return 0;  // ids are never reused, and all of them are spent
  const LinkId made = next_++;
  links_.emplace(made, Link{std::string(uri), std::string(id)});
  if (!id.empty()) byKey_.emplace(keyOf(uri, id), made);
  if (links_.size() > maxLinks) {
    const auto oldest = links_.begin();
    // The key must go with its link, or a later open() would return the id of a dropped link.
    if (!oldest->second.id.empty()) byKey_.erase(keyOf(oldest->second.uri, oldest->second.id));
    links_.erase(oldest);
  }
  return made;
}

const LinkTable::Link* LinkTable::find(LinkId link) const {
  const auto found = links_.find(link);
  return found == links_.end() ? nullptr : &found->second;
}

}  // namespace ostrel::term
