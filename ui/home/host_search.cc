/*
 * Filters hosts by a lower-cased substring and sorts them into sections. groupHosts() tests each
 * host with hostMatches(), which searches the text from hostSearchText(); the query must have gone
 * through normalizeQuery() first, because it is compared as it stands.
 */
#include "ui/home/host_search.h"

#include <glib.h>

#include <map>

#include "core/text/utf16.h"

namespace ostrel {

namespace {

// Unicode lower case, as the user's text may hold any script.
std::string lower(std::string_view text) {
  gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = down ? down : "";
  g_free(down);
  return out;
}

}  // namespace

std::string hostSearchText(const Host& host) {
  return lower(host.title() + " " + host.endpoint.display() + " " + host.group + " " + host.environment);
}

std::string normalizeQuery(std::string_view text) {
  // Text that is not valid UTF-8 counts as empty and so matches every host. valid owns the bytes
  // that begin and end point into.
  const std::string valid =
      g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ? std::string(text) : std::string();
  const char* begin = valid.c_str();
  const char* end = begin + valid.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back by whole characters, not bytes; "  Web 1 " comes out as "web 1".
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
    end = last;
  }
  return lower(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

// The fields are searched as one text, so a query can span two: "prod eu" finds group Prod with
// environment EU.
bool hostMatches(const Host& host, const std::string& query) {
  return query.empty() || hostSearchText(host).find(query) != std::string::npos;
}

std::vector<HostSection> groupHosts(const std::vector<Host>& hosts, const std::string& query) {
  HostSection favorites;
  favorites.heading = kFavoritesHeading;
  favorites.favorites = true;
  // Ordered by UTF-16 code units, the plain character-code order (which
  // differs from UTF-8 byte order above U+FFFF); the empty group comes first.
  std::map<std::u16string, HostSection> groups;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const Host& host = hosts[i];
    if (!hostMatches(host, query)) continue;
    // A favourite is listed there only, not again in its group.
    if (host.favorite) {
      favorites.hosts.push_back(i);
      continue;
    }
    // Keyed by the exact value, so Web and web are separate sections.
    auto [at, made] = groups.try_emplace(toUtf16(host.group));
    if (made) {
      at->second.heading = host.group.empty() ? kUngroupedHeading : host.group;
      at->second.group = host.group;
    }
    at->second.hosts.push_back(i);
  }
  std::vector<HostSection> out;
  if (!favorites.hosts.empty()) out.push_back(std::move(favorites));
  for (auto& [name, section] : groups) out.push_back(std::move(section));
  return out;
}

}  // namespace ostrel
