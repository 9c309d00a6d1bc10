#include "platform/transport/bridge_messages.h"

#include <algorithm>

namespace platform {

namespace {

// What a frame of one of the bridge's own messages holds, read straight from the parser's events:
// the top-level strings are moved out of the parser, only the options become a JSON tree, and
// members no message has are skipped.
struct Envelope {
  bool isObject = false;
  std::optional<std::string> type, token, pluginId, methodName, eventName, listenerId;
  CallbackId callbackId;  // null unless a string or an integer
  enum class Options { kAbsent, kObject, kOther } optionsKind = Options::kAbsent;
  JSObject options;
};

class EnvelopeReader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<JSObject>;
  explicit EnvelopeReader(Envelope& envelope) : envelope_(envelope) {}

  bool null() { return scalar([](Dom& dom) { return dom.null(); }, nullptr, /*isNull=*/true); }
  bool boolean(bool value) {
    return scalar([value](Dom& dom) { return dom.boolean(value); }, nullptr);
  }
  bool number_integer(JSObject::number_integer_t value) {
    return scalar([value](Dom& dom) { return dom.number_integer(value); }, value);
  }
  bool number_unsigned(JSObject::number_unsigned_t value) {
    return scalar([value](Dom& dom) { return dom.number_unsigned(value); }, value);
  }
  bool number_float(JSObject::number_float_t value, const std::string& text) {
    return scalar([&](Dom& dom) { return dom.number_float(value, text); }, nullptr);
  }
  bool string(std::string& value) {
    if (dom_) return dom_->string(value);
    if (depth_ != 1) return true;
    replaced();
    if (key_ == "callbackId") {
      envelope_.callbackId = std::move(value);
    } else if (auto* member = stringMember()) {
      *member = std::move(value);
    }
    return true;
  }
  bool binary(JSObject::binary_t&) { return true; }
  bool start_object(std::size_t size) {
    ++depth_;
    if (depth_ == 1) {
      envelope_.isObject = true;
      return true;
    }
    if (depth_ == 2 && key_ == "options") {
      envelope_.optionsKind = Envelope::Options::kObject;
      envelope_.options = JSObject();
      dom_.emplace(envelope_.options, /*allow_exceptions=*/false);
      optionsDepth_ = depth_;
    }
    if (dom_) return dom_->start_object(size);
    nested();
    return true;
  }
  bool end_object() {
    bool kept = true;
    if (dom_) {
      kept = dom_->end_object();
      if (depth_ == optionsDepth_) dom_.reset();
    }
    --depth_;
    return kept;
  }
  bool start_array(std::size_t size) {
    ++depth_;
    if (depth_ == 1) return true;  // a top-level array: not an object
    if (dom_) return dom_->start_array(size);
    nested();
    return true;
  }
  bool end_array() {
    bool kept = dom_ ? dom_->end_array() : true;
    --depth_;
    return kept;
  }
  bool key(std::string& name) {
    if (dom_) return dom_->key(name);
    if (depth_ == 1) key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  std::optional<std::string>* stringMember() {
    if (key_ == "type") return &envelope_.type;
    if (key_ == "token") return &envelope_.token;
    if (key_ == "pluginId") return &envelope_.pluginId;
    if (key_ == "methodName") return &envelope_.methodName;
    if (key_ == "eventName") return &envelope_.eventName;
    if (key_ == "listenerId") return &envelope_.listenerId;
    return nullptr;
  }
  // A value of another type than a string in place of a top-level member: the last one counts.
  void replaced() {
    if (key_ == "callbackId") envelope_.callbackId = nullptr;
    if (auto* member = stringMember()) member->reset();
    if (key_ == "options") envelope_.optionsKind = Envelope::Options::kOther;
  }
  void nested() {
    if (depth_ == 2) replaced();
  }
  template <typename ToDom>
  bool scalar(ToDom toDom, CallbackId number, bool isNull = false) {
    if (dom_) return toDom(*dom_);
    if (depth_ != 1) return true;
    replaced();
    if (key_ == "callbackId") envelope_.callbackId = std::move(number);
    if (key_ == "options" && isNull) envelope_.optionsKind = Envelope::Options::kAbsent;
    return true;
  }

  Envelope& envelope_;
  std::optional<Dom> dom_;
  int depth_ = 0;
  int optionsDepth_ = 0;
  std::string key_;
};

std::string needs(std::string_view type, std::string_view member) {
  return "The \"" + std::string(type) + "\" message needs \"" + std::string(member) +
         "\" as a string.";
}

PageMessage readCall(Envelope& message, CallbackId callbackId) {
  if (!message.pluginId) return MalformedMessage{std::move(callbackId), needs("call", "pluginId")};
  if (!message.methodName) {
    return MalformedMessage{std::move(callbackId), needs("call", "methodName")};
  }
  if (message.optionsKind == Envelope::Options::kOther) {
    return MalformedMessage{std::move(callbackId),
                            "The \"call\" message needs \"options\" as an object."};
  }
  JSObject options = message.optionsKind == Envelope::Options::kObject
                         ? std::move(message.options)
                         : JSObject::object();
  return CallMessage{std::move(callbackId), std::move(*message.pluginId),
                     std::move(*message.methodName), std::move(options)};
}

PageMessage readListenerMessage(const std::string& type, Envelope& message,
                                CallbackId callbackId) {
  if (!message.pluginId) return MalformedMessage{std::move(callbackId), needs(type, "pluginId")};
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
  Envelope message;
  EnvelopeReader reader(message);
  if (!JSObject::sax_parse(text.begin(), text.end(), &reader)) {
    return MalformedMessage{nullptr, "The message is not valid JSON."};
  }
  if (!message.isObject) return MalformedMessage{nullptr, "The message is not a JSON object."};
  if (!message.type) {
    return MalformedMessage{std::move(message.callbackId), "The message has no \"type\"."};
  }
  const std::string type = std::move(*message.type);
  if (type == "hello") {
    if (!message.token) return MalformedMessage{nullptr, needs("hello", "token")};
    return HelloMessage{std::move(*message.token)};
  }
  if (type != "call" && type != "addListener" && type != "removeListener" &&
      type != "removeAllListeners") {
    // A type of the app's: its handler gets the whole message.
    JSObject whole = JSObject::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    return OtherMessage{type, std::move(message.callbackId), std::move(whole)};
  }
  if (message.callbackId.is_null()) {
    return MalformedMessage{nullptr, "The \"" + type +
                                         "\" message needs \"callbackId\" as a string or an "
                                         "integer."};
  }
  CallbackId callbackId = std::move(message.callbackId);
  if (type == "call") return readCall(message, std::move(callbackId));
  return readListenerMessage(type, message, std::move(callbackId));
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

// Room for the envelope and a small answer, so that most frames are one allocation.
std::string frameStartingWith(std::string_view start) {
  std::string frame;
  frame.reserve(160);
  frame += start;
  return frame;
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
  std::string frame = frameStartingWith(R"({"type":"result","callbackId":)");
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
  std::string frame = frameStartingWith(R"({"type":"result",)");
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
