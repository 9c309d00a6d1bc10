// The receipts of "verifyClient" that wait for their silent push: at most 32, oldest first. Adding
// a receipt first drops an equal one, then the oldest when 32 wait. Each added receipt has one
// waiting continuation, resumed exactly once: with the secret when the push comes first, with
// nothing when its time-out passes first (a receipt pushed out of the list still times out). The
// list is kept in the keychain; receipts restored at launch have no continuation, and their push
// still completes the app credential. Runs on the client's work queue only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/phone/phone_store.h"
#include "service/phone/phone_timer.h"

namespace service {

class PendingReceipts {
 public:
  static constexpr std::size_t kLimit = 32;
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Gets the secret, or nothing when the wait ended without the push.
  using Continuation = std::function<void(std::optional<std::string> secret)>;

  // Restores the list from `store`, dropping receipts whose wait has ended.
  PendingReceipts(PhoneStore& store, PhoneTimer& timer, Clock clock);

  // Waits at most `timeout` for the push of `receipt`.
  void add(const std::string& receipt, std::chrono::milliseconds timeout,
           Continuation continuation);
  // A push for `receipt`: when it is pending it leaves the list, the app credential is stored and
  // its continuation gets the secret. Returns whether it was pending.
  bool complete(const std::string& receipt, const std::string& secret);

  std::vector<std::string> receipts() const;

 private:
  struct Waiter {
    std::optional<Continuation> continuation;
  };
  struct Entry {
    StoredReceipt stored;
    std::shared_ptr<Waiter> waiter;  // null for a receipt restored at launch
  };

  void expire(const std::string& receipt, const std::shared_ptr<Waiter>& waiter);
  void persist();

  PhoneStore& store_;
  PhoneTimer& timer_;
  Clock clock_;
  std::vector<Entry> entries_;
};

}  // namespace service
