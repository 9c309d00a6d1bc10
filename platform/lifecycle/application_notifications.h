// The application's life-cycle notifications: "did enter background" and "did become active",
// posted by the application to every observer that registered for them. Observers run on the
// posting thread, one after another, in the order they registered; an observer may register or
// remove observers while it runs. An observer removed while a notification is being delivered may
// still receive that one, so observers hold their targets weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

enum class ApplicationNotification { kDidEnterBackground, kDidBecomeActive };

class ApplicationNotificationCenter {
 public:
  using Observer = std::function<void(ApplicationNotification)>;
  using ObserverToken = std::uint64_t;

  // The application's notification center.
  static ApplicationNotificationCenter& shared();

  ObserverToken addObserver(Observer observer);
  void removeObserver(ObserverToken token);
  // Delivers `notification` to the observers registered at this moment.
  void post(ApplicationNotification notification);

 private:
  std::mutex mutex_;
  ObserverToken nextToken_ = 1;
  std::vector<std::pair<ObserverToken, Observer>> observers_;
};

}  // namespace platform
