// Fuzz targets of the platform stand-ins: property lists and the page's bridge messages.
#include <variant>

#include "fuzz/targets.h"
#include "platform/bundle.h"
#include "platform/device/device_profile.h"
#include "platform/transport/bridge_messages.h"
#include "platform/transport/page_envelope.h"

namespace fuzzing {

void propertyList(std::string_view input) {
  const auto value = platform::parsePropertyList(input);
  // Whatever was read can be written out again, as the bridge configuration and page do.
  if (value) (void)value->dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

void bridgeMessage(std::string_view input) {
  const auto message = platform::readPageMessage(input);
  if (const auto* malformed = std::get_if<platform::MalformedMessage>(&message)) {
    // The error answer echoes the callback id and is written like any answer.
    check(!platform::errorMessage(malformed->callbackId, malformed->problem).empty(),
          "an error answer");
  }
  if (const auto* call = std::get_if<platform::CallMessage>(&message)) {
    check(call->options.is_null() || (call->options.is_object() && !call->options.empty()),
          "call options are an object with members, or none");
    (void)platform::successMessage(call->callbackId, call->options);
  }
  // Where the plain scan accepts a frame, the parser reads the same envelope from it.
  platform::PageEnvelope scanned;
  platform::PageEnvelope parsed;
  if (!platform::nestedTooDeeply(input) && platform::scanPlainEnvelope(input, scanned)) {
    check(platform::parseEnvelope(input, parsed), "a scanned frame parses");
    check(scanned.isObject == parsed.isObject && scanned.type == parsed.type &&
              scanned.token == parsed.token && scanned.pluginId == parsed.pluginId &&
              scanned.methodName == parsed.methodName && scanned.eventName == parsed.eventName &&
              scanned.listenerId == parsed.listenerId && scanned.callbackId == parsed.callbackId &&
              scanned.optionsKind == parsed.optionsKind &&
              scanned.options.dump() == parsed.options.dump(),
          "the scan and the parser read the same envelope");
  }
}

void deviceProfile(std::string_view input) { (void)platform::parseDeviceProfile(input); }

}  // namespace fuzzing
