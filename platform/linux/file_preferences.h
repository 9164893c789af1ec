// The preferences store as one JSON object file of text values, in
// $XDG_CONFIG_HOME (default ~/.config)/com.veldrane.ostrel/preferences.json,
// mode 0600, in a folder of mode 0700. Values are served from memory. Every
// running copy of the program shares the file: a write takes the lock file
// ".preferences.json.lock" beside it, reads the file as stored now, changes
// its one value and replaces the whole file atomically, all on a worker and
// one write at a time in call order; a watch on the file brings the other
// copies' writes into memory.
#pragma once

#include <filesystem>

#include "core/ports/preferences_store.h"

namespace ostrel {

class FilePreferencesService : public PreferencesService {
 public:
  // The store file for the user's configuration folder.
  static std::filesystem::path defaultPath();

  explicit FilePreferencesService(std::filesystem::path path = defaultPath());
  // Reads the file on a worker, after tightening the folder and removing
  // what killed writers left in it; fails with PreferencesUnreadable when
  // the file cannot be read or is not a JSON object of texts.
  Task<std::shared_ptr<PreferencesStore>> instance() override;
  // The file's path.
  std::string location() const override;
  // Renames the file to "preferences.json.damaged-<local date and time>"
  // (with "-2", "-3"... when that name is taken) under the lock, and drops
  // the store handed out so far.
  Task<void> moveAside() override;

 private:
  std::filesystem::path path_;
  std::shared_ptr<PreferencesStore> store_;
};

}  // namespace ostrel
