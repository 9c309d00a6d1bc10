// A small plugin for tests of the bridge's hosting: it records that it was loaded and the
// configuration section it saw then, and runs an optional callback at load.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/bridge/plugin.h"

namespace testing_support {

class ProbePlugin : public platform::Plugin {
 public:
  explicit ProbePlugin(std::string jsName, std::function<void(ProbePlugin&)> onLoad = nullptr);

  std::string identifier() const override { return jsName_ + "Plugin"; }
  std::string jsName() const override { return jsName_; }
  const std::vector<platform::PluginMethod>& pluginMethods() const override;
  void load() override;
  bool invoke(const std::string& method, const platform::PluginCallPtr& call) override;

  int loads() const { return loads_; }
  const platform::Json& sectionAtLoad() const { return sectionAtLoad_; }

 private:
  std::string jsName_;
  std::function<void(ProbePlugin&)> onLoad_;
  int loads_ = 0;
  platform::Json sectionAtLoad_;
};

}  // namespace testing_support
