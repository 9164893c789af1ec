/*
 * Hands the Linux implementations of the program's ports to the plug-in registry. The three native
 * plug-in functions use a registrar their caller supplies and let exceptions through. The logic's
 * services each go through tryRegister, which obtains a registrar under the given name.
 */
#include "platform/linux/plugins.h"

#include <cstdio>
#include <exception>

#include "platform/linux/file_preferences.h"
#include "platform/linux/gtk_services.h"
#include "platform/linux/keyring_store.h"
#include "platform/linux/ssh/libssh_transport.h"

namespace ostrel {

void registerFilePickerPlugin(PluginRegistrar& registrar) { registrar.provide(std::make_shared<GtkFilePicker>()); }
void registerSecureStorePlugin(PluginRegistrar& registrar) { registrar.provide(std::make_shared<KeyringStore>()); }
void registerUrlOpenerPlugin(PluginRegistrar& registrar) { registrar.provide(std::make_shared<GioUrlOpener>()); }

namespace {

// The service is built inside registerFn, so a throwing constructor is caught here too and the
// services after it are still registered. Only exceptions derived from std::exception are held
// back.
template <class Register>
void tryRegister(PluginRegistry& registry, const char* name, Register registerFn) {
  try {
    auto registrar = registry.registrarFor(name);
    registerFn(*registrar);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Could not register %s: %s\n", name, error.what());
  }
}

}  // namespace

void registerLogicPlatformServices(PluginRegistry& registry) {
  tryRegister(registry, "OstrelTempDirs", [](PluginRegistrar& r) { r.provide(std::make_shared<SystemTempDirs>()); });
  tryRegister(registry, "OstrelPreferences",
              [](PluginRegistrar& r) { r.provide(std::make_shared<FilePreferencesService>()); });
  tryRegister(registry, "OstrelSsh", [](PluginRegistrar& r) { r.provide(std::make_shared<LibsshTransport>()); });
  tryRegister(registry, "OstrelLocalAuth", [](PluginRegistrar& r) { r.provide(platformLocalAuth()); });
}

}  // namespace ostrel
