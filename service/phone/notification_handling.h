// The authentication client's notification handling as the app reaches it: the application
// delegate hands every remote notification to `canHandleNotification`, which offers it to each
// live client. A client registers its handler for its lifetime.
#pragma once

#include <functional>

#include "platform/json.h"

namespace service {

using NotificationHandler = std::function<bool(const platform::Json& userInfo)>;

// Registers `handler` until the returned registration is destroyed.
class NotificationHandlerRegistration {
 public:
  explicit NotificationHandlerRegistration(NotificationHandler handler);
  ~NotificationHandlerRegistration();
  NotificationHandlerRegistration(const NotificationHandlerRegistration&) = delete;
  NotificationHandlerRegistration& operator=(const NotificationHandlerRegistration&) = delete;

 private:
  unsigned long long id_;
};

// Offers `userInfo` to every live client; true when one of them says it was meant for it.
bool canHandleNotification(const platform::Json& userInfo);

}  // namespace service
