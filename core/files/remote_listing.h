// What the files page shows of a remote directory, as plain rules: the kind
// of an entry, the size text, the order of a listing, and whether the page
// may still act on its tab's connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/models/enums.h"
#include "core/sftp/sftp_packets.h"

namespace ostrel {

enum class EntryKind { folder, link, file };

// From the file-type bits of the permissions; anything but a directory or a
// symbolic link, missing permissions included, is a file.
EntryKind entryKind(const SftpAttributes& attrs);

// "512 B", "1.5 KB", "5120.0 MB": one decimal above a KiB, no unit past MB.
std::string fileSize(uint64_t bytes);

// A directory's names without "." and "..", folders first, each group in
// the order of the lower-cased names (by UTF-16 code units); names equal but
// for case keep the server's order.
std::vector<SftpName> listedEntries(std::vector<SftpName> names);

// The page works only on the connection it was opened on: the tab is online
// and has not reconnected since (its revision is the one captured).
inline bool filesOnline(SessionStatus status, int tabRevision, int capturedRevision) {
  return status == SessionStatus::online && tabRevision == capturedRevision;
}

}  // namespace ostrel
