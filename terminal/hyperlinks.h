// The hyperlinks (OSC 8) that a terminal's cells point to, by id. A program
// may send any number of links; the table keeps a bounded number, dropping
// the oldest, and a cell whose link is gone simply has none. Addresses are
// only kept when they are plain printable ASCII of a bounded length, so what
// is shown for a link is the address itself, without hidden characters.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "terminal/line.h"

namespace ostrel::term {

class LinkTable {
 public:
  static constexpr size_t maxUriLength = 2048;
  static constexpr size_t maxLinks = 2048;

  struct Link {
    std::string uri;
    std::string id;  // the id= parameter; empty when none was given
  };

  // The link for a URI with its id= parameter: the kept one when both are
  // the same as one opened before with a non-empty id (cells the program
  // wrote apart that belong together), or when both are the same as the
  // latest link; otherwise a new one. 0 for an address that is empty, too
  // long or not printable ASCII.
  LinkId open(std::string_view uri, std::string_view id);
  // Null when the link was never made or has been dropped.
  const Link* find(LinkId link) const;
  size_t size() const { return links_.size(); }

 private:
  std::map<LinkId, Link> links_;                      // the oldest first
  std::map<std::string, LinkId, std::less<>> byKey_;  // id, '\n', uri: links with an id
  LinkId next_ = 1;
};

}  // namespace ostrel::term
