/*
 * Keeps the entries in the order they were added, oldest in front and latest at the back. The
 * public methods drop answered calls before they look at the list.
 */
#include "FirebaseAuthenticationPlugin/UnansweredCalls.h"

#include <algorithm>

namespace plugin {

void UnansweredCalls::forgetAnswered() {
  std::erase_if(entries_, [](const Entry& entry) { return entry.call->answered(); });
}

UnansweredCalls::Entry UnansweredCalls::add(platform::PluginCallPtr call, bool isLink) {
  forgetAnswered();
  Entry displaced;
  // With eight calls still unanswered, a ninth moves the first one out and the size stays eight.
  if (entries_.size() >= kLimit) {
    displaced = std::move(entries_.front());
    entries_.erase(entries_.begin());
  }
  entries_.push_back({std::move(call), isLink});
  return displaced;
}

UnansweredCalls::Entry UnansweredCalls::takeLatest() {
  forgetAnswered();
  if (entries_.empty()) return {};
  Entry latest = std::move(entries_.back());
  entries_.pop_back();
  return latest;
}

bool UnansweredCalls::empty() {
  forgetAnswered();
  return entries_.empty();
}

}  // namespace plugin
