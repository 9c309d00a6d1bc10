// Responders, view controllers and windows, as far as the shell and the bridge use them: a window
// belongs to a window scene, has a root view controller and can become the scene's key window;
// showing it loads its root view controller's view.
#pragma once

#include <memory>

namespace platform {

class UIWindowScene;

// The base of objects that take part in the responder chain (delegates, controllers, windows).
class UIResponder {
 public:
  virtual ~UIResponder() = default;
};

class UIViewController : public UIResponder {
 public:
  // Loads the view the first time it is needed: `loadView`, then `viewDidLoad`.
  void loadViewIfNeeded();
  bool isViewLoaded() const { return viewLoaded_; }

  // Shows `controller` over this one; it replaces any controller shown before. The shown controller
  // hears `viewDidAppear` once it is up.
  void present(std::shared_ptr<UIViewController> controller, bool animated);
  const std::shared_ptr<UIViewController>& presentedViewController() const { return presented_; }

 protected:
  virtual void loadView() {}
  virtual void viewDidLoad() {}
  virtual void viewDidAppear() {}

 private:
  bool viewLoaded_ = false;
  std::shared_ptr<UIViewController> presented_;
};

class UIWindow : public UIResponder, public std::enable_shared_from_this<UIWindow> {
 public:
  // A hidden window for `windowScene` (held weakly: the scene outlives its windows).
  explicit UIWindow(const std::shared_ptr<UIWindowScene>& windowScene);

  std::shared_ptr<UIWindowScene> windowScene() const { return windowScene_.lock(); }

  const std::shared_ptr<UIViewController>& rootViewController() const {
    return rootViewController_;
  }
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // Shows the window, loads its root view controller's view and makes it its scene's key window.
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  bool isHidden() const { return hidden_; }

 private:
  std::weak_ptr<UIWindowScene> windowScene_;
  std::shared_ptr<UIViewController> rootViewController_;
  bool hidden_ = true;
};

}  // namespace platform
