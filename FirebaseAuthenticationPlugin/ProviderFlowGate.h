// Lets one provider flow that shows a system sheet or a web page run at a time. A handler opens
// the gate before it presents anything and keeps the pass until its flow has answered; a second
// flow that finds the gate open is turned away and the open flow goes on untouched. The pass is
// shared, so completion closures can carry copies; the gate reopens when the last copy goes, also
// when a flow is dropped without an answer. Main queue only.
#pragma once

#include <memory>

namespace plugin {

class ProviderFlowGate {
 public:
  using Pass = std::shared_ptr<const void>;

  // The text a native sheet's second flow is rejected with (no code).
  static constexpr const char* errorFlowInProgress =
      "Another sign-in is in progress. Finish or cancel it before starting a new one.";

  // A pass for a new flow, or null while another flow holds one.
  Pass enter();
  bool busy() const { return !open_.expired(); }

 private:
  std::weak_ptr<const void> open_;
};

}  // namespace plugin
