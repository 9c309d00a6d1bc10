/*
 * Keeps observers in registration order and delivers each notification to a copy of that list,
 * taken under the lock.
 */
#include "platform/lifecycle/application_notifications.h"

#include <algorithm>

namespace platform {

ApplicationNotificationCenter& ApplicationNotificationCenter::shared() {
  static ApplicationNotificationCenter center;
  return center;
}

ApplicationNotificationCenter::ObserverToken ApplicationNotificationCenter::addObserver(
    Observer observer) {
  std::lock_guard lock(mutex_);
  const ObserverToken token = nextToken_++;
  observers_.emplace_back(token, std::move(observer));
  return token;
}

void ApplicationNotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void ApplicationNotificationCenter::post(ApplicationNotification notification) {
  // Iterating observers_ itself would break when an observer adds or removes an entry, since that
  // can reallocate or shift the vector.
  std::vector<std::pair<ObserverToken, Observer>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  // Called without the lock so that observers may add or remove observers.
  for (const auto& [token, observer] : observers) {
    // Calling an empty std::function would throw and keep later observers from being notified.
    if (observer) observer(notification);
  }
}

}  // namespace platform
