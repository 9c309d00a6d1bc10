// The client's phone-number operations: verification through `PhoneVerifier`, the notification
// handling the app delegate reaches, and the phone credentials.
#include <future>

#include "service/client/auth.h"
#include "service/errors.h"

namespace service {
AuthCredential AuthClient::phoneCredential(std::string verificationId,
                                           std::string verificationCode) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kPhone;
  credential.providerId = "phone";
  credential.verificationId = std::move(verificationId);
  credential.verificationCode = std::move(verificationCode);
  return credential;
}

// Builds a phone credential from the details attached to a "credential already in use" error.
// Another error code, a missing or non-object entry, or an incomplete one gives no credential.
std::optional<AuthCredential> AuthClient::phoneCredentialOf(const Error& error) {
  if (error.code != static_cast<int>(AuthErrorCode::kCredentialAlreadyInUse)) return std::nullopt;
  const auto it = error.userInfo.find(kUpdatedCredentialKey);
  if (it == error.userInfo.end() || !it->is_object()) return std::nullopt;
  // Treats an absent key and a value that is not text alike: both give no value.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto value = it->find(key);
    if (value == it->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  // A missing provider id also compares unequal to "phone" and is refused. An entry with "phone"
  // and a proof but no phone number gives no credential.
  if (text("providerId") != "phone" || !text("temporaryProof") || !text("phoneNumber")) {
    return std::nullopt;
  }
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kPhone;
  credential.providerId = "phone";
  credential.temporaryProof = text("temporaryProof");
  credential.phoneNumber = text("phoneNumber");
  return credential;
}

// Gives the verifier its access to this client. The pointers are not owning and the functions
// capture `this`, so the host must not be used after the client or its runtime is gone.
PhoneVerifier::Host Auth::phoneHost() {
  PhoneVerifier::Host host;
  host.backend = &runtime_->backend();
  host.queue = &runtime_->queue();
  host.recaptcha = &runtime_->recaptcha();
  host.appCheckToken = [this](std::function<void(std::optional<std::string>)> done) {
    appCheckTokenForPage(std::move(done));
  };
  host.clock = [this] { return now(); };
  host.tenant = [this] { return sessionSettings_.tenant(); };
  host.testMode = [this] { return appVerificationDisabledForTesting(); };
  // The facts are gathered anew on each call, so a language code changed after the host was built
  // reaches the next page.
  host.pageFacts = [this] {
    RecaptchaPageFacts facts;
    facts.apiKey = apiKey_;
    facts.bundleIdentifier = environment_.bundleIdentifier;
    facts.userAgent = userAgent_;
    facts.scheme = callbackScheme_;
    facts.clientId = clientId_;
    facts.appId = appId_;
    facts.languageCode = languageCode();
    return facts;
  };
  host.authDomain = [this](std::function<void(Outcome<std::string>)> done) {
    findAuthDomain(std::move(done));
  };
  // Phone pages go through the same presenter as the OAuth flow, so `canHandleURL` covers the
  // callbacks of both.
  host.presentPage = [this](const std::string& url, std::function<bool(const std::string&)> matcher,
                            std::function<void(Outcome<std::string>)> done) {
    presenter_->present(url, std::move(matcher), std::move(done));
  };
  return host;
}

void Auth::verifyPhoneNumber(const std::string& phoneNumber, Completion<std::string> completion) {
  runtime_->queue().post([this, phoneNumber, completion = std::move(completion)]() mutable {
    phone_->verifyPhoneNumber(phoneNumber,
                              [this, completion = std::move(completion)](Outcome<std::string> id) {
                                deliver(completion, std::move(id));
                              });
  });
}

// Calls the verifier directly on the caller's thread, since the app delegate needs the answer at
// once.
bool Auth::canHandleNotification(const Json& userInfo) {
  return phone_->canHandleNotification(userInfo);
}

void Auth::setAppVerificationDisabledForTesting(bool disabled) {
  sessionSettings_.setAppVerificationDisabled(disabled);
}

bool Auth::appVerificationDisabledForTesting() const {
  return sessionSettings_.appVerificationDisabled();
}

// Blocks the caller until the work queue has run the task. It must not be called from that queue,
// where it would wait for work queued behind itself, and it needs the queue to be running.
std::vector<std::string> Auth::pendingReceipts() {
  std::promise<std::vector<std::string>> receipts;
  // Capturing the local promise by reference relies on the wait in the next statement, which keeps
  // this function from returning before the value is set.
  runtime_->queue().post([&] { receipts.set_value(phone_->pendingReceipts()); });
  return receipts.get_future().get();
}

}  // namespace service
