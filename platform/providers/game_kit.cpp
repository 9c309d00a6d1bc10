/*
 * Reports the local player's sign-in state to one installed handler, always by way of `invoke`.
 * Installing a handler posts a first report, made from the device profile's entry or, without one,
 * by handing over a sign-in controller. When that controller appears it asks for an answer, and
 * `apply` turns the answer into player state before the handler hears of it. Both delayed paths
 * carry the generation they began in and do nothing once `generation_` has moved on. The signature
 * items can be had only while the player is authenticated.
 */
#include "platform/providers/game_kit.h"

#include <chrono>
#include <utility>

#include "platform/main_queue.h"
#include "platform/security/security.h"
#include "platform/sheets/system_sheets.h"

namespace platform {
namespace {

constexpr const char* kDefaultTeamPlayerID = "T:_standin0000000000000000000001";
constexpr const char* kDefaultGamePlayerID = "A:_standin0000000000000000000001";
constexpr const char* kDefaultDisplayName = "Player One";
constexpr const char* kPublicKeyUrl = "https://gamekit.standin.invalid/public-key/standin-1.cer";

JSObject defaultAccount() {
  return {{"teamPlayerID", kDefaultTeamPlayerID},
          {"gamePlayerID", kDefaultGamePlayerID},
          {"displayName", kDefaultDisplayName}};
}

// Gives exactly `count` raw bytes, zeros included, or an empty string when the random source
// returns a non-zero status.
std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (secRandomCopyBytes(count, reinterpret_cast<std::uint8_t*>(bytes.data())) != 0) return {};
  return bytes;
}

}  // namespace

GKLocalPlayer& GKLocalPlayer::local() {
  static GKLocalPlayer player;
  return player;
}

void GKLocalPlayer::setAuthenticateHandler(AuthenticateHandler handler) {
  handler_ = std::move(handler);
  startGeneration();
  // Read after `startGeneration`, so it is this handler's own number. Two handlers installed in a
  // row from generation 0 post with 1 and 2; when the first post runs, 1 != 2 and it returns, so
  // only the second post reports.
  const std::uint64_t generation = generation_;
  // The profile entry is copied now, so a profile change before the post runs does not alter this
  // first report.
  const auto scripted = DeviceProfile::current().gameCenter;
  postToMain([this, generation, scripted] {
    if (generation != generation_) return;
    // Without a script GameKit needs the person: it hands over its sign-in screen.
    if (!scripted) return invoke(std::make_shared<GameCenterSignInViewController>(), std::nullopt);
    apply(*scripted, /*afterScreen=*/false);
  });
}

void GKLocalPlayer::startGeneration() {
  ++generation_;
  // The id is cleared here because a dismissed sheet never runs its completion, which is the other
  // place that clears it.
  if (const auto sheet = std::exchange(openSheet_, std::nullopt)) {
    SystemSheets::shared().dismiss(*sheet);
  }
}

void GKLocalPlayer::apply(const ProviderAnswer& answer, bool afterScreen) {
  available_ = answer.outcome != "unavailable";
  // `afterScreen` stops a loop: a scripted "signInScreen" hands over the screen on the first pass,
  // and the same answer coming back from the screen falls through and counts as signed in below.
  if (answer.outcome == "signInScreen" && !afterScreen) {
    return invoke(std::make_shared<GameCenterSignInViewController>(), std::nullopt);
  }
  if (answer.outcome == "fail") {
    authenticated_ = false;
    return invoke(nullptr, failureOf(answer, {kGameKitErrorDomain, kGameKitErrorCancelled,
                                              "The requested operation has been canceled."}));
  }
  authenticated_ = answer.outcome == "authenticated" || answer.outcome == "signInScreen";
  if (authenticated_) {
    teamPlayerID_ = answer.text("teamPlayerID", kDefaultTeamPlayerID);
    gamePlayerID_ = answer.text("gamePlayerID", kDefaultGamePlayerID);
    displayName_ = answer.text("displayName", kDefaultDisplayName);
  }
  // Also reached by outcomes such as "unavailable", so a call with neither controller nor error
  // does not prove a sign-in; the handler has to look at `isAuthenticated`.
  invoke(nullptr, std::nullopt);
}

void GKLocalPlayer::invoke(std::shared_ptr<UIViewController> viewController,
                           std::optional<SystemError> error) {
  ++invocations_;
  if (handler_) handler_(std::move(viewController), std::move(error));
}

// Both outcomes are posted to the main queue, so `completion` is not called directly from here.
// The error or the items are copied into the post, and a later `reset` does not change them.
void GKLocalPlayer::fetchItemsForIdentityVerificationSignature(SignatureCompletion completion) {
  if (!authenticated_) {
    SystemError error{kGameKitErrorDomain, 6,
                      "The requested operation could not be completed "
                      "because local player has not been authenticated."};
    postToMain([completion = std::move(completion), error] { completion(std::nullopt, error); });
    return;
  }
  IdentityVerificationSignature items;
  items.publicKeyUrl = kPublicKeyUrl;
  items.signature = randomBytes(64);
  items.salt = randomBytes(16);
  // Whole milliseconds since the clock's epoch; 1.5 seconds after it would be 1500.
  items.timestamp =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  postToMain([completion = std::move(completion), items] { completion(items, std::nullopt); });
}

void GKLocalPlayer::reset() {
  handler_ = nullptr;
  // Moves the generation on instead of zeroing it. If it went back to 0, a post still queued from
  // generation 1 would match the next handler's 1 and report to it.
  startGeneration();
  available_ = true;
  authenticated_ = false;
  teamPlayerID_.clear();
  gamePlayerID_.clear();
  displayName_.clear();
  invocations_ = 0;
}

void GameCenterSignInViewController::viewDidAppear() {
  // The view may appear more than once, but one controller asks only one question.
  if (shown_) return;
  shown_ = true;
  auto& local = GKLocalPlayer::local();
  const std::uint64_t generation = local.generation_;
  local.openSheet_ = answerFromDevice(SheetProvider::kGameCenter, defaultAccount(), "authenticated",
                                      "fail", [generation](const ProviderAnswer& answer) {
                                        auto& player = GKLocalPlayer::local();
                                        if (generation != player.generation_) return;
                                        // Cleared before `apply`, because the handler called from
                                        // there may install a new handler, and `startGeneration`
                                        // should then find no settled sheet to dismiss.
                                        player.openSheet_.reset();
                                        player.apply(answer, /*afterScreen=*/true);
                                      });
}

}  // namespace platform
