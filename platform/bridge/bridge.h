// The in-process core of the web bridge: it owns the plugins, routes page calls to their entry
// methods, keeps the page's event listeners and the events retained until a listener consumes them,
// and hands each plugin its configuration section. The page transport drives it from the main
// queue; plugins may notify from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/bridge/plugin.h"
#include "platform/bridge/plugin_call.h"
#include "platform/bridge/plugin_config.h"
#include "platform/json.h"

namespace platform {

class UIViewController;

class Bridge {
 public:
  using Listener = std::function<void(const JSObject& data)>;
  // One event as its listeners receive it. `shared` hands each listener the same text form of it,
  // made once by the first listener that asks (the page transport's frame, for every listener of
  // the page).
  class Event {
   public:
    using Writer = std::string (*)(const Event& event);
    Event(const std::string& pluginIdIn, const std::string& eventNameIn, const JSObject& dataIn)
        : pluginId(pluginIdIn), eventName(eventNameIn), data(dataIn) {}
    const std::string& shared(Writer write) const;

    const std::string& pluginId;
    const std::string& eventName;
    const JSObject& data;

   private:
    mutable Writer writer_ = nullptr;
    mutable std::string text_;
  };
  using EventListener = std::function<void(const Event& event)>;
  // Identifies who added a listener (one page connection), so a replaced page loses its listeners.
  using ListenerOwner = std::uint64_t;

  enum class CallStatus { kDispatched, kUnknownPlugin, kUnknownMethod };

  // `configuration` is the whole bridge configuration; its "plugins" object holds one section per
  // plugin jsName.
  explicit Bridge(Json configuration = Json::object());

  // Attaches the plugin and calls its `load`.
  void registerPlugin(std::shared_ptr<Plugin> plugin);
  Plugin* plugin(const std::string& jsName) const;
  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }

  // Delivers a page call to the plugin's entry method on the calling thread. A method that throws
  // rejects the call (once, unless it answered first) and logs the method's name.
  CallStatus call(const std::string& pluginId, std::string methodName, std::string callbackId,
                  JSObject options, AnswerRoute route);
  CallStatus call(const std::string& pluginId, std::string methodName, std::string callbackId,
                  JSObject options, PluginCall::AnswerSink sink);

  // Adds a listener and returns its id; events retained for the name are delivered to it at once.
  std::string addListener(const std::string& pluginId, const std::string& eventName,
                          Listener listener, ListenerOwner owner = 0);
  std::string addEventListener(const std::string& pluginId, const std::string& eventName,
                               EventListener listener, ListenerOwner owner = 0);
  bool removeListener(const std::string& pluginId, const std::string& listenerId);
  // Removes the listener only when `owner` added it (a page removes its own listeners only).
  bool removeListener(const std::string& pluginId, const std::string& listenerId,
                      ListenerOwner owner);
  void removeAllListeners(const std::string& pluginId, ListenerOwner owner = 0);
  void removeListenersOf(ListenerOwner owner);

  // Called by plugins.
  void notifyListeners(const std::string& pluginId, const std::string& eventName,
                       const JSObject& data, bool retainUntilConsumed);
  PluginConfig configFor(const std::string& jsName) const;

  // The view controller that shows the page (none for a bridge without one); plugins present
  // system screens from it.
  UIViewController* viewController() const { return viewController_; }
  void setViewController(UIViewController* controller) { viewController_ = controller; }

  // Events kept for `pluginId`/`eventName` because no listener was there.
  std::size_t retainedCount(const std::string& pluginId, const std::string& eventName) const;

  // At most this many undelivered events of one name are kept; a newer one pushes out the oldest,
  // with a log line.
  static constexpr std::size_t kRetainedLimit = 8;
  // Keeps only the latest undelivered event of `eventName`, for events where each supersedes the
  // one before (nothing is logged when one is replaced).
  void retainLatestOnly(const std::string& pluginId, const std::string& eventName);
  // Forgets the undelivered events of `eventName`, which a newer event has made stale.
  void dropRetained(const std::string& pluginId, const std::string& eventName);

 private:
  struct ListenerEntry {
    std::string id;
    std::string eventName;
    std::shared_ptr<const EventListener> listener;  // shared, so notifying copies no closure
    ListenerOwner owner;
  };
  struct Registered {
    Plugin* plugin;
    std::unordered_set<std::string> methods;
  };

  void retainLocked(const std::string& pluginId, const std::string& eventName,
                    const JSObject& data);

  Json configuration_;
  UIViewController* viewController_ = nullptr;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  std::unordered_map<std::string, Registered> byJsName_;

  mutable std::mutex mutex_;
  std::uint64_t nextListenerId_ = 1;
  std::map<std::string, std::vector<ListenerEntry>> listeners_;  // by plugin id
  std::map<std::string, std::map<std::string, std::deque<JSObject>>> retained_;
  std::map<std::string, std::set<std::string>> latestOnly_;  // event names, by plugin id
};

}  // namespace platform
