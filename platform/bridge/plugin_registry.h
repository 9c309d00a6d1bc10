// The plugin classes the app ships, by class name. The app registers them before the application
// starts; each bridge view controller creates one instance of every class and registers it with
// its bridge.
#pragma once

#include "platform/bridge/plugin.h"
#include "platform/ui/class_registry.h"

namespace platform {

using PluginRegistry = ClassRegistry<Plugin>;

}  // namespace platform
