// The window-scene delegate: gives each connected window scene a window whose root is the web
// bridge's view controller, and hands every scene event, unchanged, to the bridge's scene-event
// proxy.
#pragma once

#include <memory>

#include "platform/ui/scene.h"

class SceneDelegate : public platform::UIWindowSceneDelegate {
 public:
  static constexpr char kClassName[] = "SceneDelegate";

  // The connected scene's window; released with the delegate.
  std::shared_ptr<platform::UIWindow> window;

  void sceneWillConnectToSession(
      const std::shared_ptr<platform::UIScene>& scene,
      const std::shared_ptr<platform::UISceneSession>& session,
      const platform::UISceneConnectionOptions& connectionOptions) override;
  void sceneOpenURLContexts(const std::shared_ptr<platform::UIScene>& scene,
                            const platform::UIOpenURLContexts& urlContexts) override;
  void sceneContinueUserActivity(const std::shared_ptr<platform::UIScene>& scene,
                                 const platform::NSUserActivity& userActivity) override;
};
