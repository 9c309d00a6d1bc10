// Phone verification: proves that the request comes from this app and has the service send the SMS
// code ("sendVerificationCode"), giving the verification ID. In order: an empty number fails
// (17041); the notification forwarding check (once per run: a fake notification must come back
// through the app delegate within a second, else 17054); in test mode (the emulator) no proof;
// otherwise the project's reCAPTCHA configuration decides between a reCAPTCHA Enterprise token
// (enforce, audit) and app verification (off): the stored app credential, else a "verifyClient"
// receipt completed by a silent push, else the hosted reCAPTCHA page. A rejected app credential
// (17048) is forgotten and the request sent once more. Runs on the client's work queue; the fake
// notification and the token registration go through the main queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/keychain.h"
#include "platform/notifications/remote_notifications.h"
#include "service/backend.h"
#include "service/calls.h"
#include "service/components.h"
#include "service/phone/notification_handling.h"
#include "service/phone/pending_receipts.h"
#include "service/phone/phone_calls.h"
#include "service/phone/phone_store.h"
#include "service/phone/phone_timer.h"
#include "service/phone/recaptcha_page.h"
#include "service/recaptcha.h"
#include "service/work_queue.h"

namespace service {

// Shows a hosted page in the in-app browser and finishes with the first URL opened into the app
// that `isCallback` accepts; 17058 when the user closes the page, or at once when another page is
// being shown. `done` may run on any thread.
using PresentPage =
    std::function<void(const std::string& url, std::function<bool(const std::string&)> isCallback,
                       std::function<void(Outcome<std::string>)> done)>;

// Injection points of phone verification; the defaults are what the app runs with.
struct PhoneSettings {
  // Delayed work on the work queue (an asio timer when empty).
  std::function<std::shared_ptr<PhoneTimer>(platform::asio::any_io_executor workQueue)> timer;
  // The device's push facts and its token registration (the platform's stand-in when empty).
  std::function<platform::PushDevice()> device;
  std::function<void(std::function<void(std::string deviceToken)>)> registerForRemoteNotifications;
  // Hands a notification to the app delegate, on the main queue; false when the delegate has no
  // remote-notification handling (the running application's delegate when empty).
  std::function<bool(const platform::Json& userInfo)> deliverToAppDelegate;
  // The process environment (getenv when empty).
  std::function<std::optional<std::string>(const std::string& name)> environment;
  // Shows the hosted reCAPTCHA page (the client's hosted-page presenter when empty).
  PresentPage presentPage;
};

class PhoneVerifier {
 public:
  static constexpr std::chrono::milliseconds kForwardingWindow{1000};
  static constexpr std::chrono::milliseconds kApnsTokenWait{5000};

  // What the client lends the verifier.
  struct Host {
    Backend* backend = nullptr;
    WorkQueue* queue = nullptr;
    RecaptchaVerifier* recaptcha = nullptr;
    // The App Check token for the hosted page's fragment (work queue); none without a component.
    std::function<void(std::function<void(std::optional<std::string>)>)> appCheckToken;
    std::function<std::chrono::system_clock::time_point()> clock;
    std::function<Tenant()> tenant;
    std::function<bool()> testMode;  // app verification disabled for testing
    // The hosted page's facts but the auth domain and the event ID.
    std::function<RecaptchaPageFacts()> pageFacts;
    // The project's auth domain for hosted pages.
    std::function<void(std::function<void(Outcome<std::string>)>)> authDomain;
    // The client's presenter of hosted pages; none when it shows none.
    PresentPage presentPage;
  };

  PhoneVerifier(Host host, PhoneSettings settings, std::shared_ptr<platform::Keychain> keychain,
                const std::string& appId);
  ~PhoneVerifier();

  // On the work queue; `done` runs there with the verification ID or the error.
  void verifyPhoneNumber(const std::string& phoneNumber,
                         std::function<void(Outcome<std::string>)> done);
  // From any thread: whether `userInfo` was meant for the client. A "warning" passes the
  // forwarding check; "receipt" and "secret" complete that pending receipt (on the work queue).
  bool canHandleNotification(const platform::Json& userInfo);

  // For tests: the receipts that wait for their push, oldest first (work queue).
  std::vector<std::string> pendingReceipts() const { return pending_->receipts(); }

 private:
  using IdentityDone = std::function<void(Outcome<CodeIdentity>)>;
  using IdDone = std::function<void(Outcome<std::string>)>;
  struct Attempt {
    std::string phoneNumber;
    Tenant tenant;
    bool retry = false;
    bool auditFallback = false;
  };

  void forwardingCheck(std::function<void(bool passed)> done);
  void decideForwardingCheck(bool passed);
  void verifyAfterCheck(const std::string& phoneNumber, IdDone done);
  // Sends "sendVerificationCode"; a 17048 goes to the retry rule.
  void send(const Attempt& attempt, const CodeIdentity& identity, const RecaptchaFields& fields,
            IdDone done);
  // The retry's request: its outcome is the result as it is.
  void sendOnce(const Attempt& attempt, const CodeIdentity& identity, const RecaptchaFields& fields,
                IdDone done);
  void verifyApp(IdentityDone done);
  void deviceToken(std::function<void(std::optional<std::string>)> done);
  void waitForPush(const VerifyClientReply& reply, IdentityDone done);
  void recaptchaPage(IdentityDone done);
  void showRecaptchaPage(const std::string& authDomain, std::optional<std::string> appCheckToken,
                         IdentityDone done);
  bool simulatorWithoutTestConfiguration() const;
  platform::PushDevice device() const;

  Host host_;
  PhoneSettings settings_;
  PhoneStore store_;
  std::shared_ptr<PhoneTimer> timer_;
  std::unique_ptr<PendingReceipts> pending_;

  // The forwarding check, decided once per run.
  enum class Check { kUndecided, kRunning, kPassed, kFailed };
  Check check_ = Check::kUndecided;
  std::vector<std::function<void(bool)>> checkWaiters_;

  // The device token, once the system gave it; callers waiting for it meanwhile.
  std::optional<std::string> deviceToken_;
  std::vector<std::function<void(std::optional<std::string>)>> tokenWaiters_;
  unsigned tokenRequest_ = 0;

  // Callbacks from the main queue and the presenter look at this before they touch the verifier.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<NotificationHandlerRegistration> registration_;
};

// "Failed to receive remote notification … within <seconds> second(s), …": seconds as a
// floating-point number, 5 seconds as "5.0".
std::string secondsText(std::chrono::milliseconds timeout);

}  // namespace service
