// The hosted reCAPTCHA page that proves the app when neither reCAPTCHA Enterprise nor a silent
// push can: its URL on the project's auth domain, the check that a URL opened into the app is this
// page's callback, and the token (or error) the callback carries.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "service/callback_scheme.h"
#include "service/types.h"

namespace service {

// The query of `url` read as the hosted pages' queries are; nothing when `url` is not a URL.
std::optional<std::map<std::string, std::string>> hostedQueryOfUrl(const std::string& url);

struct RecaptchaPageFacts {
  std::string authDomain;  // host, or host:port
  std::string apiKey;
  std::optional<std::string> bundleIdentifier;
  std::string userAgent;
  std::string eventId;
  CallbackScheme scheme;
  std::optional<std::string> clientId;
  std::string appId;
  std::optional<std::string> languageCode;
  std::optional<std::string> appCheckToken;
};

// "https://<auth domain>/__/auth/handler?apiKey=…&authType=verifyApp&…", query-encoded with "+"
// sent as "%2B", and "#fac=<token>" with an App Check token.
std::string recaptchaPageUrl(const RecaptchaPageFacts& facts);

// Whether `url` is the callback of the page with `eventId`: "<scheme>://firebaseauth/link" once
// query and fragment are taken off, and a "deep_link_id" URL whose query holds "authType"
// "verifyApp" and this "eventId".
bool isRecaptchaCallback(const std::string& url, const std::string& scheme,
                         const std::string& eventId);

// The reCAPTCHA token of the callback, or the page's error: the web sign-in mapping of a
// "firebaseError" object, 17999 for one that is not JSON, and 17059 with its failure reason for a
// callback without either, or one that cannot be taken apart.
Outcome<std::string> recaptchaTokenOf(const std::string& callbackUrl);

}  // namespace service
