// The preferences store as one JSON object file of text values, in
// $XDG_CONFIG_HOME (default ~/.config)/com.veldrane.ostrel/preferences.json,
// mode 0600. Values are served from memory; each change rewrites the whole
// file atomically on a worker, one write at a time in call order.
#pragma once

#include <filesystem>

#include "platform/preferences_store.h"

namespace ostrel {

class FilePreferencesService : public PreferencesService {
 public:
  // The store file for the user's configuration folder.
  static std::filesystem::path defaultPath();

  explicit FilePreferencesService(std::filesystem::path path = defaultPath());
  // Reads the file on a worker; fails when it cannot be read or is not a
  // JSON object of texts.
  Task<std::shared_ptr<PreferencesStore>> instance() override;

 private:
  std::filesystem::path path_;
  std::shared_ptr<PreferencesStore> store_;
};

}  // namespace ostrel
