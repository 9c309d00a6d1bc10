/*
 * Takes a phone number through a chain of callbacks to a verification ID. verifyPhoneNumber first
 * passes the forwarding check. verifyAfterCheck then picks the proof: none, a reCAPTCHA token, or
 * an identity from verifyApp, which tries a stored credential, then a silent push, then the hosted
 * page. send makes the request and, for one error, obtains a new identity and hands over to
 * sendOnce. The check's state, the waiter lists and the pending receipts have no lock:
 * notifications, device tokens and page results are posted to the work queue before they change
 * them.
 */
#include "service/phone/phone_verifier.h"

#include <charconv>
#include <cstdlib>

#include "platform/main_queue.h"
#include "service/client_log.h"
#include "service/errors.h"
#include "service/hosted_flow/flow_identifiers.h"
#include "service/json_fields.h"

namespace service {
namespace {

using platform::Json;

// Both the fake notification and the real pushes carry their data under this key;
// canHandleNotification turns down a notification without it.
constexpr const char* kPayloadKey = "com.google.firebase.auth";
constexpr const char* kPhoneProvider = "PHONE_PROVIDER";
constexpr const char* kSendCodeAction = "sendVerificationCode";
// Limit in bytes for a payload that arrives as JSON text, 65536; longer text is not parsed and the
// notification counts as not ours.
constexpr std::size_t kMaxPayloadText = 64 * 1024;

// Only the presence of "warning" matters to canHandleNotification; its text is for whoever sees
// the notification in the app delegate.
Json fakeNotification() {
  return {
      {kPayloadKey, {{"warning", "This fake notification should be forwarded to Firebase Auth."}}}};
}

}  // namespace

// to_chars writes the shortest form that reads back the same, so 5000 ms gives "5" and needs the
// ".0" added, while 1500 ms gives "1.5" and stays. A form with an exponent, such as "1e+05" for
// 100000 seconds, is left alone too.
std::string secondsText(std::chrono::milliseconds timeout) {
  const double seconds = static_cast<double>(timeout.count()) / 1000.0;
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

PhoneVerifier::PhoneVerifier(Host host, PhoneSettings settings,
                             std::shared_ptr<platform::Keychain> keychain, const std::string& appId)
    : host_(std::move(host)), settings_(std::move(settings)), store_(std::move(keychain), appId) {
  // The timer gets the work queue's own executor because its handlers change check_ and the token
  // waiters directly, without posting first.
  const auto workQueue = host_.queue->context().get_executor();
  timer_ = settings_.timer ? settings_.timer(workQueue)
                           : std::make_shared<WorkQueuePhoneTimer>(workQueue);
  // The list is restored on the work queue, which owns it from then on.
  host_.queue->post(
      [this] { pending_ = std::make_unique<PendingReceipts>(store_, *timer_, host_.clock); });
  // Registered last, after the task that creates pending_ has been posted: the handler's own tasks
  // use pending_ and have to queue up behind that one.
  registration_ = std::make_unique<NotificationHandlerRegistration>(
      [this](const Json& userInfo) { return canHandleNotification(userInfo); });
}

// Members go in reverse order of declaration: registration_ first, then alive_, which makes the
// weak pointers held by callbacks expire while the members declared above it still exist. Keep
// those two at the end of the class.
PhoneVerifier::~PhoneVerifier() = default;

platform::PushDevice PhoneVerifier::device() const {
  return settings_.device ? settings_.device() : platform::RemoteNotifications::shared().device();
}

// Under a test run on the simulator the variable is set, so verifyApp takes the same path as on a
// device. Only the variable's presence counts, not its value.
bool PhoneVerifier::simulatorWithoutTestConfiguration() const {
  if (!device().simulator) return false;
  constexpr const char* kTestConfiguration = "XCTestConfigurationFilePath";
  if (settings_.environment) return !settings_.environment(kTestConfiguration).has_value();
  return std::getenv(kTestConfiguration) == nullptr;
}

// --- Notifications ----------------------------------------------------------------------------

bool PhoneVerifier::canHandleNotification(const Json& userInfo) {
  if (!userInfo.is_object()) return false;
  const auto it = userInfo.find(kPayloadKey);
  if (it == userInfo.end()) return false;
  Json payload = *it;
  if (payload.is_string()) {
    const auto& text = payload.get_ref<const std::string&>();
    // `text` refers into `payload`, which works because the right side is finished before the
    // assignment replaces the string. Text over the limit becomes a null value and fails the
    // object test below.
    payload = text.size() <= kMaxPayloadText ? platform::parseBoundedJson(text) : Json();
  }
  if (!payload.is_object()) return false;
  // The caller may be on any thread, so the decision is posted. It counts even when no check is
  // running: a warning that arrives early settles the check as passed.
  if (payload.contains("warning")) {
    host_.queue->post([this] { decideForwardingCheck(true); });
  }
  auto receipt = stringField(payload, "receipt");
  auto secret = stringField(payload, "secret");
  // A receipt without its secret, or the reverse, completes nothing, yet the notification is still
  // reported as handled.
  if (receipt && secret) {
    host_.queue->post([this, receipt = std::move(*receipt), secret = std::move(*secret)] {
      pending_->complete(receipt, secret);  // a late or repeated push finds nothing pending
    });
  }
  // The answer tells whose notification it is, not whether it was of use: an object under the key
  // is enough, even with none of the known fields.
  return true;
}

// The first caller starts the check, callers during it join the waiters, and later ones are
// answered at once from the stored result. The waiter is added before the test for a running
// check, or a second caller would never hear back.
void PhoneVerifier::forwardingCheck(std::function<void(bool)> done) {
  if (check_ == Check::kPassed || check_ == Check::kFailed) return done(check_ == Check::kPassed);
  checkWaiters_.push_back(std::move(done));
  if (check_ == Check::kRunning) return;
  check_ = Check::kRunning;
  // The delivery's return value only leads to a log line. The verdict comes from
  // canHandleNotification seeing the fake notification or from the timer below, whichever is
  // first.
  platform::postToMain([deliver = settings_.deliverToAppDelegate] {
    const Json fake = fakeNotification();
    const bool handled = deliver ? deliver(fake) : platform::deliverRemoteNotification(fake);
    if (!handled) {
      logClient("I-AUT000015",
                "The UIApplicationDelegate must handle remote notification for phone number "
                "authentication to work.",
                platform::logging::Level::kWarning);
    }
  });
  // The window opens now, not at delivery, so time the main queue spends on other work counts
  // against the 1000 ms.
  timer_->runAfter(kForwardingWindow, [this] { decideForwardingCheck(false); });
}

void PhoneVerifier::decideForwardingCheck(bool passed) {
  // The first decision stands. After a pass the timer still fires and ends here; after a timeout,
  // a fake notification that comes back late cannot turn the failure into a pass.
  if (check_ == Check::kPassed || check_ == Check::kFailed) return;
  check_ = passed ? Check::kPassed : Check::kFailed;
  // The state is set and the list emptied before a waiter runs, because a waiter may start another
  // verification: that call then finds the decided state and does not touch the vector being
  // walked.
  auto waiters = std::move(checkWaiters_);
  checkWaiters_.clear();
  for (auto& waiter : waiters) waiter(passed);
}

// --- Verification ------------------------------------------------------------------------------

void PhoneVerifier::verifyPhoneNumber(const std::string& phoneNumber, IdDone done) {
  // Tested before the forwarding check, so an empty number neither starts the check nor waits for
  // it.
  if (phoneNumber.empty()) {
    return done(Outcome<std::string>::failure(authError(AuthErrorCode::kMissingPhoneNumber)));
  }
  forwardingCheck([this, phoneNumber, done = std::move(done)](bool passed) mutable {
    if (!passed) {
      return done(
          Outcome<std::string>::failure(authError(AuthErrorCode::kNotificationNotForwarded)));
    }
    verifyAfterCheck(phoneNumber, std::move(done));
  });
}

// The tenant is read once into the attempt, so the configuration request, the first send and the
// resend agree on it even if the client's tenant changes meanwhile. In test mode both flags stay
// false, which rules out a resend.
void PhoneVerifier::verifyAfterCheck(const std::string& phoneNumber, IdDone done) {
  Attempt attempt{phoneNumber, host_.tenant(), false, false};
  if (host_.testMode()) return send(attempt, CodeIdentity::none(), {}, std::move(done));
  // Uses fetchConfig, not withConfig, so each verification asks the service for the current
  // enforcement state instead of relying on a stored one.
  host_.recaptcha->fetchConfig(attempt.tenant, [this, attempt, done = std::move(done)](
                                                   Outcome<RecaptchaConfig> config) mutable {
    if (!config) return done(Outcome<std::string>::failure(std::move(config).error()));
    const Enforcement state = enforcementOf(*config, kPhoneProvider);
    if (state == Enforcement::kOff) {
      // With enforcement off the identity may come from the store and be out of date, so one
      // resend with a new one is allowed.
      attempt.retry = true;
      return verifyApp([this, attempt, done = std::move(done)](Outcome<CodeIdentity> identity) {
        if (!identity) return done(Outcome<std::string>::failure(identity.error()));
        send(attempt, *identity, {}, done);
      });
    }
    // Audit may fall back to app verification after a rejected credential; enforce may not, and
    // its rejection ends as an internal error in send. auditFallback is set for both but is read
    // only when a retry is allowed.
    attempt.retry = state == Enforcement::kAudit;
    attempt.auditFallback = true;
    host_.recaptcha->tokenFor(
        *config, kSendCodeAction,
        [this, attempt, done = std::move(done)](Outcome<RecaptchaFields> fields) {
          if (!fields) return done(Outcome<std::string>::failure(fields.error()));
          send(attempt, CodeIdentity::none(), *fields, done);
        });
  });
}

// Success ends with the verification ID, and an error other than kInvalidAppCredential is passed
// on unchanged. That one code leads to a resend if the attempt allows it, else to an internal
// error.
void PhoneVerifier::send(const Attempt& attempt, const CodeIdentity& identity,
                         const RecaptchaFields& fields, IdDone done) {
  host_.backend->send(
      sendVerificationCodeRequest(attempt.phoneNumber, identity, fields, attempt.tenant), {},
      [this, attempt, done = std::move(done)](Outcome<Json> reply) {
        if (reply) return done(verificationIdOf(*reply));
        const Error& error = reply.error();
        if (error.code != static_cast<int>(AuthErrorCode::kInvalidAppCredential)) {
          return done(Outcome<std::string>::failure(error));
        }
        if (!attempt.retry) {
          Error internal = internalError(std::nullopt, error.message);
          // The caller sees an internal error, so the service's own code is kept here for
          // diagnosis.
          internal.userInfo["underlyingCode"] = error.code;
          return done(Outcome<std::string>::failure(std::move(internal)));
        }
        // The service rejected the app credential: forget it and prove the app once more.
        store_.saveAppCredential(std::nullopt);
        Attempt again = attempt;
        again.retry = false;
        RecaptchaFields fallback;
        // After an audit attempt the resend carries the literal "NO_RECAPTCHA" next to the new app
        // identity; with enforcement off the fields stay at their defaults.
        if (attempt.auditFallback) fallback = {std::string("NO_RECAPTCHA"), true};
        const auto resend = [this, again, fallback, done](Outcome<CodeIdentity> fresh) {
          if (!fresh) return done(Outcome<std::string>::failure(fresh.error()));
          sendOnce(again, *fresh, fallback, done);
        };
        // Test mode is asked again because it may have been switched on since the first send; an
        // attempt that began in test mode has no retry and does not get this far.
        if (host_.testMode()) return resend(Outcome<CodeIdentity>::success(CodeIdentity::none()));
        // Relies on the store having been cleared above: verifyApp looks there first and would
        // otherwise return the credential just rejected.
        verifyApp(resend);
      });
}

// Has no retry branch, which limits a verification to two send requests: a second
// kInvalidAppCredential goes to the caller as it is.
void PhoneVerifier::sendOnce(const Attempt& attempt, const CodeIdentity& identity,
                             const RecaptchaFields& fields, IdDone done) {
  host_.backend->send(
      sendVerificationCodeRequest(attempt.phoneNumber, identity, fields, attempt.tenant), {},
      [done = std::move(done)](Outcome<Json> reply) {
        if (!reply) return done(Outcome<std::string>::failure(std::move(reply).error()));
        done(verificationIdOf(*reply));
      });
}

// --- App verification ---------------------------------------------------------------------------

void PhoneVerifier::verifyApp(IdentityDone done) {
  // The simulator test comes before the store, so outside a test run a simulator goes to the
  // hosted page even when a credential is stored.
  if (simulatorWithoutTestConfiguration()) return recaptchaPage(std::move(done));
  if (auto stored = store_.loadAppCredential()) {
    return done(Outcome<CodeIdentity>::success(
        CodeIdentity::appCredential(std::move(stored->receipt), std::move(stored->secret))));
  }
  deviceToken([this, done = std::move(done)](std::optional<std::string> token) mutable {
    // No device token within the wait ends the verification here. The same error code in the
    // service's reply, further down, leads to the hosted page instead.
    if (!token)
      return done(Outcome<CodeIdentity>::failure(authError(AuthErrorCode::kMissingAppToken)));
    const auto facts = device();
    // Only a device whose environment is exactly "development" asks for the sandbox; other values
    // and simulators count as production.
    bool sandbox = false;
    if (facts.simulator) {
      logClient("", "Assuming prod APNs token type on simulator.");
    } else {
      sandbox = facts.apsEnvironment == "development";
    }
    host_.backend->send(verifyClientRequest(*token, sandbox), {},
                        [this, done = std::move(done)](Outcome<Json> reply) mutable {
                          if (!reply) {
                            const int code = reply.error().code;
                            if (code == static_cast<int>(AuthErrorCode::kInvalidAppCredential) ||
                                code == static_cast<int>(AuthErrorCode::kMissingAppToken)) {
                              return recaptchaPage(std::move(done));
                            }
                            return done(Outcome<CodeIdentity>::failure(std::move(reply).error()));
                          }
                          auto decoded = verifyClientReplyOf(*reply);
                          if (!decoded)
                            return done(Outcome<CodeIdentity>::failure(decoded.error()));
                          waitForPush(*decoded, std::move(done));
                        });
  });
}

// Shares one registration among callers. The token is kept for the verifier's lifetime once it
// arrives; a timeout is not remembered, so the next call registers again.
void PhoneVerifier::deviceToken(std::function<void(std::optional<std::string>)> done) {
  if (deviceToken_) return done(deviceToken_);
  tokenWaiters_.push_back(std::move(done));
  // More than one waiter means a registration is already under way, and its flush will answer this
  // caller too.
  if (tokenWaiters_.size() > 1) return;
  const unsigned request = ++tokenRequest_;
  const auto flush = [this](std::optional<std::string> token) {
    // Emptied before the calls, so a waiter that asks for the token again joins a new list and
    // starts a new registration.
    auto waiters = std::move(tokenWaiters_);
    tokenWaiters_.clear();
    for (auto& waiter : waiters) waiter(token);
  };
  auto registerForToken = settings_.registerForRemoteNotifications;
  if (!registerForToken) {
    registerForToken = [](std::function<void(std::string)> got) {
      platform::RemoteNotifications::shared().registerForRemoteNotifications(std::move(got));
    };
  }
  platform::postToMain([registerForToken, alive = std::weak_ptr<int>(alive_), this, flush] {
    registerForToken([alive, this, flush](std::string token) {
      // Tested before host_ is read, since the system may answer after the verifier is gone.
      if (alive.expired()) return;
      host_.queue->post([this, flush, token = std::move(token)] {
        // Stored before the flush, so a waiter that asks again gets it at once. A token that comes
        // after the timeout is still kept, and answers whoever is waiting by then.
        deviceToken_ = token;
        flush(token);
      });
    });
  });
  timer_->runAfter(kApnsTokenWait, [this, request, flush] {
    // Gives up only for the registration this timer was started for, and only while no token has
    // come.
    if (request == tokenRequest_ && !deviceToken_) flush(std::nullopt);
  });
}

// The receipt waits in pending_ for as long as the service suggested. canHandleNotification
// completes it with the secret; without a secret the hosted page takes over.
void PhoneVerifier::waitForPush(const VerifyClientReply& reply, IdentityDone done) {
  pending_->add(reply.receipt, reply.suggestedTimeout,
                [this, reply, done = std::move(done)](std::optional<std::string> secret) {
                  if (secret) {
                    return done(Outcome<CodeIdentity>::success(
                        CodeIdentity::appCredential(reply.receipt, std::move(*secret))));
                  }
                  logClient("I-AUT000014",
                            "Failed to receive remote notification to verify app identity within " +
                                secondsText(reply.suggestedTimeout) +
                                " second(s), falling back to reCAPTCHA verification.",
                            platform::logging::Level::kWarning);
                  recaptchaPage(done);
                });
}

// --- The hosted reCAPTCHA page ------------------------------------------------------------------

void PhoneVerifier::recaptchaPage(IdentityDone done) {
  host_.authDomain([this, done = std::move(done)](Outcome<std::string> domain) mutable {
    if (!domain) return done(Outcome<CodeIdentity>::failure(std::move(domain).error()));
    // An App Check token is optional: with no provider, or with a provider that gives none, the
    // page is still shown.
    if (!host_.appCheckToken) return showRecaptchaPage(*domain, std::nullopt, std::move(done));
    host_.appCheckToken(
        [this, domain = *domain, done = std::move(done)](std::optional<std::string> token) mutable {
          showRecaptchaPage(domain, std::move(token), std::move(done));
        });
  });
}

void PhoneVerifier::showRecaptchaPage(const std::string& authDomain,
                                      std::optional<std::string> appCheckToken, IdentityDone done) {
  // The injected presenter wins over the client's.
  const PresentPage& present = settings_.presentPage ? settings_.presentPage : host_.presentPage;
  if (!present) {
    return done(Outcome<CodeIdentity>::failure(
        authErrorWithReason(AuthErrorCode::kAppVerificationUserInteractionFailure,
                            "This app has no in-app browser to show the reCAPTCHA page in.")));
  }
  RecaptchaPageFacts facts = host_.pageFacts();
  facts.authDomain = authDomain;
  // A new ID for each page lets the callback test tell this page's answer from that of an earlier
  // one, which carries other letters.
  auto eventId = randomUppercaseLetters(10);
  if (!eventId) {
    return done(Outcome<CodeIdentity>::failure(internalError(std::nullopt, "no random source")));
  }
  facts.eventId = std::move(*eventId);
  facts.appCheckToken = std::move(appCheckToken);
  // Copied out because the presenter calls the test after this function has returned and `facts`
  // is gone.
  const std::string scheme = facts.scheme.scheme;
  const std::string flowEventId = facts.eventId;
  present(
      recaptchaPageUrl(facts),
      [scheme, flowEventId](const std::string& url) {
        return isRecaptchaCallback(url, scheme, flowEventId);
      },
      [this, alive = std::weak_ptr<int>(alive_),
       done = std::move(done)](Outcome<std::string> callback) mutable {
        if (alive.expired()) return;
        // The presenter may finish on any thread, so the callback is taken apart and `done` run on
        // the work queue.
        host_.queue->post([callback = std::move(callback), done = std::move(done)] {
          if (!callback) return done(Outcome<CodeIdentity>::failure(callback.error()));
          auto token = recaptchaTokenOf(*callback);
          if (!token) return done(Outcome<CodeIdentity>::failure(token.error()));
          done(Outcome<CodeIdentity>::success(CodeIdentity::token(std::move(*token))));
        });
      });
}

}  // namespace service
