// Scenes and their sessions: what the system hands a scene delegate when it connects a scene, opens
// URLs into the app or continues a user activity. A window scene hosts windows; other scenes (an
// external display's or a car's) have none.
#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/ui/window.h"

namespace platform {

// The role of the scenes that show the app's main user interface in a window.
inline constexpr char UIWindowSceneSessionRoleApplication[] = "UIWindowSceneSessionRoleApplication";
// A non-window scene's role (the car's display), for apps that serve one.
inline constexpr char CPTemplateApplicationSceneSessionRoleApplication[] =
    "CPTemplateApplicationSceneSessionRoleApplication";
inline constexpr char NSUserActivityTypeBrowsingWeb[] = "NSUserActivityTypeBrowsingWeb";

struct UISceneOpenURLOptions {
  std::optional<std::string> sourceApplication;  // bundle identifier of the app that opened it
  bool openInPlace = false;

  auto operator<=>(const UISceneOpenURLOptions&) const = default;
};

// One URL opened into the app, with the options it came with.
struct UIOpenURLContext {
  std::string url;
  UISceneOpenURLOptions options;

  auto operator<=>(const UIOpenURLContext&) const = default;
};
using UIOpenURLContexts = std::set<UIOpenURLContext>;

// An activity the user continues in this app (a universal link, a handoff).
struct NSUserActivity {
  std::string activityType;
  std::optional<std::string> webpageURL;
  Json userInfo = Json::object();

  bool operator==(const NSUserActivity&) const = default;
};

// What a scene was connected for: URLs and activities that launched it.
struct UISceneConnectionOptions {
  UIOpenURLContexts urlContexts;
  std::vector<NSUserActivity> userActivities;
  std::optional<std::string> sourceApplication;

  bool operator==(const UISceneConnectionOptions&) const = default;
};

// The configuration the app delegate picks for a connecting scene.
class UISceneConfiguration {
 public:
  UISceneConfiguration(std::optional<std::string> name, std::string sessionRole)
      : name_(std::move(name)), role_(std::move(sessionRole)) {}

  const std::optional<std::string>& name() const { return name_; }
  const std::string& role() const { return role_; }

  // The scene delegate's class, by its name among the scene delegate classes
  // (`ClassRegistry<UISceneDelegate>`); without one the scene gets no delegate.
  std::optional<std::string> delegateClass;

 private:
  std::optional<std::string> name_;
  std::string role_;
};

class UIScene;

class UISceneSession {
 public:
  UISceneSession(std::string role, std::string persistentIdentifier)
      : role_(std::move(role)), persistentIdentifier_(std::move(persistentIdentifier)) {}

  const std::string& role() const { return role_; }
  const std::string& persistentIdentifier() const { return persistentIdentifier_; }
  const std::shared_ptr<UISceneConfiguration>& configuration() const { return configuration_; }
  std::shared_ptr<UIScene> scene() const { return scene_.lock(); }

  void setConfiguration(std::shared_ptr<UISceneConfiguration> configuration) {
    configuration_ = std::move(configuration);
  }
  void setScene(const std::shared_ptr<UIScene>& scene) { scene_ = scene; }

 private:
  std::string role_;
  std::string persistentIdentifier_;
  std::shared_ptr<UISceneConfiguration> configuration_;
  std::weak_ptr<UIScene> scene_;
};

// The scene events an app handles. Every operation is optional: the defaults do nothing.
class UISceneDelegate : public UIResponder {
 public:
  virtual void sceneWillConnectToSession(const std::shared_ptr<UIScene>& scene,
                                         const std::shared_ptr<UISceneSession>& session,
                                         const UISceneConnectionOptions& connectionOptions);
  virtual void sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                                    const UIOpenURLContexts& urlContexts);
  virtual void sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                         const NSUserActivity& userActivity);
};

// The delegate of window scenes; it keeps the windows it creates.
class UIWindowSceneDelegate : public UISceneDelegate {};

class UIScene {
 public:
  explicit UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}
  virtual ~UIScene() = default;

  const std::shared_ptr<UISceneSession>& session() const { return session_; }
  // The scene keeps its delegate for as long as it is connected.
  const std::shared_ptr<UISceneDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UISceneDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::shared_ptr<UISceneSession> session_;
  std::shared_ptr<UISceneDelegate> delegate_;
};

class UIWindowScene : public UIScene {
 public:
  using UIScene::UIScene;

  std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }

 private:
  friend class UIWindow;
  std::weak_ptr<UIWindow> keyWindow_;
};

}  // namespace platform
