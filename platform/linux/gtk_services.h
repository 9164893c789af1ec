// The desktop services that need GTK or GIO: file dialogs through the
// native file chooser (portals where the desktop has them), the browser
// through the default URI handler, and the temporary folder.
#pragma once

#include "core/ports/file_picker.h"
#include "core/ports/temp_dirs.h"
#include "core/ports/url_opener.h"

namespace ostrel {

class GtkFilePicker : public FilePicker {
 public:
  Task<std::optional<std::filesystem::path>> openFile(std::string title) override;
  Task<std::optional<std::filesystem::path>> saveLocation(std::string title, std::string suggestedName) override;
};

class GioUrlOpener : public UrlOpener {
 public:
  Task<bool> open(std::string url) override;
};

class SystemTempDirs : public TempDirs {
 public:
  std::filesystem::path temporaryDirectory() const override;
};

}  // namespace ostrel
