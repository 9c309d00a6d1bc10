// The bridge side of the page transport: it takes the page's messages (already read from their
// frames), routes calls and listener messages to the bridge and sends every answer back to the
// page they came from. One page at a time: a newly authenticated page replaces the previous one,
// whose listeners go with it. No sockets here, so tests can drive it with messages.
//
// Main queue only (answers and events may come from any thread; the page channel takes them).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/bridge/bridge.h"
#include "platform/transport/bridge_messages.h"
#include "platform/transport/page_channel.h"
#include "platform/transport/page_message_type.h"

namespace platform {

class BridgeDispatcher {
 public:
  // `pageReady` runs after each newly authenticated page was sent `ready`.
  explicit BridgeDispatcher(Bridge& bridge, PageMessageTypes otherTypes = {},
                            std::function<void()> pageReady = {});

  // The page said a good hello: it becomes the connected page and is sent `ready`.
  void pageAuthenticated(const std::shared_ptr<PageChannel>& page);
  // The page's connection ended: its listeners go.
  void pageClosed(const std::shared_ptr<PageChannel>& page);
  // A message of an authenticated page; a replaced page's last messages find nobody.
  void handle(const std::shared_ptr<PageChannel>& page, PageMessage message);

  // Sends a frame to the connected page; false when there is none.
  bool sendToPage(std::string frame);
  // Disconnects the page and removes its listeners; afterwards nothing reaches the bridge.
  void stop();

 private:
  void handleMessage(const std::shared_ptr<PageChannel>& page, HelloMessage& message);
  void handleMessage(const std::shared_ptr<PageChannel>& page, CallMessage& message);
  void handleMessage(const std::shared_ptr<PageChannel>& page, AddListenerMessage& message);
  void handleMessage(const std::shared_ptr<PageChannel>& page, RemoveListenerMessage& message);
  void handleMessage(const std::shared_ptr<PageChannel>& page, RemoveAllListenersMessage& message);
  void handleMessage(const std::shared_ptr<PageChannel>& page, OtherMessage& message);
  void handleMessage(const std::shared_ptr<PageChannel>& page, MalformedMessage& message);
  bool knowsPlugin(const std::shared_ptr<PageChannel>& page, const CallbackId& callbackId,
                   const std::string& pluginId);

  class PageAnswers;

  Bridge& bridge_;
  const PageMessageTypes otherTypes_;
  const std::function<void()> pageReady_;
  std::shared_ptr<PageChannel> currentPage_;
  std::shared_ptr<CallAnswerSink> currentAnswers_;  // the current page's
  bool stopped_ = false;
};

}  // namespace platform
