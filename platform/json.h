// JSON value types shared by the bridge, the plugin and the client. Page objects keep their key
// order (`JSObject`), because the order of writes is part of what the page receives.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {
using Json = nlohmann::json;
using JSObject = nlohmann::ordered_json;

// Deepest nesting of arrays and objects read from outside (the page, the service, stored files).
// Copying, comparing and writing a value recurse once per level, so a deeper value could exhaust
// the stack; no real message comes near this.
inline constexpr int kMaxJsonDepth = 64;

// What `parseBoundedJson` reports for text nested deeper than `kMaxJsonDepth`.
inline constexpr std::string_view kJsonTooDeep = "nested more than 64 levels deep";

// Whether `text` is printable ASCII without a quote or a backslash: then, inside quotes, it is its
// own JSON string, with nothing to escape.
inline bool needsNoJsonEscapes(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

// Parses `text` without building anything deeper than `kMaxJsonDepth` (the parser itself does not
// recurse). A discarded value when the text is not JSON or nests too deeply; `problem`, when
// given, receives why (`kJsonTooDeep` or the parser's message).
template <typename J = Json>
J parseBoundedJson(std::string_view text, std::string* problem = nullptr) {
  bool tooDeep = false;
  const auto limit = [&tooDeep](int depth, typename J::parse_event_t, J&) {
    if (depth > kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  J parsed(J::value_t::discarded);
  try {
    parsed = J::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/problem != nullptr);
  } catch (const typename J::exception& error) {
    // Only thrown when `problem` was given; the check also spares g++ under TSan a false
    // null-pointer warning here.
    if (problem != nullptr) *problem = error.what();
    return J(J::value_t::discarded);
  }
  if (!tooDeep) return parsed;
  if (problem != nullptr) *problem = kJsonTooDeep;
  return J(J::value_t::discarded);
}

}  // namespace platform
