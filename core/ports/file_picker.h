// Local file dialogs. A cancelled dialog completes with nullopt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/async/task.h"

namespace ostrel {

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Lets the user choose one existing file.
  virtual Task<std::optional<std::filesystem::path>> openFile(std::string title) = 0;
  // Lets the user choose where to save a file named suggestedName.
  virtual Task<std::optional<std::filesystem::path>> saveLocation(std::string title, std::string suggestedName) = 0;
};

}  // namespace ostrel
