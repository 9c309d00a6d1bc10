/*
 * Builds real clients with fixed test settings, points them at a given host and turns their
 * callbacks into plain return values. The waiting helpers start an operation and run the main
 * queue on the calling thread until the completion has filled a local result, or report a missing
 * answer as an error. ListenerLog keeps the order of listener calls for later comparison.
 */
#include "tests/support/auth_harness.h"

#include <stdexcept>

namespace testing_support {

service::Options testOptions() {
  service::Options options;
  options.dictionary = {
      {"API_KEY", kTestApiKey}, {"GOOGLE_APP_ID", kTestAppId}, {"PROJECT_ID", "demo-authshell"}};
  return options;
}

service::ClientEnvironment testEnvironment(const std::filesystem::path& dataDirectory) {
  service::ClientEnvironment environment;
  environment.bundleIdentifier = "dev.authshell.tests";
  environment.shortVersion = "1.0";
  environment.processName = "tests";
  environment.preferredLocalizations = {"en"};
  environment.preferredLanguages = {"de-CH", "en"};
  environment.dataDirectory = dataDirectory;
  environment.deviceModel = "x86_64";
  environment.systemVersion = "6.1";
  return environment;
}

std::unique_ptr<service::Auth> makeClient(const std::filesystem::path& dataDirectory,
                                          const std::string& hostAndPort,
                                          service::ClientSettings settings) {
  auto client =
      service::Auth::create(testOptions(), testEnvironment(dataDirectory), std::move(settings));
  const auto colon = hostAndPort.rfind(':');
  const auto used =
      client->useEmulator(hostAndPort.substr(0, colon), std::stoi(hostAndPort.substr(colon + 1)));
  // A refusal throws, so a test cannot go on with a client that is not pointed at the given host.
  if (!used) throw std::runtime_error("useEmulator refused " + hostAndPort);
  return client;
}

service::Outcome<service::AuthDataResult> awaitSignIn(
    const std::function<void(service::Completion<service::AuthDataResult>)>& start) {
  return await<service::AuthDataResult>(start);
}

std::optional<service::Error> awaitError(
    const std::function<void(service::Completion<void>)>& start,
    std::chrono::milliseconds timeout) {
  // The outer optional says whether the completion arrived, the inner one whether it brought an
  // error. After a success the outer is set and the inner empty, which a single optional could not
  // tell from still waiting.
  std::optional<std::optional<service::Error>> result;
  start([&](service::Outcome<void> done) { result = done.errorIfAny(); });
  if (!platform::runMainQueueUntil([&] { return result.has_value(); }, timeout)) {
    return service::Error::other("the completion did not arrive");
  }
  return *result;
}

void ListenerLog::attach(service::AuthClient& client) {
  // Both listeners hold a pointer to this log and their handles are not kept, so the log must
  // outlive the calls the client makes to them.
  client.addStateDidChangeListener([this](const std::optional<service::User>& user) {
    states.push_back(user ? user->uid : "-");
  });
  client.addIdTokenDidChangeListener([this](const std::optional<service::User>& user) {
    tokens.push_back(user ? user->uid : "-");
  });
}

}  // namespace testing_support
