/*
 * Turns JSON text from the page into one typed message, and the app's answers and events into JSON
 * text. Reading checks nesting, envelope, type, callback id and then the members the type needs; a
 * failed check becomes a MalformedMessage that carries the reason. Writing goes two ways: the
 * ready message is built as a JSON tree, while result and event frames are pieced together from
 * text, with appendJson and appendJsonString filling in the values. The frame writers must
 * therefore place commas and braces correctly themselves.
 */
#include "platform/transport/bridge_messages.h"

#include "platform/transport/page_envelope.h"

namespace platform {

namespace {

std::string needs(std::string_view type, std::string_view member) {
  return "The \"" + std::string(type) + "\" message needs \"" + std::string(member) +
         "\" as a string.";
}

// The first member that fails a check names the problem. The callback id goes into the malformed
// message too, so the page can match the error to its call.
PageMessage readCall(PageEnvelope& message, CallbackId callbackId) {
  if (!message.pluginId) return MalformedMessage{std::move(callbackId), needs("call", "pluginId")};
  if (!message.methodName) {
    return MalformedMessage{std::move(callbackId), needs("call", "methodName")};
  }
  if (message.optionsKind == PageEnvelope::Options::kOther) {
    return MalformedMessage{std::move(callbackId),
                            "The \"call\" message needs \"options\" as an object."};
  }
  // kOther is ruled out above, so whatever is not an object here means a call without options,
  // passed on as null.
  JSObject options =
      message.optionsKind == PageEnvelope::Options::kObject ? std::move(message.options) : nullptr;
  return CallMessage{std::move(callbackId), std::move(*message.pluginId),
                     std::move(*message.methodName), std::move(options)};
}

// Expects one of the three listener types: whatever is not one of the first two is read as
// removeListener, so readPageMessage must sort out other types first.
PageMessage readListenerMessage(const std::string& type, PageEnvelope& message,
                                CallbackId callbackId) {
  if (!message.pluginId) return MalformedMessage{std::move(callbackId), needs(type, "pluginId")};
  // Needs no more than the plugin id, so it returns before the other members are checked.
  if (type == "removeAllListeners") {
    return RemoveAllListenersMessage{std::move(callbackId), std::move(*message.pluginId)};
  }
  if (type == "addListener") {
    if (!message.eventName) return MalformedMessage{std::move(callbackId), needs(type, "eventName")};
    return AddListenerMessage{std::move(callbackId), std::move(*message.pluginId),
                              std::move(*message.eventName)};
  }
  if (!message.listenerId) return MalformedMessage{std::move(callbackId), needs(type, "listenerId")};
  return RemoveListenerMessage{std::move(callbackId), std::move(*message.pluginId),
                               std::move(*message.listenerId)};
}

std::string serialize(const JSObject& message) {
  // Text from plugins may hold invalid UTF-8; replace it rather than fail.
  return message.dump(-1, ' ', false, JSObject::error_handler_t::replace);
}

}  // namespace

PageMessage readPageMessage(std::string_view text) {
  // Runs before either reader sees the text. No callback id has been read yet, so the error
  // carries none.
  if (nestedTooDeeply(text)) return MalformedMessage{nullptr, "The message is nested too deeply."};
  PageEnvelope message;
  if (!scanPlainEnvelope(text, message)) {
    // Starts afresh, so nothing the abandoned scan filled in mixes with the full parse.
    message = PageEnvelope();
    if (!parseEnvelope(text, message)) {
      return MalformedMessage{nullptr, "The message is not valid JSON."};
    }
  }
  if (!message.isObject) return MalformedMessage{nullptr, "The message is not a JSON object."};
  if (!message.type) {
    return MalformedMessage{std::move(message.callbackId), "The message has no \"type\"."};
  }
  const std::string type = std::move(*message.type);
  // Handled before the callback id check, because a hello carries no id.
  if (type == "hello") {
    if (!message.token) return MalformedMessage{nullptr, needs("hello", "token")};
    return HelloMessage{std::move(*message.token)};
  }
  // Also ahead of the callback id check, so an app message may come without one. The text is
  // parsed again because the handler gets all members, not just those of the envelope.
  if (type != "call" && type != "addListener" && type != "removeListener" &&
      type != "removeAllListeners") {
    // A type of the app's: its handler gets the whole message.
    JSObject whole = JSObject::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    return OtherMessage{type, std::move(message.callbackId), std::move(whole)};
  }
  if (message.callbackId.none()) {
    return MalformedMessage{nullptr, "The \"" + type +
                                         "\" message needs \"callbackId\" as a string or an "
                                         "integer."};
  }
  CallbackId callbackId = std::move(message.callbackId);
  if (type == "call") return readCall(message, std::move(callbackId));
  return readListenerMessage(type, message, std::move(callbackId));
}

std::string readyMessage(const std::vector<std::shared_ptr<Plugin>>& plugins) {
  // Made as an array explicitly: with no plugins the page gets [] and not null. The same holds for
  // the methods below.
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

// Appends `value` as JSON; text from plugins may hold invalid UTF-8, which is replaced. Each
// thread keeps one serializer with its output (making one allocates its indent buffer), so
// writing allocates nothing of its own once the output has grown to the frames' size.
void appendJson(std::string& out, const JSObject& value) {
  struct Writer {
    // Must stay declared before the serializer, whose output adapter keeps a reference to it.
    std::string written;
    nlohmann::detail::serializer<JSObject> serializer{
        std::make_shared<nlohmann::detail::output_string_adapter<char, std::string>>(written), ' ',
        JSObject::error_handler_t::replace};
  };
  thread_local Writer writer;
  // The serializer appends, so the previous value's text has to go first.
  writer.written.clear();
  // Compact output, with non-ASCII characters written as they are.
  writer.serializer.dump(value, false, false, 0);
  out += writer.written;
}

void appendJsonString(std::string& out, std::string_view text) {
  // Text that needs no escapes is copied between quotes below; the rest goes through the
  // serializer.
  if (!needsNoJsonEscapes(text)) return appendJson(out, JSObject(text));
  out += '"';
  out += text;
  out += '"';
}

// Room for the envelope and a small answer, so that most frames are one allocation.
std::string frameStartingWith(std::string_view start) {
  std::string frame;
  frame.reserve(160);
  frame += start;
  return frame;
}

// The id must be non-empty JSON, since the member is written unconditionally. Id 7 without data
// gives {"type":"result","callbackId":7,"success":true}.
std::string successFrame(std::string_view callbackIdJson, const std::optional<JSObject>& data) {
  std::string frame = frameStartingWith(R"({"type":"result","callbackId":)");
  frame += callbackIdJson;
  frame += R"(,"success":true)";
  // Tests for presence, not for null: a JSON null that is present is written as "data":null.
  if (data) {
    frame += R"(,"data":)";
    appendJson(frame, *data);
  }
  frame += '}';
  return frame;
}

std::string errorFrame(std::string_view callbackIdJson, std::string_view message,
                       const std::optional<std::string>& code) {
  std::string frame = frameStartingWith(R"({"type":"result",)");
  // Without an id the whole member is left out, its comma included. Message "x" and code "E" then
  // give {"type":"result","success":false,"error":{"message":"x","code":"E"}}.
  if (!callbackIdJson.empty()) {
    frame += R"("callbackId":)";
    frame += callbackIdJson;
    frame += ',';
  }
  frame += R"("success":false,"error":{"message":)";
  appendJsonString(frame, message);
  if (code) {
    frame += R"(,"code":)";
    appendJsonString(frame, *code);
  }
  // Closes the error object and the frame.
  frame += "}}";
  return frame;
}

}  // namespace

std::string successMessage(const CallbackId& callbackId, const std::optional<JSObject>& data) {
  return successFrame(callbackId.json(), data);
}

std::string errorMessage(const CallbackId& callbackId, std::string_view message,
                         std::optional<std::string> code) {
  return errorFrame(callbackId.json(), message, code);
}

// An unimplemented call gets the fixed code whatever answer.code holds; a kind that is neither of
// the two tested is written as a rejection with its own code, if any.
std::string resultFrame(std::string_view callbackIdJson, const CallAnswer& answer) {
  if (answer.kind == CallAnswer::Kind::kResolve) return successFrame(callbackIdJson, answer.data);
  if (answer.kind == CallAnswer::Kind::kUnimplemented) {
    return errorFrame(callbackIdJson, answer.message, "UNIMPLEMENTED");
  }
  return errorFrame(callbackIdJson, answer.message, answer.code);
}

std::string resultMessage(const CallbackId& callbackId, const CallAnswer& answer) {
  return resultFrame(callbackId.json(), answer);
}

std::string eventMessage(std::string_view pluginId, std::string_view eventName,
                         const JSObject& data) {
  std::string frame = frameStartingWith(R"({"type":"event","pluginId":)");
  appendJsonString(frame, pluginId);
  frame += R"(,"eventName":)";
  appendJsonString(frame, eventName);
  frame += R"(,"data":)";
  appendJson(frame, data);
  frame += '}';
  return frame;
}

}  // namespace platform
