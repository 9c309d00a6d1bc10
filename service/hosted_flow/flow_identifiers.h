// The identifiers of one hosted sign-in flow: the event ID that the callback must echo, and the
// session ID that ties the hosted page (which sees only its hash) to the credential's
// "verifyAssertion" (which carries it in the clear).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace service {

struct FlowIdentifiers {
  std::string eventId;
  std::string sessionId;
};

// `count` letters "A" to "Z", each drawn uniformly from the system's secure random source; nothing
// when that source fails.
std::optional<std::string> randomUppercaseLetters(std::size_t count);

// A fresh event ID and session ID of 10 letters each, drawn independently.
std::optional<FlowIdentifiers> drawFlowIdentifiers();

// SHA-256 of the session ID's bytes as 64 lowercase hexadecimal digits.
std::string hashedSessionId(std::string_view sessionId);

}  // namespace service
