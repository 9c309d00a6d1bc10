/*
 * Keeps the added message handlers and ready steps in two process-wide containers.
 */
#include "platform/transport/page_message_type.h"

#include <vector>

namespace platform {

namespace {

PageMessageTypes& registry() {
  // Built on first use, so registration works even during another file's static initialisation.
  static PageMessageTypes types;
  return types;
}

std::vector<std::function<void()>>& readySteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

}  // namespace

void registerPageMessageType(std::string type, PageMessageHandler handler) {
  // Registering a type again replaces its handler.
  registry()[std::move(type)] = std::move(handler);
}

const PageMessageTypes& registeredPageMessageTypes() { return registry(); }

void registerPageReadyStep(std::function<void()> step) { readySteps().push_back(std::move(step)); }

void runPageReadySteps() {
  for (const auto& step : readySteps()) step();
}

}  // namespace platform
