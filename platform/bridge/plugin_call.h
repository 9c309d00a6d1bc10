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

#include "platform/json.h"

namespace platform {

struct CallAnswer {
  enum class Kind { kResolve, kReject, kUnimplemented };
  Kind kind = Kind::kResolve;
  std::optional<JSObject> data;     // resolve with data
  std::string message;              // reject, unimplemented
  std::optional<std::string> code;  // reject; "UNIMPLEMENTED" is the page's code for unimplemented
};

class PluginCall {
 public:
  using AnswerSink = std::function<void(const CallAnswer&)>;

  PluginCall(std::string callbackId, std::string methodName, JSObject options, AnswerSink sink);

  const std::string& callbackId() const { return callbackId_; }
  const std::string& methodName() const { return methodName_; }
  const JSObject& options() const { return options_; }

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
  AnswerSink sink_;
  std::atomic<bool> answered_{false};
};

using PluginCallPtr = std::shared_ptr<PluginCall>;

}  // namespace platform
