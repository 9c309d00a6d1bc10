/*
 * Wires a client runtime to the fake service and turns its asynchronous send into a blocking call.
 * The settings are filled in the constructor body and read through a callback, and send waits on a
 * future that the completion fulfils.
 */
#include "tests/support/backend_harness.h"

#include <future>

namespace testing_support {

// The runtime gets a function that copies the settings when asked, not a copy made now, so the
// values set in the body below still reach it, as do later changes by a test.
BackendHarness::BackendHarness(std::chrono::milliseconds timeout,
                               service::Backend::Components components)
    : runtime([this] { return settings; }, std::move(components), timeout, nullptr) {
  settings.apiKey = "test-key";
  settings.appId = "1:123:ios:abc";
  settings.userAgent = "agent";
  settings.emulatorHostAndPort = fake.hostAndPort();
}

service::Outcome<service::Json> BackendHarness::send(service::ServiceRequest request,
                                                     service::ReplyChecks checks) {
  // Shared with the callback because the answer may come after the wait below has given up; a
  // promise on this stack frame would be gone by then.
  auto promise = std::make_shared<std::promise<service::Outcome<service::Json>>>();
  auto future = promise->get_future();
  runtime.backend().send(std::move(request), checks,
                         [promise](service::Outcome<service::Json> outcome) {
                           promise->set_value(std::move(outcome));
                         });
  // This blocks the calling thread without running any queue, so the completion has to come from
  // another thread.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return service::Outcome<service::Json>::failure(
        service::Error::other("the completion did not arrive"));
  }
  return future.get();
}

}  // namespace testing_support
