// Page message types the app adds to the bridge beside the built-in ones (hello, call and the
// listener messages): a handler for each `type`, run on the main queue with the parsed message and
// the page that sent it. Answers and app-side messages go to the page as frames.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/json.h"
#include "platform/transport/callback_id.h"
#include "platform/transport/page_channel.h"

namespace platform {

// `message` is the whole frame; its "callbackId" (a string or an integer) is in `callbackId`, or
// none when it had none.
using PageMessageHandler = std::function<void(const std::shared_ptr<PageChannel>& page,
                                              const CallbackId& callbackId, JSObject message)>;
// By the message's "type".
using PageMessageTypes = std::map<std::string, PageMessageHandler>;

// Adds a message type to every page server the app starts from now on (main thread, at start-up).
void registerPageMessageType(std::string type, PageMessageHandler handler);
const PageMessageTypes& registeredPageMessageTypes();

// Adds a step that runs after each newly authenticated page was sent `ready` (main thread, at
// start-up), e.g. to send it what it must draw at once.
void registerPageReadyStep(std::function<void()> step);
// Runs every registered step, in the order they were added.
void runPageReadySteps();

}  // namespace platform
