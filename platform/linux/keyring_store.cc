#include "platform/linux/keyring_store.h"

#include <libsecret/secret.h>

#include "platform/linux/gobject_ptr.h"

namespace ostrel {

namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.veldrane.ostrel.Entry",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes attributesFor(const std::string& name) {
  Attributes attributes(secret_attributes_build(schema(), "name", name.c_str(), nullptr));
  // libsecret refuses a name that is not UTF-8.
  if (!attributes) throw SecureStoreError("secret_attributes_build refused the entry's name");
  return attributes;
}

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

[[noreturn]] void fail(const char* what, GError* error) {
  GErrorPtr owned(error);
  throw SecureStoreError(std::string(what) + (owned ? std::string(": ") + owned->message : std::string()));
}

// A fresh connection per operation: a keyring daemon that was restarted (for
// example to unlock it) is found again without restarting the program.
Task<GRef<SecretService>> openService() {
  Task<GRef<GAsyncResult>> call = gioCall([](GAsyncReadyCallback cb, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, cb, data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  SecretService* service = secret_service_open_finish(result.get(), &error);
  if (!service) fail("The desktop keyring is unavailable", error);
  co_return adopt(service);
}

// Unlocks the collection through the Secret Service: the desktop shows its
// own unlock prompt, and the user may decline it.
Task<void> unlock(GRef<SecretService> service, GRef<SecretCollection> collection) {
  GList* objects = g_list_prepend(nullptr, collection.get());
  Task<GRef<GAsyncResult>> call = gioCall(
      [&](GAsyncReadyCallback cb, gpointer data) { secret_service_unlock(service.get(), objects, nullptr, cb, data); });
  g_list_free(objects);  // the call took the object paths
  auto result = co_await call;
  GError* error = nullptr;
  const gint unlocked = secret_service_unlock_finish(service.get(), result.get(), nullptr, &error);
  if (error) fail("The desktop keyring could not be unlocked", error);
  if (unlocked < 1) throw SecureStoreError("The desktop keyring is locked");
}

// A new account has no keyring yet: the service makes one for the default
// alias, and the desktop asks for its password.
Task<GRef<SecretCollection>> createDefaultCollection(GRef<SecretService> service) {
  Task<GRef<GAsyncResult>> call = gioCall([&service](GAsyncReadyCallback cb, gpointer data) {
    secret_collection_create(service.get(), "Default keyring", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE,
                             nullptr, cb, data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_create_finish(result.get(), &error);
  if (error) fail("The desktop keyring has no default collection", error);
  if (!collection) throw SecureStoreError("The desktop keyring has no default collection");
  co_return adopt(collection);
}

// The default collection, unlocked (libsecret would otherwise report a
// locked keyring as an empty one on reads). A missing or locked one is asked
// for through the desktop's own prompts; declined, the operation fails.
Task<GRef<SecretCollection>> openDefaultCollection(GRef<SecretService> service) {
  Task<GRef<GAsyncResult>> call = gioCall([&service](GAsyncReadyCallback cb, gpointer data) {
    secret_collection_for_alias(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, cb, data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  SecretCollection* found = secret_collection_for_alias_finish(result.get(), &error);
  if (error) fail("The desktop keyring is unavailable", error);
  GRef<SecretCollection> collection;
  if (found) {
    collection = adopt(found);
  } else {
    Task<GRef<SecretCollection>> creating = createDefaultCollection(service);
    collection = co_await creating;
  }
  if (secret_collection_get_locked(collection.get())) {
    Task<void> unlocking = unlock(service, collection);
    co_await unlocking;
  }
  co_return collection;
}

}  // namespace

Task<std::optional<Secret>> KeyringStore::read(std::string name) {
  Task<GRef<SecretService>> opening = openService();
  auto service = co_await opening;
  Task<GRef<SecretCollection>> collecting = openDefaultCollection(service);
  auto collection = co_await collecting;
  if (afterLockCheck_) afterLockCheck_();
  auto attributes = attributesFor(name);
  Task<GRef<GAsyncResult>> call = gioCall([&](GAsyncReadyCallback cb, gpointer data) {
    secret_collection_search(collection.get(), schema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, cb,
                             data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  GList* items = secret_collection_search_finish(collection.get(), result.get(), &error);
  if (error) fail("Reading from the desktop keyring failed", error);
  const std::unique_ptr<GList, ItemListFree> owned(items);
  if (!items) co_return std::nullopt;
  // An item whose secret did not load is there but unreadable, as when the
  // keyring locked after the check above: never an absent entry.
  const std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(SECRET_ITEM(items->data)));
  gsize length = 0;
  const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
  if (!bytes) throw SecureStoreError("The desktop keyring is locked");
  co_return Secret(bytes, length);
}

Task<void> KeyringStore::write(std::string name, Secret value) {
  Task<GRef<SecretService>> opening = openService();
  auto service = co_await opening;
  Task<GRef<SecretCollection>> collecting = openDefaultCollection(service);
  co_await collecting;
  if (afterLockCheck_) afterLockCheck_();
  auto attributes = attributesFor(name);
  std::unique_ptr<SecretValue, SecretValueUnref> secret(
      secret_value_new(value.view().data(), static_cast<gssize>(value.view().size()), "text/plain"));
  const std::string label = "Ostrel: " + name;
  Task<GRef<GAsyncResult>> call = gioCall([&](GAsyncReadyCallback cb, gpointer data) {
    secret_service_store(service.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                         secret.get(), nullptr, cb, data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  if (!secret_service_store_finish(service.get(), result.get(), &error)) {
    fail("Writing to the desktop keyring failed", error);
  }
}

Task<void> KeyringStore::remove(std::string name) {
  Task<GRef<SecretService>> opening = openService();
  auto service = co_await opening;
  Task<GRef<SecretCollection>> collecting = openDefaultCollection(service);
  co_await collecting;
  if (afterLockCheck_) afterLockCheck_();
  auto attributes = attributesFor(name);
  Task<GRef<GAsyncResult>> call = gioCall([&](GAsyncReadyCallback cb, gpointer data) {
    secret_service_clear(service.get(), schema(), attributes.get(), nullptr, cb, data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  // FALSE without an error only says there was no such entry: removed either way.
  secret_service_clear_finish(service.get(), result.get(), &error);
  if (error) fail("Removing from the desktop keyring failed", error);
}

}  // namespace ostrel
