// Sends framed requests through the real transport (the client's runtime: work queue, fetcher,
// backend) to a recording fake service on loopback, for wire tests.
#pragma once

#include <chrono>
#include <memory>

#include "service/client/client_runtime.h"
#include "tests/support/fake_service.h"

namespace testing_support {

struct BackendHarness {
  explicit BackendHarness(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          service::Backend::Components components = {});

  // Settings that point at the fake service in emulator form.
  service::FrameSettings settings;
  FakeService fake;
  service::ClientRuntime runtime;

  // Sends and waits (up to 10 s) for the completion on the work queue.
  service::Outcome<service::Json> send(service::ServiceRequest request,
                                       service::ReplyChecks checks = {});
};

}  // namespace testing_support
