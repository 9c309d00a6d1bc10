#include "platform/transport/bridge_messages.h"

#include <algorithm>

namespace platform {

namespace {

// Text of a frame member, when it is a string; moved out of the parsed frame.
std::optional<std::string> stringMember(JSObject& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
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

PageMessage readListenerMessage(const std::string& type, JSObject& message,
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

// Whether arrays and objects nest deeper than the limit (brackets inside strings do not count).
// Checked before parsing, so the parser's recursion stays bounded and needs no callback.
bool nestedTooDeeply(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

PageMessage readPageMessage(std::string_view text) {
  if (nestedTooDeeply(text)) return MalformedMessage{nullptr, "The message is nested too deeply."};
  JSObject message = JSObject::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return MalformedMessage{nullptr, "The message is not valid JSON."};
  if (!message.is_object()) return MalformedMessage{nullptr, "The message is not a JSON object."};

  auto typeMember = message.find("type");
  if (typeMember == message.end() || !typeMember->is_string()) {
    return MalformedMessage{callbackIdOf(message), "The message has no \"type\"."};
  }
  const std::optional<std::string> type = typeMember->get<std::string>();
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

// Answer and event frames are written as text around the JSON of their values: no tree is built
// for the envelope.
namespace {

// Appends `value` as JSON; text from plugins may hold invalid UTF-8, which is replaced.
void appendJson(std::string& out, const JSObject& value) {
  nlohmann::detail::serializer<JSObject> serializer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      JSObject::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

void appendJsonString(std::string& out, std::string_view text) {
  // Plain printable ASCII needs no escaping; anything else goes through the serializer.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) return appendJson(out, JSObject(text));
  out += '"';
  out += text;
  out += '"';
}

void appendCallbackId(std::string& out, const CallbackId& callbackId) {
  if (callbackId.is_string()) {
    appendJsonString(out, callbackId.get_ref<const std::string&>());
  } else {
    appendJson(out, callbackId);
  }
}

}  // namespace

std::string successMessage(const CallbackId& callbackId, const std::optional<JSObject>& data) {
  std::string frame = R"({"type":"result","callbackId":)";
  appendCallbackId(frame, callbackId);
  frame += R"(,"success":true)";
  if (data) {
    frame += R"(,"data":)";
    appendJson(frame, *data);
  }
  frame += '}';
  return frame;
}

std::string errorMessage(const CallbackId& callbackId, std::string_view message,
                         std::optional<std::string> code) {
  std::string frame = R"({"type":"result",)";
  if (!callbackId.is_null()) {
    frame += R"("callbackId":)";
    appendCallbackId(frame, callbackId);
    frame += ',';
  }
  frame += R"("success":false,"error":{"message":)";
  appendJsonString(frame, message);
  if (code) {
    frame += R"(,"code":)";
    appendJsonString(frame, *code);
  }
  frame += "}}";
  return frame;
}

std::string resultMessage(const CallbackId& callbackId, const CallAnswer& answer) {
  if (answer.kind == CallAnswer::Kind::kResolve) return successMessage(callbackId, answer.data);
  if (answer.kind == CallAnswer::Kind::kUnimplemented) {
    return errorMessage(callbackId, answer.message, "UNIMPLEMENTED");
  }
  return errorMessage(callbackId, answer.message, answer.code);
}

std::string eventMessage(std::string_view pluginId, std::string_view eventName,
                         const JSObject& data) {
  std::string frame = R"({"type":"event","pluginId":)";
  appendJsonString(frame, pluginId);
  frame += R"(,"eventName":)";
  appendJsonString(frame, eventName);
  frame += R"(,"data":)";
  appendJson(frame, data);
  frame += '}';
  return frame;
}

}  // namespace platform
