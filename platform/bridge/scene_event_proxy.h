// The bridge's scene-event proxy: the scene delegate hands it every scene connection, opened URL
// and continued user activity unchanged, and it passes each on to the observers registered with it
// (the bridge's plugins, the authentication client). It also keeps the most recent events it
// received, so that their arrival can be checked.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/scene.h"

namespace platform {

// Receives the scene events the proxy distributes, on the main queue. Every operation is optional.
class SceneEventObserver {
 public:
  virtual ~SceneEventObserver() = default;
  virtual void sceneWillConnectToSession(const std::shared_ptr<UIScene>& scene,
                                         const std::shared_ptr<UISceneSession>& session,
                                         const UISceneConnectionOptions& connectionOptions);
  virtual void sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                                    const UIOpenURLContexts& urlContexts);
  virtual void sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                         const NSUserActivity& userActivity);
};

// One event as the proxy received it. Scenes and sessions are held weakly: a record never keeps a
// scene alive.
struct SceneEvent {
  enum class Kind { kConnect, kOpenURLContexts, kContinueUserActivity };

  Kind kind = Kind::kConnect;
  std::weak_ptr<UIScene> scene;
  std::weak_ptr<UISceneSession> session;                      // kConnect
  std::optional<UISceneConnectionOptions> connectionOptions;  // kConnect
  UIOpenURLContexts urlContexts;                              // kOpenURLContexts
  std::optional<NSUserActivity> userActivity;                 // kContinueUserActivity
};

class SceneEventProxy {
 public:
  // The one proxy of the process.
  static SceneEventProxy& shared();

  void sceneWillConnectToSession(const std::shared_ptr<UIScene>& scene,
                                 const std::shared_ptr<UISceneSession>& session,
                                 const UISceneConnectionOptions& connectionOptions);
  void sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                            const UIOpenURLContexts& urlContexts);
  void sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                 const NSUserActivity& userActivity);

  // Observers are held weakly and are dropped once gone; each one is told of events in the order
  // they arrive, observers in the order they were added.
  void addObserver(const std::shared_ptr<SceneEventObserver>& observer);
  void removeObserver(const SceneEventObserver* observer);

  // The most recent events received, oldest first (at most `kRecordedEvents`).
  static constexpr std::size_t kRecordedEvents = 64;
  std::vector<SceneEvent> receivedEvents() const;
  void clearReceivedEvents();

 private:
  void record(SceneEvent event);
  void notify(const std::function<void(SceneEventObserver&)>& deliver);
  std::vector<std::shared_ptr<SceneEventObserver>> liveObservers();

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<SceneEventObserver>> observers_;
  std::deque<SceneEvent> received_;
};

}  // namespace platform
