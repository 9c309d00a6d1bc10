// Classes looked up by name, the way the system finds the application, delegate and plugin classes
// an app names in its code or configuration. One registry per base class; the app registers its
// classes before the application starts.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/log.h"

namespace platform {

template <typename Base>
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Base>()>;

  static ClassRegistry& shared() {
    static ClassRegistry registry;
    return registry;
  }

  // Registers `factory` as the class `name`, replacing an earlier class of that name in its place.
  void add(std::string name, Factory factory) {
    std::lock_guard lock(mutex_);
    auto it = find(name);
    if (it != entries_.end()) {
      it->second = std::move(factory);
    } else {
      entries_.emplace_back(std::move(name), std::move(factory));
    }
  }
  template <typename T>
  void add(std::string name) {
    add(std::move(name), [] { return std::make_shared<T>(); });
  }

  bool remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = find(name);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
  }

  bool contains(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return find(name) != entries_.end();
  }

  // The registered names, in registration order.
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
  }

  // A new instance of the class `name`; null when no such class is registered or its creation
  // failed (which is logged).
  std::shared_ptr<Base> create(const std::string& name) const {
    Factory factory;
    {
      std::lock_guard lock(mutex_);
      auto it = find(name);
      if (it == entries_.end()) return nullptr;
      factory = it->second;
    }
    try {
      return factory ? factory() : nullptr;
    } catch (const std::exception& error) {
      logging::error("[classes] Could not create an instance of '" + name + "': " + error.what());
    } catch (...) {
      logging::error("[classes] Could not create an instance of '" + name + "'.");
    }
    return nullptr;
  }

 private:
  using Entry = std::pair<std::string, Factory>;

  typename std::vector<Entry>::iterator find(const std::string& name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.first == name; });
  }
  typename std::vector<Entry>::const_iterator find(const std::string& name) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.first == name; });
  }

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace platform
