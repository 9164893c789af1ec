// Documents: the one door to the user's local files through the file dialogs.
// It picks a file to upload, reads a private key file, and saves a download
// where the user chooses, replacing the destination in one rename.
//
// A save goes through a private scratch folder (".ostrel-save-" plus a random
// suffix) beside the destination, holding the copy as "download" until the
// rename; the folder is removed on every path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/ports/file_picker.h"
#include "core/secret.h"

namespace ostrel {

// A local file chosen by the user.
struct PickedDocument {
  std::filesystem::path file;  // full path as the picker returned it
  std::string name;            // its base name, the suggested remote name
  bool temporary = false;      // a private copy the program owns; never for the user's own files

  // Deletes the file if, and only if, it is temporary and still exists.
  // Call once when done with the document, on every path. Never throws.
  void release() const;
};

// Main thread. A Task it returns does not need the Documents to outlive it.
class Documents {
 public:
  explicit Documents(std::shared_ptr<FilePicker> picker);

  // The open dialog; nullopt when the user cancels.
  Task<std::optional<PickedDocument>> pick();

  // The open dialog, then the chosen file's text; nullopt when the user
  // cancels. Throws FormatError for a file that can't be read, is not a
  // regular file, is over 1 MiB ("Key exceeds 1 MiB.") or is not UTF-8.
  // The file is read on a worker thread.
  Task<std::optional<Secret>> importKey();

  // The save dialog with suggestedName filled in (the dialog confirms
  // replacing an existing file), then saveDesktopDownload on a worker thread.
  // False when the user cancels; a failed save throws and leaves the
  // destination as it was.
  Task<bool> exportFile(std::filesystem::path file, std::string suggestedName);

  // Puts a copy of source at destination in one rename, replacing whatever
  // is there (a symbolic link is replaced, not followed). Blocking; any
  // thread. Throws std::system_error naming the step that failed; the
  // destination is then untouched and no scratch folder remains.
  static void saveDesktopDownload(const std::filesystem::path& source, const std::filesystem::path& destination);

  // Largest key file importKey accepts.
  static constexpr std::size_t kMaxKeyBytes = 1048576;

 private:
  std::shared_ptr<FilePicker> picker_;
};

}  // namespace ostrel
