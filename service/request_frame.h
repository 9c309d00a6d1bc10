// The frame every service request shares: the URL on one of three bases (with its emulator form),
// the API key query parameter, the fixed header set in its fixed order, and the JSON body. Pure
// functions of a snapshot of the client's settings, so the frame can be checked on its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "service/types.h"

namespace service {

// The three base URLs of the service.
enum class Base { kV3, kV2, kSecureToken };

struct ServiceHosts {
  std::string api = "www.googleapis.com";
  std::string identityToolkit = "identitytoolkit.googleapis.com";
  std::string secureToken = "securetoken.googleapis.com";
  // The project's default hosting domains end with these, tried in this order for the hosted pages.
  std::vector<std::string> hostingSuffixes = {"firebaseapp.com", "web.app"};
};

inline constexpr const char* kClientVersion = "12.19.2";
inline constexpr const char* kFrameworkMarker = "AuthShellCore";
inline constexpr const char* kUserAgentProduct = "AuthShellAuthClient";
inline constexpr const char* kClientType = "CLIENT_TYPE_IOS";

// One call to the service: which endpoint, which base, and the body (absent for GET).
struct ServiceRequest {
  std::string endpoint;  // e.g. "signupNewUser", "accounts:revokeToken"; empty for the token call
  Base base = Base::kV3;
  std::optional<platform::JSObject> body;
  // Query text appended after the API key (only "recaptchaConfig" has one), already escaped.
  std::string extraQuery;
};

// What the frame is built from: the request configuration as it stands when the request is sent.
struct FrameSettings {
  std::string apiKey;
  std::string appId;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> acceptLanguage;  // the bundle's first preferred localization
  std::optional<std::string> languageCode;
  std::optional<std::string> emulatorHostAndPort;  // "host:port", IPv6 hosts in brackets
  std::optional<std::string> heartbeat;            // X-Firebase-Client
  std::optional<std::string> appCheckToken;        // X-Firebase-AppCheck
  std::string userAgent;
  ServiceHosts hosts;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FramedRequest {
  std::string method;  // "POST" or "GET"
  std::string url;
  Headers headers;  // in sending order
  std::optional<std::string> body;
};

// The URL of `request`, or nothing when its parts cannot form one (an API key or endpoint holding
// characters a URL cannot carry).
std::optional<std::string> requestUrl(const FrameSettings& settings, const ServiceRequest& request);

// The headers in their fixed order. Values holding control characters (which could end the header
// line) are left out rather than sent.
Headers requestHeaders(const FrameSettings& settings);

// The whole frame, or the internal error when the URL cannot be formed.
Outcome<FramedRequest> frameRequest(const FrameSettings& settings, const ServiceRequest& request);

// "host:port" for the emulator setting, with IPv6 literals wrapped in brackets; an error when the
// host is not a host name or IP literal, or the port is out of range.
Outcome<std::string> emulatorHostAndPort(const std::string& host, long long port);

// The application part of the standard agent string: what the bundle and process give.
struct AgentFacts {
  std::optional<std::string> bundleIdentifier;
  std::string processName;
  std::string shortVersion;
  std::string buildVersion;
  std::string deviceModel;
  std::string systemVersion;
  std::string hardwareTag = "sim";
};

// The standard agent string: "<app id>[/<version>] <model>/<system version> hw/<tag>".
std::string standardAgentString(const AgentFacts& facts);
// The whole User-Agent value: the client's product token and version, a blank, the agent string.
std::string userAgent(const AgentFacts& facts);

}  // namespace service
