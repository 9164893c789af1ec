#include "core/documents/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/async/worker.h"
#include "core/files/unique_fd.h"
#include "core/models/format_error.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Neither dialog sets a title of its own making: these are the desktop's usual ones.
constexpr const char* kOpenTitle = "Open File";
constexpr const char* kSaveTitle = "Save File";

[[noreturn]] void fail(const char* step) { throwErrno(step); }

// Well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF). NUL is a character like any other.
bool isUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

Secret readKeyFile(const fs::path& path) {
  // The text is a key: it is read into a buffer that is wiped when it goes.
  Secret text;
  text.resize(Documents::kMaxKeyBytes + 1);
  std::size_t size = 0;
  try {
    UniqueFd fd = openRegularFile(path);
    size = readUpTo(fd.get(), text.data(), text.size(), "read the file");
  } catch (const std::system_error&) {
    throw FormatError("The key file could not be read.");
  }
  if (size > Documents::kMaxKeyBytes) throw FormatError("Key exceeds 1 MiB.");
  text.resize(size);
  if (!isUtf8(text.view())) throw FormatError("The key file is not UTF-8 text.");
  return text;
}

// The scratch folder beside the destination, removed with what it holds
// when it goes, whatever happened.
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& parent) {
    std::string pattern = (parent / ".ostrel-save-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the folder 0700, so nobody else sees the copy in it.
    if (::mkdtemp(name.data()) == nullptr) fail("create the scratch folder");
    path_ = fs::path(name.data());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void copyInto(const fs::path& source, const fs::path& copy) {
  UniqueFd in = openRegularFile(source);
  UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) fail("create the copy");
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t n = readUpTo(in.get(), buffer.data(), buffer.size(), "read the file");
    if (n == 0) break;
    writeAll(out.get(), std::string_view(buffer.data(), n), "write the copy");
  }
  // On disk before the rename, so a crash leaves the old file or the whole new one.
  if (::fsync(out.get()) != 0) fail("flush the copy");
  out.close("write the copy");
}

// Makes the rename itself durable. By now the new file is in place, so a
// folder that can't be flushed does not turn the save into a failure.
void syncFolder(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));
}

}  // namespace

void PickedDocument::release() const {
  if (!temporary) return;
  std::error_code ignored;
  fs::remove(file, ignored);
}

Documents::Documents(std::shared_ptr<FilePicker> picker) : picker_(std::move(picker)) {}

Task<std::optional<PickedDocument>> Documents::pick() {
  Task<std::optional<fs::path>> choosing = picker_->openFile(kOpenTitle);
  std::optional<fs::path> chosen = co_await choosing;
  if (!chosen) co_return std::nullopt;
  co_return PickedDocument{*chosen, chosen->filename().string(), false};
}

Task<std::optional<Secret>> Documents::importKey() {
  Task<std::optional<fs::path>> choosing = picker_->openFile(kOpenTitle);
  std::optional<fs::path> chosen = co_await choosing;
  if (!chosen) co_return std::nullopt;
  Task<Secret> reading = runInWorker([path = *chosen] { return readKeyFile(path); });
  co_return co_await reading;
}

Task<bool> Documents::exportFile(fs::path file, std::string suggestedName) {
  Task<std::optional<fs::path>> choosing = picker_->saveLocation(kSaveTitle, std::move(suggestedName));
  std::optional<fs::path> destination = co_await choosing;
  if (!destination) co_return false;
  Task<void> saving = runInWorker([file = std::move(file), to = *destination] { saveDesktopDownload(file, to); });
  co_await saving;
  co_return true;
}

void Documents::saveDesktopDownload(const fs::path& source, const fs::path& destination) {
  const fs::path target = fs::absolute(destination);
  const fs::path parent = target.parent_path();
  ScratchDir scratch(parent);
  const fs::path copy = scratch.path() / "download";
  copyInto(source, copy);
  if (::rename(copy.c_str(), target.c_str()) != 0) fail("replace the destination");
  syncFolder(parent);
}

}  // namespace ostrel
