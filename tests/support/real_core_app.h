// A core app holding the real client (`service::Auth`) pointed at a given host in emulator form,
// and the real plugin loaded on an in-process bridge over it: the page's road to the service
// without the page transport.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/bridge/bridge.h"
#include "platform/ui/window.h"
#include "service/app/core_app.h"
#include "service/client/auth.h"

namespace testing_support {

class RealCoreApp : public service::CoreApp {
 public:
  explicit RealCoreApp(std::unique_ptr<service::Auth> client) : client_(std::move(client)) {}

  bool hasDefaultApp() const override { return true; }
  // The options hold the client ID the Google flow configures its library with.
  std::optional<service::Options> defaultOptions() override;
  service::Outcome<void> configure(const service::Options&) override {
    return service::Outcome<void>::success();
  }
  service::AuthClient* auth() override { return client_.get(); }
  service::Auth& client() { return *client_; }

 private:
  std::unique_ptr<service::Auth> client_;
};

// The plugin over the real client, with the page's answers and events recorded.
class RealPlugin {
 public:
  // `section` is the plugin's configuration section; the bridge has a view controller to present
  // from.
  RealPlugin(const std::filesystem::path& dataFolder, const std::string& hostAndPort,
             service::ClientSettings settings = {},
             platform::Json section = platform::Json::object());

  // Calls `method` and runs the main queue until the call is answered (up to 20 s).
  platform::CallAnswer call(const std::string& method,
                            platform::JSObject options = platform::JSObject::object());
  // Sends the calls together and runs the main queue until every one is answered (up to 20 s);
  // the answers in the order of the calls.
  std::vector<platform::CallAnswer> callTogether(
      const std::vector<std::pair<std::string, platform::JSObject>>& calls);
  // Starts recording `eventName` (retained events arrive at once).
  void listen(const std::string& eventName);
  const std::vector<platform::JSObject>& events(const std::string& eventName) {
    return events_[eventName];
  }
  // How many `eventName` events wait for a listener.
  std::size_t retained(const std::string& eventName) const;
  service::Auth& client() { return core_->client(); }

 private:
  std::shared_ptr<RealCoreApp> core_;
  platform::UIViewController viewController_;
  platform::Bridge bridge_;
  int nextCallback_ = 1;
  std::map<std::string, std::vector<platform::JSObject>> events_;
};

}  // namespace testing_support
