/*
 * Records each incoming scene event and then passes it to the observers. The three event methods
 * take the same two steps: record() stores a SceneEvent in a bounded queue, then notify() calls
 * the matching method on the observers still alive. One mutex guards both the queue and the
 * observer list, and it is released before an observer is called.
 */
#include "platform/bridge/scene_event_proxy.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/bridge/logger.h"

namespace platform {

void SceneEventObserver::sceneWillConnectToSession(const std::shared_ptr<UIScene>&,
                                                   const std::shared_ptr<UISceneSession>&,
                                                   const UISceneConnectionOptions&) {}
void SceneEventObserver::sceneOpenURLContexts(const std::shared_ptr<UIScene>&,
                                              const UIOpenURLContexts&) {}
void SceneEventObserver::sceneContinueUserActivity(const std::shared_ptr<UIScene>&,
                                                   const NSUserActivity&) {}

SceneEventProxy& SceneEventProxy::shared() {
  static SceneEventProxy proxy;
  return proxy;
}

void SceneEventProxy::sceneWillConnectToSession(const std::shared_ptr<UIScene>& scene,
                                                const std::shared_ptr<UISceneSession>& session,
                                                const UISceneConnectionOptions& connectionOptions) {
  SceneEvent event;
  event.kind = SceneEvent::Kind::kConnect;
  event.scene = scene;
  event.session = session;
  event.connectionOptions = connectionOptions;
  // Recording comes first, so an observer that reads receivedEvents() while handling this event
  // finds it there.
  record(std::move(event));
  notify([&](SceneEventObserver& observer) {
    observer.sceneWillConnectToSession(scene, session, connectionOptions);
  });
}

void SceneEventProxy::sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                                           const UIOpenURLContexts& urlContexts) {
  SceneEvent event;
  event.kind = SceneEvent::Kind::kOpenURLContexts;
  event.scene = scene;
  event.urlContexts = urlContexts;
  record(std::move(event));
  notify([&](SceneEventObserver& observer) { observer.sceneOpenURLContexts(scene, urlContexts); });
}

void SceneEventProxy::sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                                const NSUserActivity& userActivity) {
  SceneEvent event;
  event.kind = SceneEvent::Kind::kContinueUserActivity;
  event.scene = scene;
  event.userActivity = userActivity;
  record(std::move(event));
  notify([&](SceneEventObserver& observer) {
    observer.sceneContinueUserActivity(scene, userActivity);
  });
}

void SceneEventProxy::addObserver(const std::shared_ptr<SceneEventObserver>& observer) {
  if (!observer) return;
  std::lock_guard lock(mutex_);
  // Duplicates are not filtered: an observer added twice is told twice, and one removeObserver()
  // call drops both entries.
  observers_.push_back(observer);
}

void SceneEventProxy::removeObserver(const SceneEventObserver* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [&](const std::weak_ptr<SceneEventObserver>& entry) {
    // Entries whose observer is gone are cleared out in the same pass.
    auto live = entry.lock();
    return !live || live.get() == observer;
  });
}

std::vector<SceneEvent> SceneEventProxy::receivedEvents() const {
  std::lock_guard lock(mutex_);
  return {received_.begin(), received_.end()};
}

void SceneEventProxy::clearReceivedEvents() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

void SceneEventProxy::record(SceneEvent event) {
  std::lock_guard lock(mutex_);
  // The 65th event takes the queue past kRecordedEvents, and the loop then drops the oldest.
  received_.push_back(std::move(event));
  while (received_.size() > kRecordedEvents) received_.pop_front();
}

void SceneEventProxy::notify(const std::function<void(SceneEventObserver&)>& deliver) {
  // This walks a snapshot without holding the lock, so an observer can add or remove observers
  // from its callback without a deadlock. Such a change counts from the next event: one removed
  // during the round is still told of this one. The snapshot's shared pointers keep the observers
  // alive until the round ends.
  for (const auto& observer : liveObservers()) {
    // An observer that fails must not keep the event from the others.
    try {
      deliver(*observer);
    } catch (const std::exception& error) {
      Logger::shared().log(std::string("[bridge] A scene event observer failed: ") + error.what());
    } catch (...) {
      Logger::shared().log("[bridge] A scene event observer failed.");
    }
  }
}

std::vector<std::shared_ptr<SceneEventObserver>> SceneEventProxy::liveObservers() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SceneEventObserver>> live;
  // The predicate runs once for each entry, so a single pass both drops the expired entries and
  // collects the live ones.
  std::erase_if(observers_, [&](const std::weak_ptr<SceneEventObserver>& entry) {
    auto observer = entry.lock();
    if (!observer) return true;
    live.push_back(std::move(observer));
    return false;
  });
  return live;
}

}  // namespace platform
