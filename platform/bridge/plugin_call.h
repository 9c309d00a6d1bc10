// One call from the page to a plugin method: its options with the four typed getters, and the
// three ways to answer it (resolve, reject, not implemented). The first answer is delivered to the
// page; later answers are dropped, as the page's callback is gone by then.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform {

struct CallAnswer {
  enum class Kind { kResolve, kReject, kUnimplemented };
  Kind kind = Kind::kResolve;
  std::optional<JSObject> data;     // resolve with data
  std::string message;              // reject, unimplemented
  std::optional<std::string> code;  // reject; "UNIMPLEMENTED" is the page's code for unimplemented
};

// Receives the answers of calls. A page connection keeps one for all of its calls, so that a call
// carries no closure of its own; `replyTo` is what the connection needs to find the caller.
class CallAnswerSink {
 public:
  virtual ~CallAnswerSink() = default;
  virtual void deliver(std::string_view replyTo, const CallAnswer& answer) = 0;
};

using AnswerFunction = std::function<void(const CallAnswer&)>;

// Where a call's answer goes.
struct AnswerRoute {
  std::shared_ptr<CallAnswerSink> sink;
  std::string replyTo;

  // A sink of its own for one call, for callers inside the app.
  static AnswerRoute to(AnswerFunction function);
};

class PluginCall {
 public:
  using AnswerSink = AnswerFunction;

  // `options` null stands for none (an empty object).
  PluginCall(std::string callbackId, std::string methodName, JSObject options, AnswerRoute route);
  PluginCall(std::string callbackId, std::string methodName, JSObject options, AnswerSink sink)
      : PluginCall(std::move(callbackId), std::move(methodName), std::move(options),
                   AnswerRoute::to(std::move(sink))) {}

  const std::string& callbackId() const { return callbackId_; }
  const std::string& methodName() const { return methodName_; }
  const JSObject& options() const;

  // Text, required: present only when the key holds a string (the empty string counts).
  std::optional<std::string> getString(const std::string& key) const;
  // Text with default: the key's string, else `fallback`.
  std::string getString(const std::string& key, const std::string& fallback) const;
  // Boolean with default.
  bool getBool(const std::string& key, bool fallback) const;
  // Object: the key's value when it is a JSON object.
  std::optional<JSObject> getObject(const std::string& key) const;
  // Integer: the key's value when it is an integer number (that fits in 64 bits).
  std::optional<std::int64_t> getInt(const std::string& key) const;

  void resolve();
  void resolve(JSObject data);
  void reject(std::string message, std::optional<std::string> code = std::nullopt);
  void unimplemented(std::string message);

  bool answered() const { return answered_.load(); }

 private:
  void answer(CallAnswer answer);

  std::string callbackId_;
  std::string methodName_;
  JSObject options_;
  AnswerRoute route_;
  std::atomic<bool> answered_{false};
};

using PluginCallPtr = std::shared_ptr<PluginCall>;

}  // namespace platform
