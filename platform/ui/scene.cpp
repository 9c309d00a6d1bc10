/*
 * Supplies the empty default bodies of the scene delegate's events, so a subclass overrides just
 * those it needs and the application can call them on a delegate without asking what it
 * implements.
 */
#include "platform/ui/scene.h"

namespace platform {

void UISceneDelegate::sceneWillConnectToSession(const std::shared_ptr<UIScene>&,
                                                const std::shared_ptr<UISceneSession>&,
                                                const UISceneConnectionOptions&) {}

void UISceneDelegate::sceneOpenURLContexts(const std::shared_ptr<UIScene>&,
                                           const UIOpenURLContexts&) {}

void UISceneDelegate::sceneContinueUserActivity(const std::shared_ptr<UIScene>&,
                                                const NSUserActivity&) {}

}  // namespace platform
