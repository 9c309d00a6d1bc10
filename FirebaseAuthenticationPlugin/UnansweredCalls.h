// The calls of one provider whose flow may answer late and more than once (Game Center's
// authentication handler runs again whenever the player's state changes). Each run answers the
// latest call still unanswered, and nothing when there is none; calls answered meanwhile by any
// road are forgotten. Main queue only.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/bridge/plugin_call.h"

namespace plugin {

class UnansweredCalls {
 public:
  struct Entry {
    platform::PluginCallPtr call;
    bool isLink = false;
  };

  // At most this many are kept; the oldest goes first, so a page that starts many never makes
  // the list grow without bound.
  static constexpr std::size_t kLimit = 8;
  static constexpr const char* errorDisplaced =
      "A newer Game Center sign-in took the place of this one.";

  // Adds the call; returns the oldest one when the limit pushed it out (null call otherwise),
  // for the caller to answer.
  Entry add(platform::PluginCallPtr call, bool isLink);
  // Removes and returns the latest unanswered call; an entry with a null call when there is none.
  Entry takeLatest();
  bool empty();

 private:
  void forgetAnswered();

  std::vector<Entry> entries_;
};

}  // namespace plugin
