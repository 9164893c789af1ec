// The command line shared by the fuzz drivers when they run without
// libFuzzer: file arguments replay those inputs (to reproduce a failure), a
// folder argument every file in it (a seed corpus); "--seed N" picks another
// seed for the random corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ostrel::test {

// Runs one file's bytes; false when it cannot be read.
inline bool replayFuzzFile(const std::filesystem::path& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> input;
  for (int c; (c = std::fgetc(f)) != EOF;) input.push_back(uint8_t(c));
  const bool read = !std::ferror(f);
  std::fclose(f);
  if (!read) return false;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

// The exit status once files were replayed (2: one could not be read, or a
// folder held none); nothing when the random corpus is to run, seed then set.
inline std::optional<int> replayFuzzArguments(int argc, char** argv, unsigned& seed) {
  if (argc == 3 && std::string_view(argv[1]) == "--seed") {
    seed = unsigned(std::strtoul(argv[2], nullptr, 10));
    return std::nullopt;
  }
  if (argc <= 1) return std::nullopt;
  for (int a = 1; a < argc; ++a) {
    const std::filesystem::path argument = argv[a];
    std::error_code error;
    if (!std::filesystem::is_directory(argument, error)) {
      if (!replayFuzzFile(argument)) return 2;
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (error || files.empty()) return 2;
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      if (!replayFuzzFile(file)) return 2;
    }
    std::printf("%zu seeds of %s passed\n", files.size(), argv[a]);
  }
  return 0;
}

}  // namespace ostrel::test
