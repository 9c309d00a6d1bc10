// The client's phone-number operations: verification through `PhoneVerifier`, the notification
// handling the app delegate reaches, and the phone credentials.
#include <algorithm>
#include <future>

#include "service/auth.h"
#include "service/errors.h"

namespace service {
namespace {

// The service's default hosting domains, in the order they are tried.
constexpr const char* kHostingSuffixes[] = {"firebaseapp.com", "web.app"};

std::optional<std::string> hostOf(const std::string& domain) {
  std::string host = domain;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto colon = host.rfind(':'); colon != std::string::npos) host.erase(colon);
  if (host.empty()) return std::nullopt;
  return host;
}

// The auth domain among the project's authorized domains.
Outcome<std::string> authDomainOf(const Json& reply, const std::optional<std::string>& custom) {
  // A missing or malformed list leaves this empty, so the lookups below fail in their usual way.
  // Entries that are not strings are skipped.
  std::vector<std::string> domains;
  if (const auto list = reply.find("authorizedDomains"); list != reply.end() && list->is_array()) {
    for (const auto& domain : *list) {
      if (domain.is_string()) domains.push_back(domain.get<std::string>());
    }
  }
  // A custom domain must equal an authorized one exactly. There is no fallback to the default
  // domains, so a wrong setting shows up as an error.
  if (custom) {
    const auto host = hostOf(*custom);
    if (host && std::find(domains.begin(), domains.end(), *host) != domains.end()) {
      return Outcome<std::string>::success(*host);
    }
    return Outcome<std::string>::failure(authError(
        AuthErrorCode::kUnauthorizedDomain,
        "Error while validating application identity: The configured custom domain is not "
        "allowlisted."));
  }
  // The suffix is the outer loop, so its order outranks that of the list: from "p.web.app" and
  // "p.firebaseapp.com" the second is chosen.
  for (const std::string suffix : kHostingSuffixes) {
    for (const auto& domain : domains) {
      // Asks for at least two characters before the suffix: "web.app" alone has 7 and fails,
      // "p.web.app" has 9 and passes.
      if (domain.size() >= suffix.size() + 2 && domain.ends_with(suffix)) {
        return Outcome<std::string>::success(domain);
      }
    }
  }
  return Outcome<std::string>::failure(internalError(reply));
}

}  // namespace

AuthCredential AuthClient::phoneCredential(std::string verificationId,
                                           std::string verificationCode) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kPhone;
  credential.providerId = "phone";
  credential.verificationId = std::move(verificationId);
  credential.verificationCode = std::move(verificationCode);
  return credential;
}

// The counterpart of `checkReply` in the backend, which stores these three strings in the error.
// The credential made here carries the temporary proof and number in place of a verification ID
// and code. Nothing is returned if a part is missing or not a string.
std::optional<AuthCredential> AuthClient::phoneCredentialOf(const Error& error) {
  if (error.code != static_cast<int>(AuthErrorCode::kCredentialAlreadyInUse)) return std::nullopt;
  const auto it = error.userInfo.find(kUpdatedCredentialKey);
  if (it == error.userInfo.end() || !it->is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto value = it->find(key);
    if (value == it->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  // A missing provider ID is an empty optional, which is unequal to "phone" and so is refused as
  // well.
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

// Gives the verifier its link back to this object. The functions read their values anew on each
// call, so later changes of tenant, language or test mode are seen. They capture `this`, so they
// must not be called once the object is gone.
PhoneVerifier::Host Auth::phoneHost() {
  PhoneVerifier::Host host;
  host.backend = backend_;
  host.queue = queue_;
  host.recaptcha = recaptcha_;
  host.appCheck = settings_.appCheck;
  host.clock = [this] { return now(); };
  host.tenant = [this] { return tenant(); };
  host.testMode = [this] { return appVerificationDisabledForTesting(); };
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
    hostedAuthDomain(std::move(done));
  };
  return host;
}

void Auth::hostedAuthDomain(std::function<void(Outcome<std::string>)> done) {
  // With an emulator set, its address serves as the auth domain and the project's configuration is
  // not requested.
  if (auto emulator = emulatorHostAndPort()) return done(Outcome<std::string>::success(*emulator));
  ServiceRequest request;
  request.endpoint = "getProjectConfig";
  backend_->send(std::move(request), {},
                 [custom = customAuthDomain(), done = std::move(done)](Outcome<Json> reply) {
                   if (!reply.value) return done(Outcome<std::string>::failure(*reply.error));
                   done(authDomainOf(*reply.value, custom));
                 });
}

void Auth::verifyPhoneNumber(const std::string& phoneNumber, Completion<std::string> completion) {
  queue_->post([this, phoneNumber, completion = std::move(completion)]() mutable {
    phone_->verifyPhoneNumber(phoneNumber,
                              [this, completion = std::move(completion)](Outcome<std::string> id) {
                                deliver(completion, std::move(id));
                              });
  });
}

bool Auth::canHandleNotification(const Json& userInfo) {
  // Runs directly on the caller's thread, as the answer is needed as the return value.
  return phone_->canHandleNotification(userInfo);
}

void Auth::setAppVerificationDisabledForTesting(bool disabled) {
  std::lock_guard lock(settingsMutex_);
  appVerificationDisabled_ = disabled;
}

bool Auth::appVerificationDisabledForTesting() const {
  std::lock_guard lock(settingsMutex_);
  return appVerificationDisabled_;
}

std::vector<std::string> Auth::pendingReceipts() {
  // Blocks the caller until the queued step has run, so it must not be called from a step that the
  // queue has to finish first. The lambda may capture the local promise by reference because
  // `get()` keeps this frame alive until the value is set.
  std::promise<std::vector<std::string>> receipts;
  queue_->post([&] { receipts.set_value(phone_->pendingReceipts()); });
  return receipts.get_future().get();
}

}  // namespace service
