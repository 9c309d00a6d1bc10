// The system's interception of the app's URL-open operations: a component (the authentication
// client) registers to see every URL opened into the app, on the main queue, before the scene's
// delegate receives it. What an interceptor does with a URL does not change what the delegate
// receives: every URL still reaches it, unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class OpenURLInterception {
 public:
  // Answers whether it consumed the URL.
  using Interceptor = std::function<bool(const std::string& url)>;
  using Handle = std::uint64_t;

  static OpenURLInterception& shared();

  Handle add(Interceptor interceptor);
  void remove(Handle handle);
  // Offers `url` to the interceptors in the order they were added, until one consumes it.
  bool offer(const std::string& url);

 private:
  std::mutex mutex_;
  Handle next_ = 1;
  std::vector<std::pair<Handle, Interceptor>> interceptors_;
};

}  // namespace platform
