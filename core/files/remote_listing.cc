/*
 * Turns raw SFTP attributes and names into what the page displays. listedEntries drops the dot
 * entries, then uses entryKind and lowered to give each remaining name its group and sort key
 * before sorting. fileSize stands apart from the listing and keeps no state.
 */
#include "core/files/remote_listing.h"

#include <algorithm>
#include <cstdio>

#include <glib.h>

#include "core/text/utf16.h"

namespace ostrel {

EntryKind entryKind(const SftpAttributes& attrs) {
  if (attrs.isDirectory()) return EntryKind::folder;
  if (attrs.isSymlink()) return EntryKind::link;
  return EntryKind::file;
}

std::string fileSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  char text[48];
  if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    // The unit is picked before rounding, so 1048575 bytes still print as "1024.0 KB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

namespace {

// Full Unicode lower case where the name is valid UTF-8; otherwise only its
// ASCII letters, so a name in another encoding still sorts.
std::u16string lowered(const std::string& name) {
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    gchar* down = g_utf8_strdown(name.data(), static_cast<gssize>(name.size()));
    if (down) {
      std::u16string units = toUtf16(down);
      g_free(down);
      return units;
    }
  }
  // Reached when GLib can't fold the name; only A to Z change here.
  std::u16string units = toUtf16(name);
  for (char16_t& c : units) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return units;
}

}  // namespace

std::vector<SftpName> listedEntries(std::vector<SftpName> names) {
  std::erase_if(names, [](const SftpName& n) { return n.filename == "." || n.filename == ".."; });
  struct Keyed {
    bool folder;
    std::u16string key;
    SftpName name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  for (SftpName& n : names) {
    const bool folder = entryKind(n.attrs) == EntryKind::folder;
    // The key must be built before n is moved from below. Storing it spares the sort from lowering
    // names at every comparison.
    std::u16string key = lowered(n.filename);
    keyed.push_back({folder, std::move(key), std::move(n)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.folder != b.folder) return a.folder;
    // Digits compare as characters, not as numbers: "file10" comes before "file2".
    return a.key < b.key;
  });
  std::vector<SftpName> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.name));
  return out;
}

}  // namespace ostrel
