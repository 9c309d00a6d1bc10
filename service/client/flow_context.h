// What the client's flows borrow from it: the runtime's work queue, backend and reCAPTCHA step,
// the session, the session settings and the clock; and the steps they all take: sending a
// sign-in request (protected by reCAPTCHA where the project asks for it), the current ID token,
// the rule that ends a session the service no longer knows, and answering on the main queue.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "service/backend.h"
#include "service/calls.h"
#include "service/client/client_runtime.h"
#include "service/client/session.h"
#include "service/client/session_settings.h"
#include "service/recaptcha.h"
#include "service/types.h"
#include "service/work_queue.h"

namespace service {

class FlowContext {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using MainQueuePost = std::function<void(std::function<void()>)>;

  FlowContext(ClientRuntime& runtime, Session& session, SessionSettings& settings, Clock clock,
              MainQueuePost postToMain);

  WorkQueue& queue() { return queue_; }
  Backend& backend() { return backend_; }
  Session& session() { return session_; }
  SessionSettings& settings() { return settings_; }
  std::chrono::system_clock::time_point now() const { return clock_(); }
  Tenant tenant() const { return settings_.tenant(); }

  // Runs `work` on the main queue while the client lives.
  void post(std::function<void()> work) const { postToMain_(std::move(work)); }
  // Hands `outcome` to `done` on the main queue.
  template <typename T>
  void deliver(const Completion<T>& done, Outcome<T> outcome) const {
    if (!done) return;
    post([done, outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
  }

  // Work queue: a sign-in request, with the checks of its reply.
  void sendSignIn(ServiceRequest request, Completion<Json> done);
  // Work queue: a request the project may protect with reCAPTCHA (`action`): with its fields when
  // enforced, else without them and once more with them if the service asks for a token.
  void sendProtected(std::function<ServiceRequest(const RecaptchaFields&)> build,
                     std::string action, Tenant tenant, Completion<Json> done);
  // Work queue: the current user's ID token, from its token service (17067 without a user).
  void accessToken(bool forceRefresh, Completion<std::string> done);
  // Signs `uid` out when `error` says its session is gone.
  void applyInvalidTokenRule(const std::string& uid, const Error& error);

 private:
  WorkQueue& queue_;
  Backend& backend_;
  RecaptchaVerifier& recaptcha_;
  Session& session_;
  SessionSettings& settings_;
  const Clock clock_;
  const MainQueuePost postToMain_;
};

}  // namespace service
