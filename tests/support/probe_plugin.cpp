/*
 * The load count and the configuration section are stored before the onLoad callback runs, so the
 * callback already sees both; the single method, echo, resolves with the options it was given.
 */
#include "tests/support/probe_plugin.h"

namespace testing_support {

ProbePlugin::ProbePlugin(std::string jsName, std::function<void(ProbePlugin&)> onLoad)
    : jsName_(std::move(jsName)), onLoad_(std::move(onLoad)) {}

const std::vector<platform::PluginMethod>& ProbePlugin::pluginMethods() const {
  static const std::vector<platform::PluginMethod> methods = {{"echo"}};
  return methods;
}

void ProbePlugin::load() {
  ++loads_;
  sectionAtLoad_ = getConfig().section();
  if (onLoad_) onLoad_(*this);
}

bool ProbePlugin::invoke(const std::string& method, const platform::PluginCallPtr& call) {
  // False is returned without answering the call.
  if (method != "echo") return false;
  call->resolve(call->options());
  return true;
}

}  // namespace testing_support
