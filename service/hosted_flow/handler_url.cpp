/*
 * Works out the address of the hosted sign-in page: a request for the project's configuration, the
 * choice of an auth domain from the reply, and the assembly of the handler URL around a domain.
 * The functions keep no state; the domain reaches the last step as a field of HandlerUrlFacts. A
 * failed choice or assembly comes back as an outcome, not as an exception.
 */
#include "service/hosted_flow/handler_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "service/errors.h"
#include "service/hosted_flow/query_items.h"

namespace service {

ServiceRequest getProjectConfigRequest() {
  ServiceRequest request;
  request.endpoint = "getProjectConfig";
  request.base = Base::kV3;
  return request;
}

std::optional<std::string> hostOfAuthDomain(const std::string& domain) {
  const std::string url = domain.find("://") == std::string::npos ? "https://" + domain : domain;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // The flag admits schemes that curl cannot transfer with, since only the host is read here.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                     CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return std::nullopt;
  }
  // The host text is allocated by curl, so it is copied before curl_free releases it.
  std::string text(host);
  curl_free(host);
  if (text.empty()) return std::nullopt;
  return text;
}

Outcome<std::string> authDomainOf(const Json& projectConfig,
                                  const std::optional<std::string>& customAuthDomain,
                                  const std::vector<std::string>& hostingSuffixes) {
  std::vector<std::string> authorized;
  // A missing or non-array list leaves no authorized domains, so both ways below end in a failure.
  if (const auto it = projectConfig.find("authorizedDomains");
      it != projectConfig.end() && it->is_array()) {
    for (const auto& domain : *it) {
      if (domain.is_string()) authorized.push_back(domain.get<std::string>());
    }
  }
  // An empty custom domain counts as none. One that is set but not listed fails here and never
  // falls back to a hosting domain.
  if (customAuthDomain && !customAuthDomain->empty()) {
    const auto host = hostOfAuthDomain(*customAuthDomain);
    if (host && std::find(authorized.begin(), authorized.end(), *host) != authorized.end()) {
      return Outcome<std::string>::success(*host);
    }
    return Outcome<std::string>::failure(authError(
        AuthErrorCode::kUnauthorizedDomain,
        "Error while validating application identity: The configured custom domain is not "
        "allowlisted."));
  }
  // The order of the suffixes outranks the order of the domains: with suffixes ".one", ".two" and
  // domains "my.two", "my.one", the result is "my.one". "y.one" would be passed over, being only
  // one character longer than its suffix.
  for (const auto& suffix : hostingSuffixes) {
    for (const auto& domain : authorized) {
      if (domain.size() >= suffix.size() + 2 && domain.ends_with(suffix)) {
        return Outcome<std::string>::success(domain);
      }
    }
  }
  return Outcome<std::string>::failure(internalError(projectConfig));
}

Outcome<std::string> signInHandlerUrl(const OAuthProvider& provider, const HandlerUrlFacts& facts) {
  // The items are written to the URL in the order they are added, so new ones must be placed with
  // care. A missing bundle identifier is still sent, as an empty "ibi".
  QueryItems items = {{"apiKey", facts.apiKey},
                      {"authType", kSignInAuthType},
                      {"ibi", facts.bundleIdentifier.value_or("")},
                      {"sessionId", facts.hashedSessionId},
                      {"v", facts.userAgent},
                      {"eventId", facts.eventId},
                      {"providerId", provider.providerId}};
  // Exactly one of "clientId" and "appId" is sent.
  if (provider.usingClientIdScheme) {
    items.emplace_back("clientId", facts.clientId.value_or(""));
  } else {
    items.emplace_back("appId", facts.appId);
  }
  if (facts.tenantId) items.emplace_back("tid", *facts.tenantId);
  if (provider.scopes && !provider.scopes->empty()) {
    std::string joined;
    for (const auto& scope : *provider.scopes) {
      if (!joined.empty()) joined += ',';
      joined += scope;
    }
    // The commas are escaped with the rest of the value: scopes "a" and "b" become "scopes=a%2Cb".
    items.emplace_back("scopes", std::move(joined));
  }
  if (provider.customParameters && !provider.customParameters->empty()) {
    try {
      // dump() throws when a string is not valid UTF-8; the exception is turned into a failed
      // outcome here.
      items.emplace_back("customParameters", Json(*provider.customParameters).dump());
    } catch (const Json::exception& failure) {
      return Outcome<std::string>::failure(internalError(std::nullopt, failure.what()));
    }
  }
  if (facts.languageCode && !facts.languageCode->empty()) {
    items.emplace_back("hl", *facts.languageCode);
  }
  std::string url = facts.emulator ? "http://" + facts.authDomain + "/emulator/auth/handler"
                                   : "https://" + facts.authDomain + "/__/auth/handler";
  url += '?';
  url += encodeQueryItems(items);
  // The token goes last because a fragment follows the query; browsers do not send it to the
  // server.
  if (facts.appCheckToken) {
    url += "#fac=";
    // An item with an empty name encodes as "=" and the value, so dropping the first character
    // leaves the escaped token: "a+b" gives "=a%2Bb", then "a%2Bb".
    url += encodeQueryItems({{"", *facts.appCheckToken}}).substr(1);
  }
  return Outcome<std::string>::success(std::move(url));
}

}  // namespace service
