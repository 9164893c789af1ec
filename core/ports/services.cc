/*
 * Fills a registry's Services, one slot per service type, on behalf of named plug-ins.
 * PluginRegistry::registrarFor records the name and hands out a PluginRegistrar that refers back
 * to the registry. The type of the pointer given to provide selects the slot, and set moves the
 * service into it.
 */
#include "core/ports/services.h"

#include <stdexcept>

namespace ostrel {

PluginRegistrar::PluginRegistrar(PluginRegistry& registry, std::string pluginName)
    : registry_(registry), pluginName_(std::move(pluginName)) {}

template <class T>
void PluginRegistrar::set(std::shared_ptr<T>& slot, std::shared_ptr<T> service) {
  // The first provider keeps the slot, and the message names the plug-in that came second. A null
  // service leaves its slot free.
  if (slot) throw std::logic_error("service already provided, by plug-in " + pluginName_);
  slot = std::move(service);
}

void PluginRegistrar::provide(std::shared_ptr<FilePicker> s) { set(registry_.services_.filePicker, std::move(s)); }
void PluginRegistrar::provide(std::shared_ptr<SecureStore> s) { set(registry_.services_.secureStore, std::move(s)); }
void PluginRegistrar::provide(std::shared_ptr<UrlOpener> s) { set(registry_.services_.urlOpener, std::move(s)); }
void PluginRegistrar::provide(std::shared_ptr<TempDirs> s) { set(registry_.services_.tempDirs, std::move(s)); }
void PluginRegistrar::provide(std::shared_ptr<SshTransport> s) { set(registry_.services_.ssh, std::move(s)); }
void PluginRegistrar::provide(std::shared_ptr<LocalAuth> s) { set(registry_.services_.localAuth, std::move(s)); }
void PluginRegistrar::provide(std::shared_ptr<PreferencesService> s) {
  set(registry_.services_.preferences, std::move(s));
}

std::unique_ptr<PluginRegistrar> PluginRegistry::registrarFor(std::string pluginName) {
  // Copied, since the next line moves the name away.
  registered_.push_back(pluginName);
  return std::make_unique<PluginRegistrar>(*this, std::move(pluginName));
}

}  // namespace ostrel
