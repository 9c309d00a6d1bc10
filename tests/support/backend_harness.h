// Sends framed requests through the real transport (fetch thread, work queue, backend) to a
// recording fake service on loopback, for wire tests.
#pragma once

#include <chrono>
#include <memory>

#include "service/backend.h"
#include "tests/support/fake_service.h"

namespace testing_support {

struct BackendHarness {
  explicit BackendHarness(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          service::Backend::Components components = {});

  // Settings that point at the fake service in emulator form.
  service::FrameSettings settings;
  FakeService fake;
  service::WorkQueue queue;
  service::HttpFetcher fetcher;
  service::Backend backend;

  // Sends and waits (up to 10 s) for the completion on the work queue.
  service::Outcome<service::Json> send(service::ServiceRequest request,
                                       service::ReplyChecks checks = {});
};

}  // namespace testing_support
