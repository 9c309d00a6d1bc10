/*
 * Builds the window when a scene connects and passes scene events on to the shared scene-event
 * proxy. The delegate itself keeps only the window; URLs and user activities go straight through.
 */
#include "app/SceneDelegate.h"

#include "platform/bridge/bridge_view_controller.h"
#include "platform/bridge/scene_event_proxy.h"

void SceneDelegate::sceneWillConnectToSession(
    const std::shared_ptr<platform::UIScene>& scene,
    const std::shared_ptr<platform::UISceneSession>& session,
    const platform::UISceneConnectionOptions& connectionOptions) {
  // Only window scenes show the page; other scenes are left alone.
  auto windowScene = std::dynamic_pointer_cast<platform::UIWindowScene>(scene);
  // Leaving here also skips the proxy, so it hears nothing of a non-window scene connecting.
  if (!windowScene) return;

  // The member holds the window for as long as the delegate lives.
  window = std::make_shared<platform::UIWindow>(windowScene);
  window->setRootViewController(std::make_shared<platform::BridgeViewController>());
  window->makeKeyAndVisible();

  // Comes last, so the bridge's view controller is already the window's root when the proxy
  // receives the connection options.
  platform::SceneEventProxy::shared().sceneWillConnectToSession(scene, session, connectionOptions);
}

void SceneDelegate::sceneOpenURLContexts(const std::shared_ptr<platform::UIScene>& scene,
                                         const platform::UIOpenURLContexts& urlContexts) {
  platform::SceneEventProxy::shared().sceneOpenURLContexts(scene, urlContexts);
}

void SceneDelegate::sceneContinueUserActivity(const std::shared_ptr<platform::UIScene>& scene,
                                              const platform::NSUserActivity& userActivity) {
  platform::SceneEventProxy::shared().sceneContinueUserActivity(scene, userActivity);
}
