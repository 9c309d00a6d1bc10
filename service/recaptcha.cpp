/*
 * Fetches a tenant's reCAPTCHA configuration and gets tokens from the reCAPTCHA library. fieldsFor
 * is the whole path for email and password requests: withConfig, the enforcement state, then
 * tokenFor. A caller that picks its own provider can use fetchConfig, enforcementOf and tokenFor
 * directly. Configurations are stored by tenant in configs_, and librarySetUp_ remembers that the
 * library is ready; the library's answers return through the queue's handoff before they touch
 * this state.
 */
#include "service/recaptcha.h"

#include "service/client_log.h"
#include "service/errors.h"

namespace service {
namespace {

constexpr const char* kEmailPasswordProvider = "EMAIL_PASSWORD_PROVIDER";

// Requests without a tenant share the entry under the empty key.
std::string tenantKey(const Tenant& tenant) { return tenant.id.value_or(""); }

std::optional<std::string> messageOf(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto message = object.find("message");
  if (message == object.end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

}  // namespace

// The key must have four parts between slashes, and the last is the site key: "a/b/c/d" gives "d".
// A key that is absent or not a string leaves one empty part and is refused.
Outcome<RecaptchaConfig> recaptchaConfigOf(const Json& reply) {
  RecaptchaConfig config;
  std::string key;
  if (const auto it = reply.find("recaptchaKey"); it != reply.end() && it->is_string()) {
    key = it->get<std::string>();
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = key.find('/', start);
    // When no slash is left the count is npos, which takes the rest of the string; otherwise it is
    // the length up to the slash.
    parts.push_back(key.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 4) {
    return Outcome<RecaptchaConfig>::failure(
        authError(AuthErrorCode::kRecaptchaNotEnabled, "Invalid siteKey"));
  }
  // May be empty, since "a/b/c/" also has four parts; tokenFor refuses an empty site key later.
  config.siteKey = parts[3];
  if (const auto list = reply.find("recaptchaEnforcementState");
      list != reply.end() && list->is_array()) {
    for (const auto& entry : *list) {
      // A malformed entry is skipped rather than failing the reply, which leaves its provider
      // without a state and so off.
      if (!entry.is_object()) continue;
      const auto provider = entry.find("provider");
      const auto state = entry.find("enforcementState");
      if (provider == entry.end() || !provider->is_string() || state == entry.end() ||
          !state->is_string()) {
        continue;
      }
      const auto& text = state->get_ref<const std::string&>();
      // A state other than "ENFORCE" and "AUDIT" counts as off. If a provider is listed twice, the
      // last entry holds.
      config.states[provider->get<std::string>()] = text == "ENFORCE" ? Enforcement::kEnforce
                                                    : text == "AUDIT" ? Enforcement::kAudit
                                                                      : Enforcement::kOff;
    }
  }
  return Outcome<RecaptchaConfig>::success(std::move(config));
}

// Looks into an internal error for the service's message, which sits at the top of the parsed
// reply or one level down under "error". Only the start is compared, so detail after the code does
// not matter.
bool isMissingRecaptchaToken(const Error& error) {
  if (error.code != static_cast<int>(AuthErrorCode::kInternalError)) return false;
  const auto parsed = error.userInfo.find(kParsedReplyKey);
  if (parsed == error.userInfo.end()) return false;
  // The parsed reply is the "error" object, or the whole reply holding one.
  auto message = messageOf(*parsed);
  if (!message && parsed->is_object()) {
    if (const auto inner = parsed->find("error"); inner != parsed->end())
      message = messageOf(*inner);
  }
  return message && message->starts_with("MISSING_RECAPTCHA_TOKEN");
}

RecaptchaVerifier::RecaptchaVerifier(Backend& backend, WorkQueue& queue,
                                     std::shared_ptr<RecaptchaLibrary> library)
    : backend_(backend), queue_(queue), library_(std::move(library)) {}

// Reads only what is stored: before the tenant's first successful fetch the answer is off.
Enforcement RecaptchaVerifier::emailPasswordState(const Tenant& tenant) const {
  const auto config = configs_.find(tenantKey(tenant));
  if (config == configs_.end()) return Enforcement::kOff;
  return enforcementOf(config->second, kEmailPasswordProvider);
}

Enforcement enforcementOf(const RecaptchaConfig& config, const std::string& provider) {
  const auto state = config.states.find(provider);
  return state == config.states.end() ? Enforcement::kOff : state->second;
}

// With a stored configuration `done` runs before this returns; otherwise it runs when the service
// has answered.
void RecaptchaVerifier::withConfig(const Tenant& tenant,
                                   std::function<void(Outcome<RecaptchaConfig>)> done) {
  if (const auto stored = configs_.find(tenantKey(tenant)); stored != configs_.end()) {
    done(Outcome<RecaptchaConfig>::success(stored->second));
    return;
  }
  fetchConfig(tenant, std::move(done));
}

// Asks the service even when a configuration is stored, and replaces the stored one on success. A
// failed request or an unusable reply leaves the earlier entry in place.
void RecaptchaVerifier::fetchConfig(const Tenant& tenant,
                                    std::function<void(Outcome<RecaptchaConfig>)> done) {
  backend_.send(recaptchaConfigRequest(tenant), {},
                [this, key = tenantKey(tenant), done = std::move(done)](Outcome<Json> reply) {
                  if (!reply) {
                    done(Outcome<RecaptchaConfig>::failure(std::move(reply).error()));
                    return;
                  }
                  auto config = recaptchaConfigOf(*reply);
                  if (config) configs_[key] = *config;
                  done(std::move(config));
                });
}

void RecaptchaVerifier::fieldsFor(const Tenant& tenant, const std::string& action,
                                  std::function<void(Outcome<RecaptchaFields>)> done) {
  withConfig(tenant, [this, tenant, action,
                      done = std::move(done)](Outcome<RecaptchaConfig> config) mutable {
    if (!config) {
      done(Outcome<RecaptchaFields>::failure(std::move(config).error()));
      return;
    }
    // The state is read from configs_, not from `config`. That works because withConfig succeeds
    // only with an entry that is stored there.
    if (emailPasswordState(tenant) == Enforcement::kOff) {
      // Off is a success without a token, so the request can go out unprotected by reCAPTCHA.
      done(Outcome<RecaptchaFields>::success({std::nullopt, true}));
      return;
    }
    tokenFor(*config, action, std::move(done));
  });
}

// Fails at once when the site key, the library or its action type is missing. Otherwise the
// library is set up if needed and then asked for a token.
void RecaptchaVerifier::tokenFor(const RecaptchaConfig& config, const std::string& action,
                                 std::function<void(Outcome<RecaptchaFields>)> done) {
  using Result = Outcome<RecaptchaFields>;
  if (config.siteKey.empty())
    return done(Result::failure(authError(AuthErrorCode::kRecaptchaSiteKeyMissing)));
  if (!library_) return done(Result::failure(authError(AuthErrorCode::kRecaptchaSdkNotLinked)));
  if (!library_->hasActionType()) {
    return done(Result::failure(authError(AuthErrorCode::kRecaptchaActionCreationFailed)));
  }
  auto obtain = [this, action, done](Outcome<void> setUp) mutable {
    if (!setUp) return done(Result::failure(std::move(setUp).error()));
    // Set only after a successful setup, so a failed one is tried again by the next call.
    librarySetUp_ = true;
    // The library answers on a thread of its own, possibly after the client is gone.
    library_->token(
        action, [handoff = queue_.handoff(), done](std::optional<std::string> token) mutable {
          // Brings the answer back to the work queue, where `done` may touch the client's state.
          handoff([token = std::move(token), done = std::move(done)]() mutable {
            if (token) {
              logClientDebug("I-AUT000030", "reCAPTCHA token retrieval succeeded.");
            } else {
              logClient("I-AUT000031",
                        "reCAPTCHA token retrieval failed. NO_RECAPTCHA sent as the fake code.",
                        platform::logging::Level::kWarning);
            }
            // A missing token is no failure here: "NO_RECAPTCHA" goes out in its place, and the
            // service decides what to make of it.
            done(Result::success({token.value_or("NO_RECAPTCHA"), true}));
          });
        });
  };
  // Later calls skip the setup and ask for a token directly.
  if (librarySetUp_) return obtain(Outcome<void>::success());
  // `obtain` uses `this` only on the queue, which stops before the verifier goes.
  library_->setUp(config.siteKey, [handoff = queue_.handoff(),
                                   obtain = std::move(obtain)](Outcome<void> setUp) mutable {
    handoff([setUp = std::move(setUp), obtain = std::move(obtain)]() mutable {
      obtain(std::move(setUp));
    });
  });
}

}  // namespace service
