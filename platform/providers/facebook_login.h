// Stand-in for the Facebook login library's login manager, as far as this build needs it: log-out.
// Each manager counts its log-outs so tests can check them.
#pragma once

namespace platform {

class FacebookLogin {
 public:
  void logOut() { ++logOutCount_; }
  int logOutCount() const { return logOutCount_; }

 private:
  int logOutCount_ = 0;
};

}  // namespace platform
