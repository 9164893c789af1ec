// What the fuzz targets share: the checks of their invariants, which end the
// run and keep the input, and the command line of the drivers when they run
// without libFuzzer: file arguments replay those inputs (to reproduce a
// failure), a folder argument every file in it (a seed corpus); "--seed N"
// picks another seed for the random corpus.
#pragma once

#include <algorithm>
#include <csignal>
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

namespace ostrel::fuzz {

namespace detail {
struct Running {
  const char* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
};
inline Running running;

inline void saveRunning(int) {
  if (FILE* f = std::fopen(running.file, "wb")) {
    std::fwrite(running.data, 1, running.size, f);
    std::fclose(f);
    std::fprintf(stderr, "input saved to %s\n", running.file);
  }
}
}  // namespace detail

// The input now being run (LLVMFuzzerTestOneInput says so first). Without
// libFuzzer, any abort from here on (a broken invariant, a failed assertion,
// the model's own checks) saves it as file in the working folder; libFuzzer
// saves the input itself.
inline void running([[maybe_unused]] const char* file, [[maybe_unused]] const uint8_t* data,
                    [[maybe_unused]] size_t size) {
#ifndef OSTREL_LIBFUZZER
  if (!detail::running.file) std::signal(SIGABRT, detail::saveRunning);
  detail::running = {file, data, size};
#endif
}

// Ends the run when ok is false, naming the invariant that broke.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace ostrel::fuzz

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
