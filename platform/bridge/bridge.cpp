/*
 * Routes page calls to plugins by jsName and hands plugin events to listeners, keeping events that
 * asked for it while nobody listens. Registration fills the plugin tables; a call then checks the
 * plugin and method there, wraps the arguments in a PluginCall and invokes the plugin, which
 * answers through that object. Listeners, retained events and the latest-only names share mutex_;
 * the plugin tables and the configuration are read without it, so register plugins before other
 * threads use them. Listeners run after mutex_ is released, because it is not recursive and a
 * listener may call back into the bridge.
 */
#include "platform/bridge/bridge.h"

#include <algorithm>

#include "platform/log/log.h"

namespace platform {

// While bridge_ is null the event is dropped, even with retainUntilConsumed set, since retained
// events live in the bridge.
void Plugin::notifyListeners(const std::string& eventName, const JSObject& data,
                             bool retainUntilConsumed) {
  if (bridge_) bridge_->notifyListeners(jsName(), eventName, data, retainUntilConsumed);
}

PluginConfig Plugin::getConfig() const {
  return bridge_ ? bridge_->configFor(jsName()) : PluginConfig();
}

Bridge::Bridge(Json configuration)
    : configuration_(configuration.is_object() ? std::move(configuration) : Json::object()) {}

// Keeps one text, keyed by the writer's address: three listeners passing the same writer cause one
// write. A different writer replaces the text, also behind references returned earlier. Nothing
// locks it; notifyListeners runs an event's listeners one after another.
const std::string& Bridge::Event::shared(Writer write) const {
  if (writer_ != write) {
    text_ = write(*this);
    writer_ = write;
  }
  return text_;
}

void Bridge::registerPlugin(std::shared_ptr<Plugin> plugin) {
  plugin->attach(this);
  plugins_.push_back(plugin);
  // A second plugin with the same jsName takes over this entry, and clearing the methods keeps the
  // first one's names from lingering. plugins_ still owns both, so the raw pointer stays valid.
  Registered& registered = byJsName_[plugin->jsName()];
  registered.plugin = plugin.get();
  registered.methods.clear();
  for (const auto& method : plugin->pluginMethods()) registered.methods.insert(method.name);
  // Comes last so that load can already read its configuration, notify and be found by name.
  plugin->load();
}

Plugin* Bridge::plugin(const std::string& jsName) const {
  auto it = byJsName_.find(jsName);
  return it == byJsName_.end() ? nullptr : it->second.plugin;
}

Bridge::CallStatus Bridge::call(const std::string& pluginId, std::string methodName,
                                std::string callbackId, JSObject options,
                                PluginCall::AnswerSink sink) {
  return call(pluginId, std::move(methodName), std::move(callbackId), std::move(options),
              AnswerRoute::to(std::move(sink)));
}

Bridge::CallStatus Bridge::call(const std::string& pluginId, std::string methodName,
                                std::string callbackId, JSObject options, AnswerRoute route) {
  auto registered = byJsName_.find(pluginId);
  if (registered == byJsName_.end()) return CallStatus::kUnknownPlugin;
  if (!registered->second.methods.contains(methodName)) return CallStatus::kUnknownMethod;
  Plugin* target = registered->second.plugin;
  auto call = std::make_shared<PluginCall>(std::move(callbackId), std::move(methodName),
                                           std::move(options), std::move(route));
  try {
    if (!target->invoke(call->methodName(), call)) return CallStatus::kUnknownMethod;
  } catch (...) {
    logging::error("[bridge] A plugin method failed with an exception: " + pluginId + "." +
                   call->methodName());
    call->reject("The plugin failed to handle the call.");
  }
  // Also returned after an exception: the caller learns of that through the rejected call, not the
  // status.
  return CallStatus::kDispatched;
}

std::string Bridge::addListener(const std::string& pluginId, const std::string& eventName,
                                Listener listener, ListenerOwner owner) {
  return addEventListener(
      pluginId, eventName,
      [listener = std::move(listener)](const Event& event) { listener(event.data); }, owner);
}

std::string Bridge::addEventListener(const std::string& pluginId, const std::string& eventName,
                                     EventListener listener, ListenerOwner owner) {
  std::deque<JSObject> pending;
  std::string id;
  auto shared = std::make_shared<const EventListener>(std::move(listener));
  {
    // Adding the listener and taking the kept events under one lock means an event is either kept
    // before and delivered below, or finds the listener in the list. The first listener gets all
    // kept events, oldest first; a second one gets none of them.
    std::lock_guard lock(mutex_);
    id = std::to_string(nextListenerId_++);
    listeners_[pluginId].push_back({id, eventName, shared, owner});
    auto plugin = retained_.find(pluginId);
    if (plugin != retained_.end()) {
      auto event = plugin->second.find(eventName);
      if (event != plugin->second.end()) {
        pending = std::move(event->second);
        plugin->second.erase(event);
      }
    }
  }
  for (const auto& data : pending) (*shared)(Event(pluginId, eventName, data));
  return id;
}

bool Bridge::removeListener(const std::string& pluginId, const std::string& listenerId) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(pluginId);
  if (it == listeners_.end()) return false;
  auto& entries = it->second;
  auto before = entries.size();
  std::erase_if(entries, [&](const ListenerEntry& entry) { return entry.id == listenerId; });
  return entries.size() != before;
}

