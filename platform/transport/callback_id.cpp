/*
 * Builds an id's JSON and plain text together. Even an empty string yields two quotes as JSON, so
 * empty JSON can stand for "none".
 */
#include "platform/transport/callback_id.h"

namespace platform {

CallbackId CallbackId::ofString(std::string text) {
  std::string json;
  if (needsNoJsonEscapes(text)) {
    json.reserve(text.size() + 2);
    json += '"';
    json += text;
    json += '"';
  } else {
    json = JSObject(text).dump(-1, ' ', false, JSObject::error_handler_t::replace);
  }
  return CallbackId(std::move(json), std::move(text));
}

CallbackId CallbackId::ofInteger(std::int64_t value) {
  std::string digits = std::to_string(value);
  // Digits are valid JSON as they stand. The integer 42 and the string "42" share their text but
  // differ in JSON, so they compare unequal.
  return CallbackId(digits, digits);
}

CallbackId CallbackId::ofInteger(std::uint64_t value) {
  std::string digits = std::to_string(value);
  return CallbackId(digits, digits);
}

CallbackId CallbackId::of(const JSObject& value) {
  if (value.is_string()) return ofString(value.get<std::string>());
  // Must precede the integer test, which also accepts unsigned values: 2^63 does not fit in
  // int64_t.
  if (value.is_number_unsigned()) return ofInteger(value.get<std::uint64_t>());
  if (value.is_number_integer()) return ofInteger(value.get<std::int64_t>());
  return {};
}

JSObject CallbackId::value() const {
  if (none()) return nullptr;
  return JSObject::parse(json_, nullptr, /*allow_exceptions=*/false);
}

}  // namespace platform
