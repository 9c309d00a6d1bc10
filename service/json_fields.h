// Reading members of the service's JSON objects: a string member, or nothing when it is absent or
// of another kind.
#pragma once

#include <optional>
#include <string>

#include "platform/json.h"

namespace service {

inline std::optional<std::string> stringField(const platform::Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// As `stringField`, with the empty string counted as absent.
inline std::optional<std::string> nonEmptyStringField(const platform::Json& object,
                                                      const char* key) {
  auto value = stringField(object, key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// True only when the member is the boolean true.
inline bool boolField(const platform::Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace service
