// The reCAPTCHA protection step of password sign-up, password sign-in and the out-of-band mails:
// the project's configuration per tenant (fetched with "recaptchaConfig"), its enforcement state
// for email-and-password sign-in, and the fields a protected request carries. The token comes
// from an optional reCAPTCHA Enterprise library; this platform has none unless one is handed in,
// so enforced projects fail with 17208. Runs on the client's work queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "service/backend.h"
#include "service/calls.h"

namespace service {

enum class Enforcement { kOff, kAudit, kEnforce };

struct RecaptchaConfig {
  std::string siteKey;
  std::map<std::string, Enforcement> states;  // by provider, e.g. "EMAIL_PASSWORD_PROVIDER"
};

// The configuration of a "recaptchaConfig" reply; 17200 "Invalid siteKey" when the key's resource
// name does not have four parts.
Outcome<RecaptchaConfig> recaptchaConfigOf(const Json& reply);

// The optional reCAPTCHA Enterprise library.
class RecaptchaLibrary {
 public:
  virtual ~RecaptchaLibrary() = default;
  virtual bool hasActionType() const = 0;
  // Sets up the library's client for the site key; `done` gets the library's error, if any.
  virtual void setUp(const std::string& siteKey, Completion<void> done) = 0;
  // A token for the action, or nothing when the library could not produce one.
  virtual void token(const std::string& action,
                     std::function<void(std::optional<std::string>)> done) = 0;
};

class RecaptchaVerifier {
 public:
  RecaptchaVerifier(Backend& backend, WorkQueue& queue, std::shared_ptr<RecaptchaLibrary> library);

  // The stored state for email-and-password sign-in (off without a stored configuration).
  Enforcement emailPasswordState(const Tenant& tenant) const;

  // The fields to add for `action`: fetches the configuration when none is stored; without a
  // token source fails as the step says; when the stored state is off only the version is added.
  void fieldsFor(const Tenant& tenant, const std::string& action,
                 std::function<void(Outcome<RecaptchaFields>)> done);

  // Fetches the configuration anew and stores it (phone verification asks every time).
  void fetchConfig(const Tenant& tenant, std::function<void(Outcome<RecaptchaConfig>)> done);
  // A reCAPTCHA Enterprise token for `action` as the fields to send ("NO_RECAPTCHA" when the
  // library produced none); 17208 and its kin when the library is absent or unusable.
  void tokenFor(const RecaptchaConfig& config, const std::string& action,
                std::function<void(Outcome<RecaptchaFields>)> done);

 private:
  void withConfig(const Tenant& tenant, std::function<void(Outcome<RecaptchaConfig>)> done);

  Backend& backend_;
  WorkQueue& queue_;
  std::shared_ptr<RecaptchaLibrary> library_;
  bool librarySetUp_ = false;
  std::map<std::string, RecaptchaConfig> configs_;  // by tenant ID; "" for the project
};

// The state of `provider` ("EMAIL_PASSWORD_PROVIDER", "PHONE_PROVIDER"); off without an entry.
Enforcement enforcementOf(const RecaptchaConfig& config, const std::string& provider);

// Whether a failed call asks to be sent again with the reCAPTCHA fields.
bool isMissingRecaptchaToken(const Error& error);

}  // namespace service
