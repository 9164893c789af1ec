// The platform services the logic calls, and the registry through which the
// launcher (native plug-ins) and the logic's entry provide them. The logic
// reaches file dialogs, the keyring and the browser only through these.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ports/file_picker.h"
#include "core/ports/local_auth.h"
#include "core/ports/preferences_store.h"
#include "core/ports/secure_store.h"
#include "core/ports/ssh_client.h"
#include "core/ports/temp_dirs.h"
#include "core/ports/url_opener.h"

namespace ostrel {

struct Services {
  std::shared_ptr<FilePicker> filePicker;
  std::shared_ptr<SecureStore> secureStore;
  std::shared_ptr<UrlOpener> urlOpener;
  std::shared_ptr<TempDirs> tempDirs;
  std::shared_ptr<PreferencesService> preferences;
  std::shared_ptr<SshTransport> ssh;
  std::shared_ptr<LocalAuth> localAuth;
};

class PluginRegistry;

// One plug-in's handle on the registry, valid while the registry lives.
// Providing a service that is already provided throws std::logic_error.
class PluginRegistrar {
 public:
  PluginRegistrar(PluginRegistry& registry, std::string pluginName);
  const std::string& pluginName() const { return pluginName_; }
  void provide(std::shared_ptr<FilePicker> service);
  void provide(std::shared_ptr<SecureStore> service);
  void provide(std::shared_ptr<UrlOpener> service);
  void provide(std::shared_ptr<TempDirs> service);
  void provide(std::shared_ptr<PreferencesService> service);
  void provide(std::shared_ptr<SshTransport> service);
  void provide(std::shared_ptr<LocalAuth> service);

 private:
  template <class T>
  void set(std::shared_ptr<T>& slot, std::shared_ptr<T> service);

  PluginRegistry& registry_;
  std::string pluginName_;
};

class PluginRegistry {
 public:
  PluginRegistry() = default;
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  std::unique_ptr<PluginRegistrar> registrarFor(std::string pluginName);
  const Services& services() const { return services_; }
  // Plug-in names in registration order.
  const std::vector<std::string>& registered() const { return registered_; }

 private:
  friend class PluginRegistrar;
  Services services_;
  std::vector<std::string> registered_;
};

}  // namespace ostrel
