/*
 * Issues a shared pass but keeps only a weak reference to it.
 */
#include "FirebaseAuthenticationPlugin/ProviderFlowGate.h"

namespace plugin {

ProviderFlowGate::Pass ProviderFlowGate::enter() {
  if (busy()) return nullptr;
  Pass pass = std::make_shared<const int>(0);
  open_ = pass;
  return pass;
}

}  // namespace plugin
