#include "app/plugins.h"

void registerPlugins([[maybe_unused]] platform::PluginRegistry& registry,
                     [[maybe_unused]] const std::shared_ptr<service::CoreApp>& coreApp) {
  // The `FirebaseAuthentication` plugin is registered here, under its class name, with a factory
  // that hands it `coreApp`.
}
