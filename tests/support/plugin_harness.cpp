/*
 * Hosts the plugin on a bridge inside the test process and records what it sends back. The
 * constructor clears process-wide state, shapes the fake core from the Setup, and only then
 * creates the bridge and the plugin over it. Calls write into shared Answer objects and listeners
 * into events_; the main queue is drained after construction and after each call, so that work
 * already posted shows in those records.
 */
#include "tests/support/plugin_harness.h"

#include "platform/main_queue.h"
#include "platform/device/device_profile.h"
#include "platform/providers/apple_id_authorization.h"
#include "platform/providers/game_kit.h"
#include "platform/providers/google_sign_in.h"
#include "platform/sheets/system_sheets.h"
#include "platform/tracking/tracking_manager.h"

namespace testing_support {

using platform::CallAnswer;
using platform::JSObject;

std::string describe(const CallAnswer& answer) {
  switch (answer.kind) {
    case CallAnswer::Kind::kResolve:
      return answer.data ? "resolve " + answer.data->dump() : "resolve";
    case CallAnswer::Kind::kReject:
      return answer.code ? "reject [" + *answer.code + "]: " + answer.message
                         : "reject: " + answer.message;
    case CallAnswer::Kind::kUnimplemented:
      return "unimplemented: " + answer.message;
  }
  return "?";
}

std::string Answer::text() const { return last ? describe(*last) : "(unanswered)"; }

JSObject Answer::data() const { return last && last->data ? *last->data : JSObject::object(); }

PluginHarness::PluginHarness() : PluginHarness(Setup{}) {}

PluginHarness::PluginHarness(Setup setup) : core_(std::make_shared<FakeCoreApp>()) {
  // Work left over from before runs now, ahead of the resets, so it cannot disturb the fresh state
  // afterwards.
  platform::drainMainQueue();
  platform::ATTrackingManager::reset();
  platform::GoogleSignIn::sharedInstance().reset();
  // The device starts unscripted, with no sheet open and nobody signed in to its libraries.
  platform::DeviceProfile::setCurrent({});
  platform::SystemSheets::shared().reset();
  platform::GKLocalPlayer::local().reset();
  platform::AuthorizationController::forgetAuthorizations();

  core_->defaultAppConfigured = setup.alreadyConfigured;
  if (!setup.serviceConfiguration) core_->options.reset();
  core_->clientAvailable = setup.clientAvailable;
  core_->refusal = setup.refusal;
  core_->client().user = setup.restoredUser;

  // The nested braces build the object {"plugins": {"FirebaseAuthentication": section}}.
  bridge_ = std::make_unique<platform::Bridge>(
      platform::Json{{"plugins", {{"FirebaseAuthentication", setup.section}}}});
  if (setup.viewController) bridge_->setViewController(&viewController_);
  plugin_ = std::make_shared<plugin::FirebaseAuthenticationPlugin>(core_);
  if (setup.load) {
    bridge_->registerPlugin(plugin_);
    loaded_ = true;
  } else {
    // Here the plugin knows its bridge but is not registered with it, so loaded_ stays false and
    // call() goes to the plugin directly.
    plugin_->attach(bridge_.get());
  }
  drain();
}

PluginHarness::~PluginHarness() {
  // Members are destroyed after this body, so pending work still finds the bridge, the plugin and
  // the core alive.
  drain();
  platform::SystemSheets::shared().reset();
  platform::GKLocalPlayer::local().reset();
}

std::shared_ptr<Answer> PluginHarness::call(const std::string& method, JSObject options) {
  auto answer = std::make_shared<Answer>();
  // The sink shares ownership of the answer, so one that arrives after call() has returned is
  // still recorded. A second answer replaces the first in last, but a count of 2 gives it away.
  auto sink = [answer](const CallAnswer& received) {
    ++answer->count;
    answer->last = received;
  };
  const std::string callbackId = std::to_string(nextCallback_++);
  if (loaded_) {
    bridge_->call("FirebaseAuthentication", method, callbackId, std::move(options), sink);
  } else {
    // The result of invoke is not looked at; a call the plugin does not answer reads
    // "(unanswered)".
    plugin_->invoke(method, std::make_shared<platform::PluginCall>(callbackId, method,
                                                                   std::move(options), sink));
  }
  drain();
  return answer;
}

void PluginHarness::drain() { platform::drainMainQueue(); }

const std::vector<JSObject>& PluginHarness::listen(const std::string& eventName) {
  // The entry exists before the listener is added, so retained events have a place to go.
  // References into a std::map survive later insertions, so the returned list stays valid for the
  // harness's life and grows as events arrive.
  auto& received = events_[eventName];
  bridge_->addListener(
      "FirebaseAuthentication", eventName,
      [this, eventName](const JSObject& data) { events_[eventName].push_back(data); });
  return received;
}

const std::vector<JSObject>& PluginHarness::events(const std::string& eventName) {
  // A name nobody listened to gives an empty list, created on the spot.
  return events_[eventName];
}

service::User sampleUser(const std::string& uid) {
  service::User user;
  user.uid = uid;
  user.displayName = "Ada";
  user.email = "ada@example.com";
  user.emailVerified = true;
  user.phoneNumber = "+15550100";
  user.photoUrl = "https://example.com/ada.png";
  user.tenantId = "tenant-1";
  // A double holds this .5 exactly, so it is lost only where something rounds to whole numbers.
  user.metadata.creationTime = 1700000000000.5;
  user.metadata.lastSignInTime = 1700000100000.0;
  user.providerData.push_back(
      {"password", "ada@example.com", "Ada", "ada@example.com", std::nullopt, std::nullopt});
  return user;
}

PluginHarness::Setup withSection(platform::Json section) {
  PluginHarness::Setup setup;
  setup.section = std::move(section);
  return setup;
}

}  // namespace testing_support