bool Bridge::removeListener(const std::string& pluginId, const std::string& listenerId,
                            ListenerOwner owner) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(pluginId);
  if (it == listeners_.end()) return false;
  return std::erase_if(it->second, [&](const ListenerEntry& entry) {
           return entry.id == listenerId && entry.owner == owner;
         }) > 0;
}

// Without an owner this removes only listeners added with the default owner 0, not those of a page
// with another id.
void Bridge::removeAllListeners(const std::string& pluginId, ListenerOwner owner) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(pluginId);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const ListenerEntry& entry) { return entry.owner == owner; });
}

void Bridge::removeListenersOf(ListenerOwner owner) {
  std::lock_guard lock(mutex_);
  for (auto& [pluginId, entries] : listeners_) {
    std::erase_if(entries, [&](const ListenerEntry& entry) { return entry.owner == owner; });
  }
}

void Bridge::notifyListeners(const std::string& pluginId, const std::string& eventName,
                             const JSObject& data, bool retainUntilConsumed) {
  std::vector<std::shared_ptr<const EventListener>> targets;
  {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(pluginId);
    if (it != listeners_.end()) {
      for (const auto& entry : it->second) {
        if (entry.eventName == eventName) targets.push_back(entry.listener);
      }
    }
    if (targets.empty()) {
      // Still under the lock of the search, so no listener can slip in between and miss the event.
      if (retainUntilConsumed) retainLocked(pluginId, eventName, data);
      return;
    }
  }
  // The copied pointers keep each listener alive here, so one removed meanwhile on another thread
  // may still get this event.
  const Event event(pluginId, eventName, data);
  for (const auto& listener : targets) (*listener)(event);
}

// Needs mutex_ held by the caller. With eight events kept, e1 to e8, a ninth drops e1 and leaves
// e2 to e9; a latest-only name goes back to one each time.
void Bridge::retainLocked(const std::string& pluginId, const std::string& eventName,
                          const JSObject& data) {
  auto& kept = retained_[pluginId][eventName];
  const auto latestOnly = latestOnly_.find(pluginId);
  if (latestOnly != latestOnly_.end() && latestOnly->second.contains(eventName)) {
    kept.clear();
  } else if (kept.size() >= kRetainedLimit) {
    kept.pop_front();
    logging::warning("[bridge] No listener for " + pluginId + " " + eventName + ": the oldest of " +
                     std::to_string(kRetainedLimit) + " kept events is dropped.");
  }
  kept.push_back(data);
}

// Events already kept stay until the next one is retained, which clears them.
void Bridge::retainLatestOnly(const std::string& pluginId, const std::string& eventName) {
  std::lock_guard lock(mutex_);
  latestOnly_[pluginId].insert(eventName);
}

void Bridge::dropRetained(const std::string& pluginId, const std::string& eventName) {
  std::lock_guard lock(mutex_);
  auto plugin = retained_.find(pluginId);
  if (plugin != retained_.end()) plugin->second.erase(eventName);
}

PluginConfig Bridge::configFor(const std::string& jsName) const {
  auto plugins = configuration_.find("plugins");
  if (plugins == configuration_.end() || !plugins->is_object()) return PluginConfig();
  auto section = plugins->find(jsName);
  if (section == plugins->end()) return PluginConfig();
  return PluginConfig(*section);
}

std::size_t Bridge::retainedCount(const std::string& pluginId, const std::string& eventName) const {
  std::lock_guard lock(mutex_);
  auto plugin = retained_.find(pluginId);
  if (plugin == retained_.end()) return 0;
  auto event = plugin->second.find(eventName);
  return event == plugin->second.end() ? 0 : event->second.size();
}

}  // namespace platform
