// Replacing a file so that readers (and a crash at any point) see either the
// old content or the new one, never a part of either.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Writes content to a temporary file in path's folder with the given mode,
// flushes it to disk, renames it over path and flushes the folder. Creates a
// missing folder with mode 0700. Throws std::system_error; on failure path is
// untouched and the temporary file removed.
void replaceFile(const std::filesystem::path& path, std::string_view content, mode_t mode);

// The whole file, or nullopt when it does not exist. Throws std::system_error
// for any other failure.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace ostrel
