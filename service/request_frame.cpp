/*
 * Builds the HTTP request for one service call from a settings snapshot and the call's own data,
 * keeping no state between calls. frameRequest drives the work: the URL first, then the headers,
 * then the serialised body, with a failure returned as soon as the URL or body cannot be made. The
 * API key and endpoint are checked against character lists, not escaped, so a bad one fails
 * instead of changing the URL. The agent-string functions stand apart: requestHeaders sends
 * settings.userAgent as given and does not call them.
 */
#include "service/request_frame.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "service/errors.h"

namespace service {
namespace {

// The cast matters: std::isalnum has undefined behaviour for a negative char, which bytes above
// 0x7f can be.
bool isUnreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// Empty text passes, so a caller that needs a value must test for emptiness itself.
bool allOf(const std::string& text, bool (*accept)(char)) {
  return std::all_of(text.begin(), text.end(), accept);
}

// Lets "accounts:revokeToken" and paths with slashes through. "?", "#", "&" and "%" fail, so an
// endpoint cannot begin a query or fragment ahead of the API key.
bool isEndpointChar(char c) { return isUnreserved(c) || c == ':' || c == '/'; }

// Carriage return and line feed count as control characters here. Tab is let through, and so are
// bytes from 0x80 up, so UTF-8 text passes.
bool hasControlCharacter(const std::string& value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

bool isHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool isIpv4(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool isIpv6(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Every space and comma becomes "_"; other white space and the separators are removed.
std::string agentToken(const std::string& text) {
  // For example "My App, v(2)" becomes "My_App__v2": the comma and the blank after it each give
  // their own "_", while the brackets vanish.
  static constexpr std::string_view kRemoved = "()<>@;:\\\"/[]?={}";
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == ',') {
      out += '_';
    } else if (std::isspace(static_cast<unsigned char>(c)) != 0 ||
               kRemoved.find(c) != std::string_view::npos) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> requestUrl(const FrameSettings& settings,
                                      const ServiceRequest& request) {
  // The key is required on all three bases, so it is checked once before the switch.
  if (settings.apiKey.empty() || !allOf(settings.apiKey, isUnreserved)) return std::nullopt;
  if (!allOf(request.endpoint, isEndpointChar)) return std::nullopt;

  std::string host;
  std::string path;
  switch (request.base) {
    case Base::kV3:
      if (request.endpoint.empty()) return std::nullopt;
      host = settings.hosts.api;
      path = "/identitytoolkit/v3/relyingparty/" + request.endpoint + "?key=" + settings.apiKey;
      break;
    case Base::kV2:
      if (request.endpoint.empty()) return std::nullopt;
      host = settings.hosts.identityToolkit;
      // extraQuery is joined on as it stands, so it must bring its own leading "&". The other two
      // bases ignore it.
      path = "/v2/" + request.endpoint + "?key=" + settings.apiKey + request.extraQuery;
      break;
    // The endpoint plays no part in this URL, so unlike the other cases an empty one is accepted.
    case Base::kSecureToken:
      host = settings.hosts.secureToken;
      path = "/v1/token?key=" + settings.apiKey;
      break;
  }
  if (settings.emulatorHostAndPort) {
    return "http://" + *settings.emulatorHostAndPort + "/" + host + path;
  }
  return "https://" + host + path;
}

Headers requestHeaders(const FrameSettings& settings) {
  Headers headers;
  // Absent and empty values are skipped, so a header is either sent with content or not at all.
  // The order of the calls below is the sending order.
  const auto add = [&](const char* name, const std::optional<std::string>& value) {
    if (!value || value->empty() || hasControlCharacter(*value)) return;
    headers.emplace_back(name, *value);
  };
  add("Content-Type", "application/json");
  add("X-Client-Version",
      std::string("iOS/FirebaseSDK/") + kClientVersion + "/" + kFrameworkMarker);
  add("X-Ios-Bundle-Identifier", settings.bundleIdentifier);
  add("X-Firebase-GMPID", settings.appId);
  add("Accept-Language", settings.acceptLanguage);
  add("X-Firebase-Locale", settings.languageCode);
  add("X-Firebase-Client", settings.heartbeat);
  add("X-Firebase-AppCheck", settings.appCheckToken);
  add("User-Agent", settings.userAgent);
  return headers;
}

Outcome<FramedRequest> frameRequest(const FrameSettings& settings, const ServiceRequest& request) {
  auto url = requestUrl(settings, request);
  if (!url) {
    return Outcome<FramedRequest>::failure(
        internalError(std::nullopt, "The request URL cannot be formed from its parts."));
  }
  FramedRequest framed;
  // Presence alone decides the method: an empty JSON object is still a POST.
  framed.method = request.body ? "POST" : "GET";
  framed.url = std::move(*url);
  framed.headers = requestHeaders(settings);
  if (request.body) {
    // A body that is present but holds JSON null, an array or a plain value is refused here.
    if (!request.body->is_object()) {
      return Outcome<FramedRequest>::failure(
          internalError(std::nullopt, "The request body is not a JSON object."));
    }
    try {
      // Texts that are not UTF-8 cannot be serialised as JSON.
      framed.body = request.body->dump();
    } catch (const platform::JSObject::exception& e) {
      return Outcome<FramedRequest>::failure(internalError(std::nullopt, e.what()));
    }
  }
  return Outcome<FramedRequest>::success(std::move(framed));
}

Outcome<std::string> emulatorHostAndPort(const std::string& host, long long port) {
  const auto refuse = [](std::string message) {
    return Outcome<std::string>::failure(Error::other(std::move(message)));
  };
  if (port < 1 || port > 65535) {
    return refuse("The emulator port must be a number from 1 to 65535.");
  }
  const std::string portText = ":" + std::to_string(port);
  std::string bare = host;
  // Brackets promise an IPv6 literal, so "[localhost]" is refused. "[]" is too short for this
  // branch and is refused further down, because a bracket is not a host name character.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
    if (isIpv6(bare)) return Outcome<std::string>::success("[" + bare + "]" + portText);
  } else if (bare.find(':') != std::string::npos) {
    // A colon without brackets is accepted only as a bare IPv6 literal: "::1" with port 9099 gives
    // "[::1]:9099", while "localhost:9099" falls through to the refusal.
    if (isIpv6(bare)) return Outcome<std::string>::success("[" + bare + "]" + portText);
  } else if (!bare.empty() && bare.size() <= 253 && allOf(bare, isHostNameChar) &&
             bare.front() != '.' && bare.find("..") == std::string::npos) {
    // Dotted IPv4 addresses also come out here, since digits and dots are host name characters.
    // The 253 limit is the longest name DNS allows in text form.
    return Outcome<std::string>::success(bare + portText);
  } else if (isIpv4(bare)) {
    return Outcome<std::string>::success(bare + portText);
  }
  return refuse(
      "The emulator host must be a host name or an IP address, without scheme, port, path, user "
      "or blanks.");
}

// Bundle "com.example.app", short version "1.2", model "iPhone 15" and system "17.0" give
// "com.example.app/1.2 iPhone_15/17.0 hw/sim". Without a bundle identifier the name is "proc_"
// plus the process name. The system version and hardware tag are inserted without cleaning.
std::string standardAgentString(const AgentFacts& facts) {
  std::string application = facts.bundleIdentifier && !facts.bundleIdentifier->empty()
                                ? agentToken(*facts.bundleIdentifier)
                                : "proc_" + agentToken(facts.processName);
  // The build version stands in only when the short version is empty before cleaning; if the
  // chosen text cleans down to nothing, the "/" is dropped with it.
  const std::string version =
      agentToken(!facts.shortVersion.empty() ? facts.shortVersion : facts.buildVersion);
  if (!version.empty()) application += "/" + version;
  return application + " " + agentToken(facts.deviceModel) + "/" + facts.systemVersion + " hw/" +
         facts.hardwareTag;
}

std::string userAgent(const AgentFacts& facts) {
  return std::string(kUserAgentProduct) + "/" + kClientVersion + " " + standardAgentString(facts);
}

}  // namespace service
