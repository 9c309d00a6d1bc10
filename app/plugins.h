// The native plugins this app ships. They are registered with the bridge's plugin registry before
// the application starts; every bridge view controller then creates and loads one of each.
#pragma once

#include <memory>

#include "platform/bridge/plugin_registry.h"
#include "service/app/core_app.h"

// Registers the app's plugin classes. `coreApp` is the default application at the authentication
// service, shared by every plugin that signs users in.
void registerPlugins(platform::PluginRegistry& registry,
                     const std::shared_ptr<service::CoreApp>& coreApp);
