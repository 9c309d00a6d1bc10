/*
 * Picks the URL scheme on which a hosted page returns to the app, falling back to a scheme built
 * from the app ID when the reversed client ID is not registered.
 */
#include "service/callback_scheme.h"

#include <algorithm>
#include <cctype>

namespace service {

// Cuts the view from the front and joins the parts backwards, so "123.apps.example" becomes
// "example.apps.123". Text without a dot comes back unchanged, and empty text gives one empty
// part.
std::string reversedClientId(std::string_view clientId) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = clientId.find('.');
    parts.push_back(clientId.substr(0, dot));
    if (dot == std::string_view::npos) break;
    clientId.remove_prefix(dot + 1);
  }
  std::string reversed;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part != parts.rbegin()) reversed += '.';
    reversed += *part;
  }
  return reversed;
}

bool isUrlSchemeRegistered(std::string_view scheme,
                           const std::vector<std::string>& registeredSchemes) {
  auto sameWithoutCase = [&](const std::string& registered) {
    // The four-iterator form compares lengths too, so a mere prefix does not match. The unsigned
    // char parameters keep tolower defined for bytes above 127.
    return std::equal(
        scheme.begin(), scheme.end(), registered.begin(), registered.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
  };
  return std::any_of(registeredSchemes.begin(), registeredSchemes.end(), sameWithoutCase);
}

CallbackScheme callbackScheme(const Options& options,
                              const std::vector<std::string>& registeredSchemes) {
  if (auto clientId = options.clientId()) {
    auto reversed = reversedClientId(*clientId);
    if (isUrlSchemeRegistered(reversed, registeredSchemes)) return {std::move(reversed), true};
  }
  // For the app ID "1:23:ios" this gives "app-1-23-ios"; a colon may not occur in a URL scheme.
  std::string scheme = "app-" + options.googleAppId().value_or("");
  std::replace(scheme.begin(), scheme.end(), ':', '-');
  return {std::move(scheme), false};
}

}  // namespace service
