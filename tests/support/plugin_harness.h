// A loaded `FirebaseAuthenticationPlugin` on an in-process bridge with a fake core and client, for
// tests of what the page sees. Calls go through the bridge; answers are recorded and rendered as
// short texts ("reject: ...", "resolve {...}") so tables of cases stay readable.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/logger.h"
#include "platform/ui/window.h"
#include "tests/support/fake_core_app.h"

namespace testing_support {

// What the page received for one call.
struct Answer {
  int count = 0;
  std::optional<platform::CallAnswer> last;

  bool answered() const { return count > 0; }
  // "(unanswered)", "resolve", "resolve {json}", "reject: message", "reject [code]: message",
  // "unimplemented: message".
  std::string text() const;
  // The resolved data (an empty object when there is none).
  platform::JSObject data() const;
};

std::string describe(const platform::CallAnswer& answer);

class PluginHarness {
 public:
  struct Setup {
    platform::Json section = platform::Json::object();  // the plugin's configuration section
    bool serviceConfiguration = true;  // whether the service configuration file is there
    bool alreadyConfigured = false;    // a default application configured elsewhere
    bool clientAvailable = true;       // whether the default application has a client
    std::optional<service::Error> refusal;
    std::optional<service::User> restoredUser;  // the client's user before the plugin loads
    bool load = true;                           // whether the bridge loads the plugin
    bool viewController = true;  // whether the bridge has a view controller to present from
  };

  PluginHarness();
  explicit PluginHarness(Setup setup);
  ~PluginHarness();
  PluginHarness(const PluginHarness&) = delete;
  PluginHarness& operator=(const PluginHarness&) = delete;

  // Calls `method` with `options` and runs the ready work of the main queue.
  std::shared_ptr<Answer> call(const std::string& method,
                               platform::JSObject options = platform::JSObject::object());
  // Runs the ready work of the main queue (listener calls, posted completions).
  void drain();

  // Events of `eventName` the page received since `listen` (retained ones included).
  const std::vector<platform::JSObject>& listen(const std::string& eventName);
  const std::vector<platform::JSObject>& events(const std::string& eventName);

  FakeCoreApp& core() { return *core_; }
  FakeAuthClient& client() { return core_->client(); }
  plugin::FirebaseAuthenticationPlugin& plugin() { return *plugin_; }
  plugin::FirebaseAuthentication* implementation() { return plugin_->implementation(); }
  platform::Bridge& bridge() { return *bridge_; }
  platform::LogCapture& log() { return log_; }

 private:
  platform::LogCapture log_;
  platform::UIViewController viewController_;
  std::shared_ptr<FakeCoreApp> core_;
  std::unique_ptr<platform::Bridge> bridge_;
  std::shared_ptr<plugin::FirebaseAuthenticationPlugin> plugin_;
  bool loaded_ = false;
  int nextCallback_ = 1;
  std::map<std::string, std::vector<platform::JSObject>> events_;
};

// A signed-in user with every field filled.
service::User sampleUser(const std::string& uid = "uid-1");

// A setup that differs from the default only in the plugin's configuration section.
PluginHarness::Setup withSection(platform::Json section);

}  // namespace testing_support
