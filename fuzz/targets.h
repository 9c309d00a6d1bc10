// The fuzz targets: one function per parser of outside input, fed arbitrary bytes. Each runs the
// parser and the checks of what it produced; a crash, a sanitizer report or a failed check is a
// finding. The fuzzers (built by scripts/fuzz) and the unit suite's replay of the corpus and of
// every input that ever crashed call the same functions.
#pragma once

#include <string_view>

namespace fuzzing {

using Target = void (*)(std::string_view input);

struct NamedTarget {
  const char* name;  // also the folder of its corpus and regressions under fuzz/
  Target run;
};

void propertyList(std::string_view input);   // XML and binary property lists
void bridgeMessage(std::string_view input);  // frames the page sends
void serviceReply(std::string_view input);   // a reply body with its status and call
void serviceError(std::string_view input);   // error strings and error objects of the service
void idToken(std::string_view input);        // ID tokens and their claims
void tokenReply(std::string_view input);     // token call replies and lifetimes
void emailLink(std::string_view input);      // email links and their query strings
void callbackUrl(std::string_view input);    // URLs the hosted pages open into the app
void storedRecord(std::string_view input);   // the stored user record
void deviceProfile(std::string_view input);  // the device profile (--device, /system/device)

inline constexpr NamedTarget kTargets[] = {
    {"property_list", propertyList}, {"bridge_message", bridgeMessage},
    {"service_reply", serviceReply}, {"service_error", serviceError},
    {"id_token", idToken},           {"token_reply", tokenReply},
    {"email_link", emailLink},       {"callback_url", callbackUrl},
    {"stored_record", storedRecord}, {"device_profile", deviceProfile},
};

// Stops the process when a check on a parser's result fails: the fuzzer records the input.
void check(bool condition, const char* what);

}  // namespace fuzzing
