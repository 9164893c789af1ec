#include "platform/linux/file_preferences.h"

#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/async/worker.h"
#include "platform/linux/atomic_file.h"

namespace ostrel {

namespace {

using Values = std::map<std::string, std::string>;

Values decode(const std::string& text) {
  const auto document = nlohmann::json::parse(text);
  if (!document.is_object()) throw std::runtime_error("preferences file is not a JSON object");
  Values values;
  for (const auto& [key, value] : document.items()) values.emplace(key, value.get<std::string>());
  return values;
}

class FilePreferencesStore : public PreferencesStore {
 public:
  FilePreferencesStore(std::filesystem::path path, Values values) : path_(std::move(path)), values_(std::move(values)) {}

  std::optional<std::string> getString(const std::string& key) const override {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

  Task<bool> setString(std::string key, std::string value) override {
    values_[std::move(key)] = std::move(value);
    const std::string text = nlohmann::json(values_).dump();
    // Workers may finish in any order, so each write waits for the one
    // before it: the file always ends with the last value set.
    Task<bool> write = writeAfter(lastWrite_, path_, text);
    lastWrite_ = settled(write);
    return write;
  }

 private:
  static Task<bool> writeAfter(Task<void> previous, std::filesystem::path path, std::string text) {
    co_await previous;
    try {
      Task<void> writing = runInWorker([path = std::move(path), text = std::move(text)] { replaceFile(path, text, 0600); });
      co_await writing;
      co_return true;
    } catch (const std::exception&) {
      co_return false;
    }
  }

  std::filesystem::path path_;
  Values values_;
  Task<void> lastWrite_ = readyTask();
};

}  // namespace

std::filesystem::path FilePreferencesService::defaultPath() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "com.veldrane.ostrel" / "preferences.json";
}

FilePreferencesService::FilePreferencesService(std::filesystem::path path) : path_(std::move(path)) {}

Task<std::shared_ptr<PreferencesStore>> FilePreferencesService::instance() {
  if (store_) co_return store_;
  Task<std::optional<std::string>> reading = runInWorker([path = path_] { return readWholeFile(path); });
  const auto text = co_await reading;
  Values values = text ? decode(*text) : Values{};
  // Two loads may race to here; the first one's store is the one kept.
  if (!store_) store_ = std::make_shared<FilePreferencesStore>(path_, std::move(values));
  co_return store_;
}

}  // namespace ostrel
