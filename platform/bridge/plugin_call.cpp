#include "platform/bridge/plugin_call.h"

namespace platform {

PluginCall::PluginCall(std::string callbackId, std::string methodName, JSObject options,
                       AnswerSink sink)
    : callbackId_(std::move(callbackId)),
      methodName_(std::move(methodName)),
      options_(options.is_object() ? std::move(options) : JSObject::object()),
      sink_(std::move(sink)) {}

std::optional<std::string> PluginCall::getString(const std::string& key) const {
  auto it = options_.find(key);
  if (it == options_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string PluginCall::getString(const std::string& key, const std::string& fallback) const {
  return getString(key).value_or(fallback);
}

bool PluginCall::getBool(const std::string& key, bool fallback) const {
  auto it = options_.find(key);
  if (it == options_.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

std::optional<JSObject> PluginCall::getObject(const std::string& key) const {
  auto it = options_.find(key);
  if (it == options_.end() || !it->is_object()) return std::nullopt;
  return *it;
}

std::optional<std::int64_t> PluginCall::getInt(const std::string& key) const {
  auto it = options_.find(key);
  if (it == options_.end()) return std::nullopt;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return it->get<std::int64_t>();
  }
  return std::nullopt;
}

void PluginCall::resolve() { answer({CallAnswer::Kind::kResolve, std::nullopt, {}, std::nullopt}); }

void PluginCall::resolve(JSObject data) {
  answer({CallAnswer::Kind::kResolve, std::move(data), {}, std::nullopt});
}

void PluginCall::reject(std::string message, std::optional<std::string> code) {
  answer({CallAnswer::Kind::kReject, std::nullopt, std::move(message), std::move(code)});
}

void PluginCall::unimplemented(std::string message) {
  answer({CallAnswer::Kind::kUnimplemented, std::nullopt, std::move(message), "UNIMPLEMENTED"});
}

void PluginCall::answer(CallAnswer answer) {
  if (answered_.exchange(true)) return;
  if (sink_) sink_(answer);
}

}  // namespace platform
