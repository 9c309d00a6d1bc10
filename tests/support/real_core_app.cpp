/*
 * Loads the plugin over a client built by makeClient and lets a test call it as a page would. Each
 * call gets a fresh callback id and a slot in a shared list, and the main queue runs until the
 * slots are filled or the time is up. Events gather in events_ once listen has been called for
 * their name.
 */
#include "tests/support/real_core_app.h"

#include <algorithm>

#include "platform/main_queue.h"
#include "tests/support/auth_harness.h"

namespace testing_support {

std::optional<service::Options> RealCoreApp::defaultOptions() {
  service::Options options;
  options.dictionary["CLIENT_ID"] = "demo-client.apps.example";
  return options;
}

RealPlugin::RealPlugin(const std::filesystem::path& dataFolder, const std::string& hostAndPort,
                       service::ClientSettings settings, platform::Json section)
    : core_(
          std::make_shared<RealCoreApp>(makeClient(dataFolder, hostAndPort, std::move(settings)))),
      bridge_(platform::Json{{"plugins", {{"FirebaseAuthentication", std::move(section)}}}}) {
  // The bridge gets a plain pointer; viewController_ is declared before bridge_ and so is
  // destroyed after it.
  bridge_.setViewController(&viewController_);
  bridge_.registerPlugin(std::make_shared<plugin::FirebaseAuthenticationPlugin>(core_));
}

platform::CallAnswer RealPlugin::call(const std::string& method, platform::JSObject options) {
  // callTogether returns one entry per call even on a timeout, so front() has something to return.
  return callTogether({{method, std::move(options)}}).front();
}

std::vector<platform::CallAnswer> RealPlugin::callTogether(
    const std::vector<std::pair<std::string, platform::JSObject>>& calls) {
  // The callbacks share ownership of the slots, so an answer that comes after the timeout still
  // has somewhere to go, though it is no longer returned.
  auto answers = std::make_shared<std::vector<std::optional<platform::CallAnswer>>>(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    bridge_.call(plugin::FirebaseAuthenticationPlugin::jsNameValue, calls[i].first,
                 std::to_string(nextCallback_++), calls[i].second,
                 [answers, i](const platform::CallAnswer& a) {
                   // A repeated answer keeps the first and marks it: the message "x" becomes "x
                   // (answered twice)".
                   if ((*answers)[i])
                     (*answers)[i]->message += " (answered twice)";
                   else
                     (*answers)[i] = a;
                 });
  }
  platform::runMainQueueUntil(
      [&] {
        // An empty list of calls satisfies this at once and gives an empty result.
        return std::all_of(answers->begin(), answers->end(),
                           [](const auto& answer) { return answer.has_value(); });
      },
      std::chrono::seconds(20));
  std::vector<platform::CallAnswer> result;
  for (const auto& answer : *answers) {
    // A slot still empty after the wait becomes a reject with "(no answer)", which keeps the
    // results lined up with the calls.
    platform::CallAnswer missing;
    missing.kind = platform::CallAnswer::Kind::kReject;
    missing.message = "(no answer)";
    result.push_back(answer.value_or(missing));
  }
  return result;
}

std::size_t RealPlugin::retained(const std::string& eventName) const {
  return bridge_.retainedCount(plugin::FirebaseAuthenticationPlugin::jsNameValue, eventName);
}

void RealPlugin::listen(const std::string& eventName) {
  bridge_.addListener(
      plugin::FirebaseAuthenticationPlugin::jsNameValue, eventName,
      [this, eventName](const platform::JSObject& data) { events_[eventName].push_back(data); });
}

}  // namespace testing_support
