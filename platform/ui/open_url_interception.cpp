/*
 * Keeps a mutex-guarded list of URL interceptors under numeric handles; offer walks a copy of it
 * until one of them answers true.
 */
#include "platform/ui/open_url_interception.h"

#include <algorithm>

namespace platform {

OpenURLInterception& OpenURLInterception::shared() {
  // Never destroyed: interceptors owned by other statics remove themselves during exit, after
  // a destroyed registry would be gone.
  static auto* interception = new OpenURLInterception;
  return *interception;
}

OpenURLInterception::Handle OpenURLInterception::add(Interceptor interceptor) {
  std::lock_guard lock(mutex_);
  const Handle handle = next_++;
  interceptors_.emplace_back(handle, std::move(interceptor));
  return handle;
}

void OpenURLInterception::remove(Handle handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(interceptors_, [handle](const auto& entry) { return entry.first == handle; });
}

bool OpenURLInterception::offer(const std::string& url) {
  std::vector<Interceptor> interceptors;
  {
    std::lock_guard lock(mutex_);
    // Copied so that interceptors run without the lock and may call add or remove themselves; one
    // removed meanwhile can still be called from this copy.
    for (const auto& entry : interceptors_) interceptors.push_back(entry.second);
  }
  // With no interceptors the answer is false.
  return std::any_of(interceptors.begin(), interceptors.end(),
                     [&url](const Interceptor& interceptor) { return interceptor(url); });
}

}  // namespace platform
