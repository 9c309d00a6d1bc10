// Stand-in for GameKit's local player: the authentication handler GameKit calls when it needs the
// person (with Game Center's sign-in screen), when authentication fails (with an error) and when
// the player is authenticated (with neither), and again after the person has finished the screen;
// the player's identifiers; and the identity-verification signature. What GameKit reports comes
// from the device profile's "gameCenter" entry; without one GameKit asks for its screen, which the
// person answers at the sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/system_error.h"
#include "platform/ui/window.h"

namespace platform {

struct ProviderAnswer;

inline constexpr const char* kGameKitErrorDomain = "GKErrorDomain";
// GKError's "cancelled".
inline constexpr int kGameKitErrorCancelled = 2;

struct IdentityVerificationSignature {
  std::string publicKeyUrl;
  std::string signature;  // bytes
  std::string salt;       // bytes
  std::uint64_t timestamp = 0;
};

class GKLocalPlayer {
 public:
  using AuthenticateHandler = std::function<void(std::shared_ptr<UIViewController> viewController,
                                                 std::optional<SystemError> error)>;
  using SignatureCompletion =
      std::function<void(std::optional<IdentityVerificationSignature>, std::optional<SystemError>)>;

  static GKLocalPlayer& local();

  // Installs `handler` in place of any earlier one; GameKit calls it soon on the main queue, and
  // again whenever the player's state changes.
  void setAuthenticateHandler(AuthenticateHandler handler);

  // Whether GameKit is there at all (the device profile's "unavailable" says it is not).
  bool available() const { return available_; }
  bool isAuthenticated() const { return authenticated_; }
  const std::string& teamPlayerID() const { return teamPlayerID_; }
  const std::string& gamePlayerID() const { return gamePlayerID_; }
  const std::string& displayName() const { return displayName_; }

  // The signature items for the service; `completion` runs on the main queue.
  void fetchItemsForIdentityVerificationSignature(SignatureCompletion completion);

  // Times the handler has been called (tests).
  int handlerInvocations() const { return invocations_; }
  // A signed-out player and no handler (tests).
  void reset();

 private:
  friend class GameCenterSignInViewController;

  // Applies what the device or the person said and calls the handler accordingly.
  void apply(const ProviderAnswer& answer, bool afterScreen);
  void invoke(std::shared_ptr<UIViewController> viewController, std::optional<SystemError> error);
  // A newer handler (or a reset) makes the older pending calls moot and takes away the sign-in
  // screen still open for them.
  void startGeneration();

  AuthenticateHandler handler_;
  std::uint64_t generation_ = 0;          // a newer handler makes older pending calls moot
  std::optional<std::string> openSheet_;  // the sign-in screen the person has not answered
  bool available_ = true;
  bool authenticated_ = false;
  std::string teamPlayerID_;
  std::string gamePlayerID_;
  std::string displayName_;
  int invocations_ = 0;
};

// Game Center's sign-in screen: once up, it is finished at once when the device profile scripts
// Game Center, else the person answers it at the sheet; GameKit then calls the handler again.
class GameCenterSignInViewController : public UIViewController {
 protected:
  void viewDidAppear() override;

 private:
  bool shown_ = false;
};

}  // namespace platform
