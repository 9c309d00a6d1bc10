/*
 * Copies a JSON value recursively into the page's form, member by member, and gives up on the
 * whole value as soon as one part cannot be carried, so callers get a full copy or nothing.
 */
#include "platform/bridge/bridge_value.h"

#include <cmath>

namespace platform {
namespace {

// Deeper values are refused rather than walked, so that hostile nesting cannot exhaust the stack.
constexpr int kMaxDepth = 512;

std::optional<JSObject> convert(const Json& value, int depth) {
  // The outermost value has depth 0, so 513 nested levels pass and the next one is refused.
  if (depth > kMaxDepth) return std::nullopt;
  switch (value.type()) {
    case Json::value_t::object: {
      JSObject object = JSObject::object();
      for (const auto& [key, member] : value.items()) {
        auto converted = convert(member, depth + 1);
        if (!converted) return std::nullopt;
        object[key] = std::move(*converted);
      }
      return object;
    }
    case Json::value_t::array: {
      JSObject array = JSObject::array();
      for (const auto& element : value) {
        auto converted = convert(element, depth + 1);
        if (!converted) return std::nullopt;
        array.push_back(std::move(*converted));
      }
      return array;
    }
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return std::nullopt;
      return JSObject(value.get<double>());
    case Json::value_t::number_integer:
      return JSObject(value.get<std::int64_t>());
    // Kept apart from the signed case because values above 9223372036854775807 do not fit
    // std::int64_t.
    case Json::value_t::number_unsigned:
      return JSObject(value.get<std::uint64_t>());
    case Json::value_t::string:
      return JSObject(value.get<std::string>());
    case Json::value_t::boolean:
      return JSObject(value.get<bool>());
    case Json::value_t::null:
      return JSObject(nullptr);
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return std::nullopt;
  }
  // Reached only if type() holds a value outside the enumerators above, each of which returns.
  return std::nullopt;
}

}  // namespace

std::optional<JSObject> toBridgeValue(const Json& value) { return convert(value, 0); }

}  // namespace platform
