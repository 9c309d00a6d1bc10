/*
 * Logs the failed status before aborting, because no caller gets control back to report it.
 */
#include "FirebaseAuthenticationPlugin/ProviderNonce.h"

#include <cstdlib>

#include "platform/bridge/logger.h"

namespace plugin {

void nonceGenerationFailed(int status) {
  platform::Logger::shared().log(
      "Unable to generate nonce. SecRandomCopyBytes failed with OSStatus " +
      std::to_string(status));
  std::abort();
}

}  // namespace plugin
