#include "platform/linux/file_preferences.h"

#include <gio/gio.h>

#include <ctime>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/async/worker.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/gobject_ptr.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, std::string>;

Values decode(const std::string& text) {
  const auto document = nlohmann::json::parse(text);
  if (!document.is_object()) throw std::runtime_error("preferences file is not a JSON object");
  Values values;
  for (const auto& [key, value] : document.items()) values.emplace(key, value.get<std::string>());
  return values;
}

std::string encode(const Values& values) { return nlohmann::json(values).dump(); }

// Whether the two differ in any key but `except`.
bool othersDiffer(Values a, Values b, const std::string& except) {
  a.erase(except);
  b.erase(except);
  return a != b;
}

fs::path lockPath(const fs::path& path) { return path.parent_path() / ("." + path.filename().string() + ".lock"); }

// Runs on a worker. The folder is made now so that the watch on the file
// sees the first write of another copy at once. The lock keeps a live
// writer's temporary file from being taken for a leftover. All of this is
// best effort; the read is not.
std::optional<std::string> openFile(const fs::path& path) {
  try {
    prepareFolder(path.parent_path());
    FileLock lock(lockPath(path));
    removeStaleTemporaries(path);
  } catch (const std::exception&) {
  }
  return readWholeFile(path);
}

// Runs on a worker.
void moveFileAside(const fs::path& path) {
  if (!fs::is_directory(path.parent_path())) return;
  FileLock lock(lockPath(path));
  if (!fs::exists(fs::symlink_status(path))) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32];
  if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local) == 0) {
    throw std::runtime_error("no local time");
  }
  const std::string base = path.string() + ".damaged-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    if (renameWithoutReplacing(path, n == 1 ? base : base + "-" + std::to_string(n))) return;
  }
  throw std::runtime_error("no free name beside " + path.string());
}

class FilePreferencesStore : public PreferencesStore, public std::enable_shared_from_this<FilePreferencesStore> {
 public:
  FilePreferencesStore(fs::path path, std::optional<std::string> text, Values values)
      : path_(std::move(path)), text_(std::move(text)), values_(std::move(values)) {}
  FilePreferencesStore(const FilePreferencesStore&) = delete;
  FilePreferencesStore& operator=(const FilePreferencesStore&) = delete;
  ~FilePreferencesStore() override {
    if (monitor_) {
      g_signal_handlers_disconnect_by_data(monitor_.get(), this);
      g_file_monitor_cancel(monitor_.get());
    }
  }

