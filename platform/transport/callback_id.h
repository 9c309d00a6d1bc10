// The `callbackId` of a page message: a string or an integer, which the answer echoes unchanged.
// It is kept as the JSON text the answer writes and the text the plugin call is given, both made
// once when the message is read (short ids fit in the strings themselves, so nothing is allocated).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform {

class CallbackId {
 public:
  // None: the message had no callback id that could be read.
  CallbackId() = default;
  CallbackId(std::nullptr_t) {}  // NOLINT: none, as in `{nullptr, "problem"}`

  static CallbackId ofString(std::string text);
  static CallbackId ofInteger(std::int64_t value);
  static CallbackId ofInteger(std::uint64_t value);
  // A string or an integer JSON value; none for any other.
  static CallbackId of(const JSObject& value);

  bool none() const { return json_.empty(); }
  // As JSON, for the answer; empty for none.
  const std::string& json() const { return json_; }
  // The string itself, or the integer's digits: the id the plugin call carries.
  const std::string& text() const { return text_; }
  // As a JSON value (null for none).
  JSObject value() const;

  friend bool operator==(const CallbackId&, const CallbackId&) = default;

 private:
  CallbackId(std::string json, std::string text) : json_(std::move(json)), text_(std::move(text)) {}

  std::string json_;
  std::string text_;
};

}  // namespace platform
