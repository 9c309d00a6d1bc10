#include "platform/transport/page_message_type.h"

namespace platform {

namespace {

PageMessageTypes& registry() {
  static PageMessageTypes types;
  return types;
}

}  // namespace

void registerPageMessageType(std::string type, PageMessageHandler handler) {
  registry()[std::move(type)] = std::move(handler);
}

const PageMessageTypes& registeredPageMessageTypes() { return registry(); }

}  // namespace platform
