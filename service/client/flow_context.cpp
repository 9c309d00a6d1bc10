/*
 * Carries the steps that the client's flows share. A request that reCAPTCHA may protect goes out
 * with its fields at once, or bare and then a second time with them, and both ways end in
 * sendSignIn. The runtime's parts, the session and the settings are held by reference and
 * callbacks capture the context, so all of them must outlive the work in flight.
 */
#include "service/client/flow_context.h"

#include "service/errors.h"
#include "service/token/invalid_token_rule.h"

namespace service {

FlowContext::FlowContext(ClientRuntime& runtime, Session& session, SessionSettings& settings,
                         Clock clock, MainQueuePost postToMain)
    : queue_(runtime.queue()),
      backend_(runtime.backend()),
      recaptcha_(runtime.recaptcha()),
      session_(session),
      settings_(settings),
      clock_(std::move(clock)),
      postToMain_(std::move(postToMain)) {}

void FlowContext::sendSignIn(ServiceRequest request, Completion<Json> done) {
  // Worked out before the request is moved from; inside one call the order of evaluating the
  // arguments would not be fixed.
  const ReplyChecks checks = signInChecks(request);
  backend_.send(std::move(request), checks, std::move(done));
}

void FlowContext::sendProtected(std::function<ServiceRequest(const RecaptchaFields&)> build,
                                std::string action, Tenant tenant, Completion<Json> done) {
  const auto sendWithFields = [this, build, action, tenant](Completion<Json> finish) {
    recaptcha_.fieldsFor(tenant, action,
                         [this, build, finish = std::move(finish)](Outcome<RecaptchaFields> f) {
                           if (!f) return finish(Outcome<Json>::failure(f.error()));
                           sendSignIn(build(*f), finish);
                         });
  };
  if (recaptcha_.emailPasswordState(tenant) != Enforcement::kOff) {
    sendWithFields(std::move(done));
    return;
  }
  sendSignIn(build({}), [sendWithFields, done = std::move(done)](Outcome<Json> outcome) mutable {
    // The bare request is repeated for this one error only, and the repeat reports straight to
    // `done`, so a second refusal cannot loop.
    if (!outcome && isMissingRecaptchaToken(outcome.error())) {
      sendWithFields(std::move(done));  // once more, with the fields
      return;
    }
    done(std::move(outcome));
  });
}

void FlowContext::accessToken(bool forceRefresh, Completion<std::string> done) {
  const auto service = session_.tokenService();
  if (!service) return done(Outcome<std::string>::failure(authError(AuthErrorCode::kNullUser)));
  service->fetchAccessToken(forceRefresh, [done = std::move(done)](Outcome<FetchedToken> fetched) {
    if (!fetched) return done(Outcome<std::string>::failure(std::move(fetched).error()));
    done(Outcome<std::string>::success(std::move(fetched->token)));
  });
}

void FlowContext::applyInvalidTokenRule(const std::string& uid, const Error& error) {
  // The qualified name reaches the free function; the bare name would find this member instead.
  service::applyInvalidTokenRule(
      error, uid, [this](const std::string& affected) { session_.signOutIfCurrent(affected); });
}

}  // namespace service
