/*
 * Keeps one connected page at a time and passes its messages to the bridge. pageAuthenticated sets
 * the page and the sink for its call answers together, and pageClosed and stop clear them
 * together, so the two belong to the same page. handle drops messages of other pages, then picks a
 * handleMessage overload by the message's type. Call results travel through the sink, events
 * through the closure made for each listener, and other replies go straight to the page. Once stop
 * has run, the public methods return without effect.
 */
#include "platform/transport/bridge_dispatcher.h"

#include <mutex>
#include <vector>

#include "platform/bridge/logger.h"

namespace platform {

namespace {

// Close code (application range) telling a page that a newer page took its place.
constexpr std::uint16_t kReplacedCloseCode = 4000;

void logLine(std::string_view line) { Logger::shared().log(line); }

std::string eventFrame(const Bridge::Event& event) {
  return eventMessage(event.pluginId, event.eventName, event.data);
}

}  // namespace

// The answers of one page's calls, shared by them all: each is written as a result frame around
// the call's callback id (`replyTo` holds it as JSON) and sent to the page.
class BridgeDispatcher::PageAnswers : public CallAnswerSink {
 public:
  // Bound to one page for good, so an answer delivered after a replacement goes to the page that
  // asked, not to its successor.
  explicit PageAnswers(std::shared_ptr<PageChannel> page) : page_(std::move(page)) {}
  void deliver(std::string_view callbackIdJson, const CallAnswer& answer) override {
    page_->send(resultFrame(callbackIdJson, answer));
  }

 private:
  const std::shared_ptr<PageChannel> page_;
};

BridgeDispatcher::BridgeDispatcher(Bridge& bridge, PageMessageTypes otherTypes,
                                   std::function<void()> pageReady)
    : bridge_(bridge), otherTypes_(std::move(otherTypes)), pageReady_(std::move(pageReady)) {}

void BridgeDispatcher::pageAuthenticated(const std::shared_ptr<PageChannel>& page) {
  if (stopped_) return;
  // The old page's listeners go here because its own pageClosed, coming later, no longer matches
  // currentPage_ and does nothing.
  if (currentPage_) {
    logLine("[bridge] A newer page replaced the connected page.");
    bridge_.removeListenersOf(currentPage_->owner());
    currentPage_->close(kReplacedCloseCode, "Replaced by a newer page.");
  }
  currentPage_ = page;
  currentAnswers_ = std::make_shared<PageAnswers>(page);
  // Sent before the callback runs, so frames the callback sends with sendToPage follow the ready
  // message.
  page->send(readyMessage(bridge_.plugins()));
  if (pageReady_) pageReady_();
}

void BridgeDispatcher::pageClosed(const std::shared_ptr<PageChannel>& page) {
  // The close of a replaced page must not clear its successor, hence the comparison.
  if (stopped_ || currentPage_ != page) return;
  bridge_.removeListenersOf(page->owner());
  currentPage_.reset();
  currentAnswers_.reset();
}

void BridgeDispatcher::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (!currentPage_) return;
  bridge_.removeListenersOf(currentPage_->owner());
  currentPage_.reset();
  currentAnswers_.reset();
}

bool BridgeDispatcher::sendToPage(std::string frame) {
  if (stopped_ || !currentPage_) return false;
  currentPage_->send(std::move(frame));
  return true;
}

void BridgeDispatcher::handle(const std::shared_ptr<PageChannel>& page, PageMessage message) {
  if (stopped_ || currentPage_ != page) return;
  // The handlers get a mutable reference into this call's own copy of the message, so they may
  // move its parts out.
  std::visit([&](auto& typed) { handleMessage(page, typed); }, message);
}

void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page, HelloMessage&) {
  page->send(errorMessage(nullptr, "The page has already said hello."));
}

void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page,
                                     MalformedMessage& message) {
  page->send(errorMessage(message.callbackId, message.problem));
}

