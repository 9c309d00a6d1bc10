// Stand-in for the Google sign-in library, as far as this build needs it: the shared instance and
// its sign-out. It counts sign-outs so tests can check them.
#pragma once

#include <atomic>

namespace platform {

class GoogleSignIn {
 public:
  static GoogleSignIn& sharedInstance();

  void signOut() { ++signOutCount_; }
  int signOutCount() const { return signOutCount_.load(); }
  void reset() { signOutCount_ = 0; }

 private:
  std::atomic<int> signOutCount_{0};
};

}  // namespace platform
