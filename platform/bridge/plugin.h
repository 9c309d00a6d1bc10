// What a native plugin presents to the bridge: identity, method table, the load hook and one entry
// per method. The bridge attaches itself before `load`; from then on the plugin reaches its
// configuration section and the page's listeners through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/plugin_call.h"
#include "platform/bridge/plugin_config.h"
#include "platform/json.h"

namespace platform {

class Bridge;

struct PluginMethod {
  std::string name;
  std::string returnType = "promise";
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string identifier() const = 0;
  virtual std::string jsName() const = 0;
  virtual const std::vector<PluginMethod>& pluginMethods() const = 0;

  // Called once by the bridge after it has attached itself.
  virtual void load() {}

  // Runs the entry method named `method`. Returns false when the plugin has no such method.
  virtual bool invoke(const std::string& method, const PluginCallPtr& call) = 0;

  // Notifies the page's listeners of `eventName`. With `retainUntilConsumed`, an event that finds
  // no listener is kept by the bridge and delivered when the first listener for the name is added.
  void notifyListeners(const std::string& eventName, const JSObject& data,
                       bool retainUntilConsumed = false);

  // This plugin's configuration section (empty before the bridge attaches).
  PluginConfig getConfig() const;

  void attach(Bridge* bridge) { bridge_ = bridge; }
  Bridge* bridge() const { return bridge_; }

 private:
  Bridge* bridge_ = nullptr;
};

}  // namespace platform
