/*
 * Carries one page call from its options to a single answer. The constructor keeps the options
 * only when they hold members, and the getters treat a missing key and a value of the wrong type
 * alike. Each way of answering builds a CallAnswer and hands it to answer(), where an atomic flag
 * lets the first one through to the route's sink.
 */
#include "platform/bridge/plugin_call.h"

namespace platform {

namespace {

class FunctionSink : public CallAnswerSink {
 public:
  explicit FunctionSink(AnswerFunction function) : function_(std::move(function)) {}
  void deliver(std::string_view, const CallAnswer& answer) override {
    if (function_) function_(answer);
  }

 private:
  AnswerFunction function_;
};

}  // namespace

AnswerRoute AnswerRoute::to(AnswerFunction function) {
  // The function already stands for one caller, so replyTo stays empty and FunctionSink ignores
  // it.
  return {std::make_shared<FunctionSink>(std::move(function)), {}};
}

PluginCall::PluginCall(std::string callbackId, std::string methodName, JSObject options,
                       AnswerRoute route)
    : callbackId_(std::move(callbackId)),
      methodName_(std::move(methodName)),
      // Only an object with members is kept: making an empty one would allocate.
      options_(options.is_object() && !options.empty() ? std::move(options) : JSObject()),
      route_(std::move(route)) {}

const JSObject& PluginCall::options() const {
  static const JSObject none = JSObject::object();
  return options_.is_null() ? none : options_;
}

std::optional<std::string> PluginCall::getString(const std::string& key) const {
  // On a null options_ find gives end(), so a call without options takes the same path as a
  // missing key.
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
  // A number written as 3.0 is held as a float and counts as absent. 9223372036854775808 is held
  // unsigned and would turn negative in the cast, so it is refused too.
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
  // The exchange sets the flag and reads its old value in one step, so of two threads answering at
  // once just one delivers.
  if (answered_.exchange(true)) return;
  if (route_.sink) route_.sink->deliver(route_.replyTo, answer);
}

}  // namespace platform