  // Without a watch the store still works; it only stops following the
  // other copies until the next start.
  void watch() {
    const auto file = adopt(g_file_new_for_path(path_.c_str()));
    monitor_ = adopt(g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    if (!monitor_) return;
    g_signal_connect_swapped(monitor_.get(), "changed",
                             G_CALLBACK(+[](FilePreferencesStore* self) { self->queueReload(); }), this);
  }

  std::optional<std::string> getString(const std::string& key) const override {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

  Task<std::optional<std::string>> update(std::string key, Change change) override {
    // Workers may finish in any order, so each write (and each reload) waits
    // for the one before it.
    Task<std::optional<std::string>> write = writeAfter(chain_, shared_from_this(), std::move(key), std::move(change));
    chain_ = settled(write);
    return write;
  }

  Subscription listen(std::function<void()> listener) override { return changes_.listen(std::move(listener)); }

  Task<std::shared_ptr<void>> lockAcrossCopies() override {
    Task<std::shared_ptr<FileLock>> locking = runInWorker([path = path_] {
      prepareFolder(path.parent_path());
      return std::make_shared<FileLock>(lockPath(path));
    });
    co_return co_await locking;
  }

 private:
  struct Written {
    std::string text;   // the whole file
    std::string value;  // the key's new value
  };

  static Task<std::optional<std::string>> writeAfter(Task<void> previous, std::shared_ptr<FilePreferencesStore> self,
                                                     std::string key, Change change) {
    co_await previous;
    try {
      Task<Written> writing = runInWorker([path = self->path_, own = self->values_, key, change = std::move(change)] {
        return write(path, own, key, change);
      });
      const Written written = co_await writing;
      Values stored = decode(written.text);
      // The write read the file as stored: values other copies wrote since
      // this one last looked arrive with it, and its listeners hear of them
      // as they would from a reload.
      const bool theirs = othersDiffer(self->values_, stored, key);
      self->values_ = std::move(stored);
      self->text_ = written.text;
      if (theirs) self->changes_.notify();
      co_return written.value;
    } catch (const std::exception&) {
      co_return std::nullopt;
    }
  }

  // Runs on a worker, under the lock from the read to the rename.
  static Written write(const fs::path& path, const Values& own, const std::string& key, const Change& change) {
    prepareFolder(path.parent_path());
    FileLock lock(lockPath(path));
    Values values = own;
    if (const auto stored = readWholeFile(path)) {
      // A file damaged since the start is replaced by what this copy holds.
      try {
        values = decode(*stored);
      } catch (const std::exception&) {
      }
    }
    const auto found = values.find(key);
    std::string value = change(found == values.end() ? std::nullopt : std::optional<std::string>(found->second));
    values[key] = value;
    std::string text = encode(values);
    replaceFile(path, text, 0600);
    return Written{std::move(text), std::move(value)};
  }

  // A rename produces several events; one reload waiting in the chain
  // covers them all.
  void queueReload() {
    if (reloadQueued_) return;
    reloadQueued_ = true;
    Task<void> reload = reloadAfter(chain_, shared_from_this());
    chain_ = settled(reload);
  }

  static Task<void> reloadAfter(Task<void> previous, std::shared_ptr<FilePreferencesStore> self) {
    co_await previous;
    self->reloadQueued_ = false;
    Task<std::optional<std::string>> reading = runInWorker([path = self->path_] { return readWholeFile(path); });
    const std::optional<std::string> text = co_await reading;
    // Gone or unreadable files are not followed: this copy keeps its values
    // and its next write puts a whole file back.
    if (!text || text == self->text_) co_return;
    self->values_ = decode(*text);
    self->text_ = text;
    self->changes_.notify();
  }

  fs::path path_;
  std::optional<std::string> text_;  // the file as last read or written here
  Values values_;
  Task<void> chain_ = readyTask();
  Notifier changes_;
  GRef<GFileMonitor> monitor_;
  bool reloadQueued_ = false;
};

}  // namespace

fs::path FilePreferencesService::defaultPath() {
  fs::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = fs::path(home) / ".config";
  } else {
    base = fs::temp_directory_path();
  }
  return base / "com.veldrane.ostrel" / "preferences.json";
}

FilePreferencesService::FilePreferencesService(fs::path path) : path_(std::move(path)) {}

Task<std::shared_ptr<PreferencesStore>> FilePreferencesService::instance() {
  if (store_) co_return store_;
  std::optional<std::string> text;
  Values values;
  try {
    Task<std::optional<std::string>> reading = runInWorker([path = path_] { return openFile(path); });
    text = co_await reading;
    if (text) values = decode(*text);
  } catch (const std::exception&) {
    throw PreferencesUnreadable(location());
  }
  // Two loads may race to here; the first one's store is the one kept.
  if (!store_) {
    auto store = std::make_shared<FilePreferencesStore>(path_, std::move(text), std::move(values));
    store->watch();
    store_ = std::move(store);
  }
  co_return store_;
}

std::string FilePreferencesService::location() const {
  std::unique_ptr<gchar, decltype(&g_free)> shown(g_filename_display_name(path_.c_str()), g_free);
  return shown ? shown.get() : path_.string();
}

Task<void> FilePreferencesService::moveAside() {
  store_.reset();
  Task<void> moving = runInWorker([path = path_] { moveFileAside(path); });
  co_await moving;
}

}  // namespace ostrel
