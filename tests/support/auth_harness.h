// Helpers for tests of the real client: test options and environment, a client pointed at a given
// host (the fake service or the local emulator) with its data in a scratch folder, waiting for a
// completion on the main queue, and a record of the listener calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_queue.h"
#include "service/client/auth.h"
#include "tests/support/scratch_folder.h"

namespace testing_support {

inline constexpr const char* kTestApiKey = "test-api-key";
inline constexpr const char* kTestAppId = "1:1234567890:ios:abcdef0123";

service::Options testOptions();
service::ClientEnvironment testEnvironment(const std::filesystem::path& dataDirectory);

// A client in emulator form pointed at "host:port".
std::unique_ptr<service::Auth> makeClient(const std::filesystem::path& dataDirectory,
                                          const std::string& hostAndPort,
                                          service::ClientSettings settings = {});

// Starts an operation and runs the main queue until its completion arrives (up to 20 s).
template <typename T>
service::Outcome<T> await(const std::function<void(service::Completion<T>)>& start) {
  std::optional<service::Outcome<T>> result;
  start([&](service::Outcome<T> outcome) { result = std::move(outcome); });
  if (!platform::runMainQueueUntil([&] { return result.has_value(); }, std::chrono::seconds(20))) {
    return service::Outcome<T>::failure(service::Error::other("the completion did not arrive"));
  }
  return std::move(*result);
}

service::Outcome<service::AuthDataResult> awaitSignIn(
    const std::function<void(service::Completion<service::AuthDataResult>)>& start);

// Starts an operation that answers with success or an error and runs the main queue until the
// answer arrives: its error, if any. An answer missing after `timeout` comes back as an error.
std::optional<service::Error> awaitError(
    const std::function<void(service::Completion<void>)>& start,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Records the uid (or "-" for no user) of every listener call, in order.
struct ListenerLog {
  std::vector<std::string> states;
  std::vector<std::string> tokens;

  void attach(service::AuthClient& client);
};

}  // namespace testing_support
