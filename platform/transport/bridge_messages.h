// The messages of the page bridge on the wire (JSON text frames): reading what the page sends and
// writing what the app answers. Pure functions; the page server does the sending.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bridge/plugin.h"
#include "platform/bridge/plugin_call.h"
#include "platform/json.h"
#include "platform/transport/callback_id.h"

namespace platform {

struct HelloMessage {
  std::string token;
};
struct CallMessage {
  CallbackId callbackId;
  std::string pluginId;
  std::string methodName;
  JSObject options;  // an object with members, or null for none
};
struct AddListenerMessage {
  CallbackId callbackId;
  std::string pluginId;
  std::string eventName;
};
struct RemoveListenerMessage {
  CallbackId callbackId;
  std::string pluginId;
  std::string listenerId;
};
struct RemoveAllListenersMessage {
  CallbackId callbackId;
  std::string pluginId;
};
// A JSON object of a type the bridge does not know itself; the dispatcher hands it to the handler
// the app registered for the type, if any.
struct OtherMessage {
  std::string type;
  CallbackId callbackId;
  JSObject message;
};
// A frame that is not one of the messages above; `problem` says why, for the error answer.
struct MalformedMessage {
  CallbackId callbackId;
  std::string problem;
};

using PageMessage =
    std::variant<HelloMessage, CallMessage, AddListenerMessage, RemoveListenerMessage,
                 RemoveAllListenersMessage, OtherMessage, MalformedMessage>;

PageMessage readPageMessage(std::string_view text);

// {"type":"ready","plugins":[{"name":jsName,"methods":[{"name":…,"rtype":…}…]}…]}
std::string readyMessage(const std::vector<std::shared_ptr<Plugin>>& plugins);
// A call's answer: resolve (with "data" when there is some), reject or not implemented.
std::string resultMessage(const CallbackId& callbackId, const CallAnswer& answer);
// The same, for a callback id already written as JSON (`CallbackId::json`; empty for none).
std::string resultFrame(std::string_view callbackIdJson, const CallAnswer& answer);
std::string successMessage(const CallbackId& callbackId, const std::optional<JSObject>& data);
std::string errorMessage(const CallbackId& callbackId, std::string_view message,
                         std::optional<std::string> code = std::nullopt);
std::string eventMessage(std::string_view pluginId, std::string_view eventName,
                         const JSObject& data);

}  // namespace platform
