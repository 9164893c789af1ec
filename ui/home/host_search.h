// Finding saved servers on the home screen: the search text of a host, the
// normalised query, and the grouped listing (favourites first, then groups
// by plain code-unit order of their names) as plain data, so the rules are
// checked without widgets. Hosts are named by their index in the list given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/records.h"

namespace ostrel {

inline constexpr const char* kFavoritesHeading = "Favorites";
inline constexpr const char* kUngroupedHeading = "Ungrouped";
inline constexpr const char* kNoMatches = "No matches.";

// The title, endpoint display, group and environment, joined by single
// spaces and lower-cased.
std::string hostSearchText(const Host& host);
// The search field's text trimmed and lower-cased.
std::string normalizeQuery(std::string_view text);
bool hostMatches(const Host& host, const std::string& query);

struct HostSection {
  std::string heading;  // "Favorites", a group name, or "Ungrouped"
  std::string group;    // the group's own value (empty for Favorites)
  bool favorites = false;
  std::vector<std::size_t> hosts;  // in list order
};

// The sections for query (normalised); empty when nothing matches (the
// caller then shows "No matches." when there are hosts at all).
std::vector<HostSection> groupHosts(const std::vector<Host>& hosts, const std::string& query);

}  // namespace ostrel