void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page,
                                     OtherMessage& message) {
  auto type = otherTypes_.find(message.type);
  if (type == otherTypes_.end()) {
    page->send(errorMessage(message.callbackId, "Unknown message type \"" + message.type + "\"."));
    return;
  }
  try {
    // An exception from the app's handler ends here and does not reach the caller of handle.
    type->second(page, message.callbackId, std::move(message.message));
  } catch (...) {
    logLine("[bridge] The handler of a \"" + message.type +
            "\" message failed with an exception.");
  }
}

// Sends the error itself when the plugin is missing, so callers just return on false.
bool BridgeDispatcher::knowsPlugin(const std::shared_ptr<PageChannel>& page,
                                   const CallbackId& callbackId, const std::string& pluginId) {
  if (bridge_.plugin(pluginId)) return true;
  page->send(errorMessage(callbackId, "No plugin named \"" + pluginId + "\" is registered."));
  return false;
}

void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page,
                                     RemoveListenerMessage& message) {
  if (!knowsPlugin(page, message.callbackId, message.pluginId)) return;
  bridge_.removeListener(message.pluginId, message.listenerId, page->owner());
  page->send(successMessage(message.callbackId, std::nullopt));
}

void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page,
                                     RemoveAllListenersMessage& message) {
  if (!knowsPlugin(page, message.callbackId, message.pluginId)) return;
  bridge_.removeAllListeners(message.pluginId, page->owner());
  page->send(successMessage(message.callbackId, std::nullopt));
}

// handle has already checked that the page is the current one, so currentAnswers_ is this page's
// sink.
void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page,
                                     CallMessage& message) {
  // The call answers once (the bridge sees to that, also when the method throws).
  const auto status = bridge_.call(message.pluginId, message.methodName, message.callbackId.text(),
                                   std::move(message.options),
                                   AnswerRoute{currentAnswers_, message.callbackId.json()});
  // A failed lookup is answered here. knowsPlugin is called for the error frame it sends; its
  // result is not needed.
  if (status == Bridge::CallStatus::kUnknownPlugin) {
    knowsPlugin(page, message.callbackId, message.pluginId);
  } else if (status == Bridge::CallStatus::kUnknownMethod) {
    page->send(errorMessage(
        message.callbackId,
        "The plugin \"" + message.pluginId + "\" has no method \"" + message.methodName + "\"."));
  }
}

void BridgeDispatcher::handleMessage(const std::shared_ptr<PageChannel>& page,
                                     AddListenerMessage& message) {
  if (!knowsPlugin(page, message.callbackId, message.pluginId)) return;
  // Retained events are handed over inside addListener; they wait until the page has the result
  // with the listener id, so the page always hears of its listener before the listener's events.
  struct Gate {
    std::mutex mutex;
    bool open = false;
    std::vector<std::string> held;
  };
  // Shared with the listener, which can outlive this call.
  auto gate = std::make_shared<Gate>();
  auto listener = [page, gate](const Bridge::Event& bridgeEvent) {
    // Written once for every listener of the event.
    std::string event = bridgeEvent.shared(eventFrame);
    // Sending under the lock keeps an event from another thread from overtaking the held ones.
    std::lock_guard lock(gate->mutex);
    if (gate->open) {
      page->send(std::move(event));
    } else {
      gate->held.push_back(std::move(event));
    }
  };
  // The gate must not be locked here: retained events run the listener inside this call, and it
  // takes the same non-recursive mutex.
  std::string listenerId =
      bridge_.addEventListener(message.pluginId, message.eventName, listener, page->owner());
  // Result, held events and opening happen under one lock. With retained events A and B the page
  // gets the result, A, B, and then whatever arrived meanwhile.
  std::lock_guard lock(gate->mutex);
  page->send(successMessage(message.callbackId, JSObject{{"listenerId", listenerId}}));
  for (auto& event : gate->held) page->send(std::move(event));
  gate->held.clear();
  gate->open = true;
}

}  // namespace platform
