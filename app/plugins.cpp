/*
 * Registers the authentication plugin through a factory that shares ownership of the core
 * application and makes a new plugin each time.
 */
#include "app/plugins.h"

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"

void registerPlugins(platform::PluginRegistry& registry,
                     const std::shared_ptr<service::CoreApp>& coreApp) {
  registry.add(plugin::FirebaseAuthenticationPlugin::identifierName, [coreApp] {
    return std::make_shared<plugin::FirebaseAuthenticationPlugin>(coreApp);
  });
}
