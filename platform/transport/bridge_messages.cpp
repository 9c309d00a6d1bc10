#include "platform/transport/bridge_messages.h"

namespace platform {

namespace {

// Text of a frame member, when it is a string.
std::optional<std::string> stringMember(const JSObject& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

CallbackId callbackIdOf(const JSObject& message) {
  auto it = message.find("callbackId");
  if (it == message.end()) return nullptr;
  if (it->is_string() || it->is_number_integer()) return *it;
  return nullptr;
}

std::string needs(std::string_view type, std::string_view member) {
  return "The \"" + std::string(type) + "\" message needs \"" + std::string(member) +
         "\" as a string.";
}

PageMessage readCall(JSObject& message, CallbackId callbackId) {
  auto pluginId = stringMember(message, "pluginId");
  if (!pluginId) return MalformedMessage{std::move(callbackId), needs("call", "pluginId")};
  auto methodName = stringMember(message, "methodName");
  if (!methodName) return MalformedMessage{std::move(callbackId), needs("call", "methodName")};
  JSObject options = JSObject::object();
  auto it = message.find("options");
  if (it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      return MalformedMessage{std::move(callbackId),
                              "The \"call\" message needs \"options\" as an object."};
    }
    options = std::move(*it);
  }
  return CallMessage{std::move(callbackId), std::move(*pluginId), std::move(*methodName),
                     std::move(options)};
}

PageMessage readListenerMessage(const std::string& type, const JSObject& message,
                                CallbackId callbackId) {
  auto pluginId = stringMember(message, "pluginId");
  if (!pluginId) return MalformedMessage{std::move(callbackId), needs(type, "pluginId")};
  if (type == "removeAllListeners") {
    return RemoveAllListenersMessage{std::move(callbackId), std::move(*pluginId)};
  }
  if (type == "addListener") {
    auto eventName = stringMember(message, "eventName");
    if (!eventName) return MalformedMessage{std::move(callbackId), needs(type, "eventName")};
    return AddListenerMessage{std::move(callbackId), std::move(*pluginId), std::move(*eventName)};
  }
  auto listenerId = stringMember(message, "listenerId");
  if (!listenerId) return MalformedMessage{std::move(callbackId), needs(type, "listenerId")};
  return RemoveListenerMessage{std::move(callbackId), std::move(*pluginId), std::move(*listenerId)};
}

std::string serialize(const JSObject& message) {
  // Text from plugins may hold invalid UTF-8; replace it rather than fail.
  return message.dump(-1, ' ', false, JSObject::error_handler_t::replace);
}

}  // namespace

PageMessage readPageMessage(std::string_view text) {
  std::string problem;
  JSObject message = parseBoundedJson<JSObject>(text, &problem);
  if (problem == kJsonTooDeep) return MalformedMessage{nullptr, "The message is nested too deeply."};
  if (message.is_discarded()) return MalformedMessage{nullptr, "The message is not valid JSON."};
  if (!message.is_object()) return MalformedMessage{nullptr, "The message is not a JSON object."};

  auto type = stringMember(message, "type");
  if (!type) return MalformedMessage{callbackIdOf(message), "The message has no \"type\"."};
  if (*type == "hello") {
    auto token = stringMember(message, "token");
    if (!token) return MalformedMessage{nullptr, needs("hello", "token")};
    return HelloMessage{std::move(*token)};
  }
  if (*type != "call" && *type != "addListener" && *type != "removeListener" &&
      *type != "removeAllListeners") {
    CallbackId callbackId = callbackIdOf(message);
    return OtherMessage{std::move(*type), std::move(callbackId), std::move(message)};
  }
  CallbackId callbackId = callbackIdOf(message);
  if (callbackId.is_null()) {
    return MalformedMessage{nullptr, "The \"" + *type +
                                         "\" message needs \"callbackId\" as a string or an "
                                         "integer."};
  }
  if (*type == "call") return readCall(message, std::move(callbackId));
  return readListenerMessage(*type, message, std::move(callbackId));
}

std::string readyMessage(const std::vector<std::shared_ptr<Plugin>>& plugins) {
  JSObject list = JSObject::array();
  for (const auto& plugin : plugins) {
    JSObject methods = JSObject::array();
    for (const auto& method : plugin->pluginMethods()) {
      methods.push_back({{"name", method.name}, {"rtype", method.returnType}});
    }
    list.push_back({{"name", plugin->jsName()}, {"methods", std::move(methods)}});
  }
  return serialize({{"type", "ready"}, {"plugins", std::move(list)}});
}

std::string successMessage(const CallbackId& callbackId, std::optional<JSObject> data) {
  JSObject message = {{"type", "result"}, {"callbackId", callbackId}, {"success", true}};
  if (data) message["data"] = std::move(*data);
  return serialize(message);
}

std::string errorMessage(const CallbackId& callbackId, std::string_view message,
                         std::optional<std::string> code) {
  JSObject error = {{"message", message}};
  if (code) error["code"] = std::move(*code);
  JSObject answer = {{"type", "result"}};
  if (!callbackId.is_null()) answer["callbackId"] = callbackId;
  answer["success"] = false;
  answer["error"] = std::move(error);
  return serialize(answer);
}

std::string resultMessage(const CallbackId& callbackId, const CallAnswer& answer) {
  if (answer.kind == CallAnswer::Kind::kResolve) return successMessage(callbackId, answer.data);
  std::optional<std::string> code = answer.code;
  if (answer.kind == CallAnswer::Kind::kUnimplemented) code = "UNIMPLEMENTED";
  return errorMessage(callbackId, answer.message, code);
}

std::string eventMessage(std::string_view pluginId, std::string_view eventName,
                         const JSObject& data) {
  return serialize(
      {{"type", "event"}, {"pluginId", pluginId}, {"eventName", eventName}, {"data", data}});
}

}  // namespace platform
