#include "platform/providers/google_sign_in.h"

namespace platform {

GoogleSignIn& GoogleSignIn::sharedInstance() {
  static GoogleSignIn instance;
  return instance;
}

}  // namespace platform
