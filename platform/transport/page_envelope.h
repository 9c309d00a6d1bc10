// The envelope of a page frame: the top-level members of the bridge's own messages, read before
// the message is made. Two readers fill it: a scan of the plain form every page runtime sends
// (printable ASCII strings without escapes, integers, literals, objects), which allocates
// nothing for the envelope itself, and the JSON parser's events for everything else. Where the
// scan accepts a frame, both readers give the same envelope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/transport/callback_id.h"

namespace platform {

struct PageEnvelope {
  bool isObject = false;
  std::optional<std::string> type, token, pluginId, methodName, eventName, listenerId;
  CallbackId callbackId;  // none unless a string or an integer
  enum class Options { kAbsent, kObject, kOther } optionsKind = Options::kAbsent;
  JSObject options;  // with kObject: the object, or null when it is empty (making one allocates)
};

// Whether arrays and objects nest deeper than `kMaxJsonDepth` (brackets inside strings do not
// count). Checked before either reader runs, so what they build stays bounded.
bool nestedTooDeeply(std::string_view text);
// The plain form only: false (with `envelope` in an unspecified state) for any other text,
// valid JSON or not.
bool scanPlainEnvelope(std::string_view text, PageEnvelope& envelope);
// Any text: false when it is not JSON.
bool parseEnvelope(std::string_view text, PageEnvelope& envelope);

}  // namespace platform
