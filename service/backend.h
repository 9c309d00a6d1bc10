// Sends one framed request to the service and sorts the outcome into a reply object, a service
// error (mapped to a client error) or a transport error. Completions run on the client's work
// queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "service/components.h"
#include "service/http_fetcher.h"
#include "service/request_frame.h"
#include "service/work_queue.h"

namespace service {

// Checks made on a successful reply besides decoding it.
struct ReplyChecks {
  bool assertionErrorMessage = false;  // "verifyAssertion" asked for the provider credential
  bool secondFactor = false;           // a sign-in reply: 17078 when only "mfaInfo" came back
  bool phoneNumberInUse = false;       // "verifyPhoneNumber": 17025 on a temporary proof
};

// Sorts what the transport gave into the reply object or the call's error.
Outcome<Json> sortReply(const HttpResponse& response, bool isVerifyAssertion);
// The checks made after a successful reply, in their order.
std::optional<Error> checkReply(const Json& reply, const ReplyChecks& checks);

class Backend {
 public:
  using SettingsSource = std::function<FrameSettings()>;

  struct Components {
    std::shared_ptr<HeartbeatSource> heartbeat;
    std::shared_ptr<AppCheckSource> appCheck;
  };

  Backend(HttpFetcher& fetcher, WorkQueue& queue, SettingsSource settings, Components components,
          std::chrono::milliseconds timeout);

  // Sends `request`; `done` runs on the work queue with the reply object or the error.
  void send(ServiceRequest request, ReplyChecks checks, Completion<Json> done);

  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  void transmit(ServiceRequest request, ReplyChecks checks, FrameSettings settings,
                Completion<Json> done);

  HttpFetcher& fetcher_;
  WorkQueue& queue_;
  SettingsSource settings_;
  Components components_;
  std::chrono::milliseconds timeout_;
};

}  // namespace service
