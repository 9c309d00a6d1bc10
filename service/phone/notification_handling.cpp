#include "service/phone/notification_handling.h"

#include <map>
#include <mutex>
#include <vector>

namespace service {
namespace {

struct Handlers {
  std::mutex mutex;
  unsigned long long nextId = 1;
  std::map<unsigned long long, NotificationHandler> byId;
};

// Never destroyed: clients held by other statics unregister during the program's exit.
Handlers& handlers() {
  static Handlers* instance = new Handlers;
  return *instance;
}

}  // namespace

NotificationHandlerRegistration::NotificationHandlerRegistration(NotificationHandler handler) {
  auto& all = handlers();
  std::lock_guard lock(all.mutex);
  id_ = all.nextId++;
  all.byId.emplace(id_, std::move(handler));
}

NotificationHandlerRegistration::~NotificationHandlerRegistration() {
  auto& all = handlers();
  std::lock_guard lock(all.mutex);
  all.byId.erase(id_);
}

bool canHandleNotification(const platform::Json& userInfo) {
  auto& all = handlers();
  // Each handler runs under the lock, so none runs after its client has unregistered.
  std::lock_guard lock(all.mutex);
  bool handled = false;
  for (const auto& [id, handler] : all.byId) handled = handler(userInfo) || handled;
  return handled;
}

}  // namespace service
