#include "tests/support/real_core_app.h"

#include "platform/main_queue.h"
#include "tests/support/auth_harness.h"

namespace testing_support {

RealPlugin::RealPlugin(const std::filesystem::path& dataFolder, const std::string& hostAndPort,
                       service::ClientSettings settings)
    : core_(
          std::make_shared<RealCoreApp>(makeClient(dataFolder, hostAndPort, std::move(settings)))) {
  bridge_.registerPlugin(std::make_shared<plugin::FirebaseAuthenticationPlugin>(core_));
}

platform::CallAnswer RealPlugin::call(const std::string& method, platform::JSObject options) {
  auto answer = std::make_shared<std::optional<platform::CallAnswer>>();
  bridge_.call(plugin::FirebaseAuthenticationPlugin::jsNameValue, method,
               std::to_string(nextCallback_++), std::move(options),
               [answer](const platform::CallAnswer& a) { *answer = a; });
  if (!platform::runMainQueueUntil([&] { return answer->has_value(); }, std::chrono::seconds(20))) {
    platform::CallAnswer missing;
    missing.kind = platform::CallAnswer::Kind::kReject;
    missing.message = "(no answer)";
    return missing;
  }
  return **answer;
}

void RealPlugin::listen(const std::string& eventName) {
  bridge_.addListener(
      plugin::FirebaseAuthenticationPlugin::jsNameValue, eventName,
      [this, eventName](const platform::JSObject& data) { events_[eventName].push_back(data); });
}

}  // namespace testing_support
