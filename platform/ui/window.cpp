/*
 * Ties loading a controller's view to showing it: a window loads its root's view once it is
 * visible and has a root, in whichever order these happen.
 */
#include "platform/ui/window.h"

#include "platform/ui/scene.h"

namespace platform {

void UIViewController::loadViewIfNeeded() {
  if (viewLoaded_) return;
  // Set first, so a loadView that asks for the view again returns instead of recursing.
  viewLoaded_ = true;
  loadView();
  viewDidLoad();
}

// Nothing animates here; the shown controller is up at once.
void UIViewController::present(std::shared_ptr<UIViewController> controller, bool /*animated*/) {
  presented_ = std::move(controller);
  if (!presented_) return;
  presented_->loadViewIfNeeded();
  presented_->viewDidAppear();
}

UIWindow::UIWindow(const std::shared_ptr<UIWindowScene>& windowScene) : windowScene_(windowScene) {}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  rootViewController_ = std::move(controller);
  if (!hidden_ && rootViewController_) rootViewController_->loadViewIfNeeded();
}

void UIWindow::makeKeyAndVisible() {
  // weak_from_this is empty unless a shared_ptr owns the window.
  if (auto scene = windowScene_.lock()) scene->keyWindow_ = weak_from_this();
  hidden_ = false;
  if (rootViewController_) rootViewController_->loadViewIfNeeded();
}

bool UIWindow::isKeyWindow() const {
  auto scene = windowScene_.lock();
  return scene && scene->keyWindow().get() == this;
}

}  // namespace platform
