#include "core/storage/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace ostrel {

namespace {

// An absent or null value counts as missing; anything else must be an array.
const Json* listAt(const Json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || found->is_null()) return nullptr;
  if (!found->is_array()) throw FormatError(std::string("\"") + key + "\" is not a list");
  return &*found;
}

template <class Record>
std::vector<Record> readList(const Json& list) {
  std::vector<Record> records;
  records.reserve(list.size());
  for (const auto& element : list) {
    if (!element.is_object()) throw FormatError("a stored record is not an object");
    records.push_back(Record::fromJson(element));
  }
  return records;
}

template <class Record>
Json writeList(const std::vector<Record>& records) {
  Json list = Json::array();
  for (const auto& record : records) list.push_back(record.json());
  return list;
}

Task<void> writeAfter(Task<void> previous, std::shared_ptr<PreferencesStore> store, std::string text) {
  co_await previous;
  Task<bool> saving = store->setString(Workspace::kDocumentKey, std::move(text));
  if (!co_await saving) throw PreferencesSaveError();
}

}  // namespace

std::string isoUtcNow() {
  const auto now = std::chrono::system_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros % 1000000));
  return text;
}

Workspace::Workspace(std::shared_ptr<PreferencesStore> store, DeviceVault vault)
    : store_(std::move(store)), vault_(vault), trust_(vault) {}

Task<std::shared_ptr<Workspace>> Workspace::load(std::shared_ptr<PreferencesService> preferences,
                                                 std::shared_ptr<SecureStore> secureStore) {
  if (!preferences) throw std::runtime_error("No preferences store is registered");
  DeviceVault vault(std::move(secureStore));
  Task<std::shared_ptr<PreferencesStore>> opening = preferences->instance();
  auto store = co_await opening;
  auto workspace = std::make_shared<Workspace>(store, vault);
  if (const auto text = store->getString(kDocumentKey)) workspace->readDocument(*text);
  // Read with or without a document: a locked keyring fails the load here.
  Task<std::optional<Secret>> reading = vault.read(kBiometricLockEntry);
  const auto lock = co_await reading;
  workspace->biometricLock_ = lock && lock->view() == "on";
  co_return workspace;
}

void Workspace::readDocument(const std::string& text) {
  const Json document = Json::parse(text);
  if (!document.is_object()) throw FormatError("the stored workspace is not an object");
  if (const Json* list = listAt(document, "hosts")) hosts = readList<Host>(*list);
  if (const Json* list = listAt(document, "snippets")) snippets = readList<Snippet>(*list);
  if (const Json* list = listAt(document, "keys")) keys = readList<KeyInfo>(*list);
  const auto stored = document.find("settings");
  settings = Preferences::fromJson(stored == document.end() || stored->is_null() ? Json::object() : *stored);
}

std::string Workspace::document() const {
  Json document = Json::object();
  document["hosts"] = writeList(hosts);
  document["snippets"] = writeList(snippets);
  document["keys"] = writeList(keys);
  document["settings"] = settings.json();
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Task<void> Workspace::persist() {
  std::string text = document();
  changes_.notify();
  Task<void> write = writeAfter(writeChain_, store_, std::move(text));
  writeChain_ = settled(write);
  return write;
}

Task<void> Workspace::saveHost(Host host) {
  std::erase_if(hosts, [&host](const Host& saved) { return saved.id == host.id; });
  hosts.push_back(std::move(host));
  return persist();
}

bool Workspace::isSaved(const Host& host) const {
  return std::any_of(hosts.begin(), hosts.end(), [&host](const Host& saved) { return saved.id == host.id; });
}

void Workspace::log(Diagnostic diagnostic) {
  diagnostics_.push_front(isoUtcNow() + "  " + std::string(name(diagnostic)));
  if (diagnostics_.size() > kDiagnosticsLimit) diagnostics_.pop_back();
  changes_.notify();
}

}  // namespace ostrel
