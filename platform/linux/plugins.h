// Registration of the Linux platform services. The launcher registers the
// native plug-ins (file picker, secure store, URL opener); the logic's entry
// registers the rest before it runs.
#pragma once

#include "core/ports/services.h"

namespace ostrel {

inline constexpr const char* kFilePickerPlugin = "OstrelFilePicker";
inline constexpr const char* kSecureStorePlugin = "OstrelSecureStore";
inline constexpr const char* kUrlOpenerPlugin = "OstrelUrlOpener";

void registerFilePickerPlugin(PluginRegistrar& registrar);
void registerSecureStorePlugin(PluginRegistrar& registrar);
void registerUrlOpenerPlugin(PluginRegistrar& registrar);

// The logic's own platform implementations: temporary folders, the
// preferences store, the SSH client and local authentication. A failure is
// printed and does not stop the start.
void registerLogicPlatformServices(PluginRegistry& registry);

}  // namespace ostrel
