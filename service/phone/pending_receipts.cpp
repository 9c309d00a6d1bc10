/*
 * Keeps pending receipts in a list, where an added receipt's entry shares a waiter with its timer
 * callback. Push and time-out compete for that waiter: the first takes the continuation out, and
 * the later one finds none. List changes are saved to the store before a continuation is resumed.
 */
#include "service/phone/pending_receipts.h"

#include <algorithm>

namespace service {

PendingReceipts::PendingReceipts(PhoneStore& store, PhoneTimer& timer, Clock clock)
    : store_(store), timer_(timer), clock_(std::move(clock)) {
  const auto now = clock_();
  for (auto& stored : store_.loadPendingReceipts()) {
    if (stored.deadline <= now) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stored.deadline - now);
    // Copied before `stored` is moved from, because the timer callback needs it.
    const std::string receipt = stored.receipt;
    entries_.push_back({std::move(stored), nullptr});
    timer_.runAfter(left, [this, receipt] { expire(receipt, nullptr); });
  }
  if (entries_.size() > kLimit) entries_.erase(entries_.begin(), entries_.end() - kLimit);
  persist();
}

void PendingReceipts::add(const std::string& receipt, std::chrono::milliseconds timeout,
                          Continuation continuation) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.stored.receipt == receipt; });
  if (entries_.size() >= kLimit) entries_.erase(entries_.begin());
  auto waiter = std::make_shared<Waiter>(Waiter{std::move(continuation)});
  entries_.push_back({{receipt, clock_() + timeout}, waiter});
  persist();
  // The callback holds the waiter, so the continuation outlives an entry that is replaced or
  // pushed out.
  timer_.runAfter(timeout, [this, receipt, waiter] { expire(receipt, waiter); });
}

bool PendingReceipts::complete(const std::string& receipt, const std::string& secret) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& entry) { return entry.stored.receipt == receipt; });
  if (it == entries_.end()) return false;
  const auto waiter = it->waiter;
  entries_.erase(it);
  persist();
  store_.saveAppCredential(AppCredential{receipt, secret});
  if (waiter && waiter->continuation) {
    // Moving from the optional's content leaves it engaged, so the reset marks the waiter as used.
    // It precedes the call, so a continuation that calls back into this class finds the state
    // settled.
    auto continuation = std::move(*waiter->continuation);
    waiter->continuation.reset();
    continuation(secret);
  }
  return true;
}

void PendingReceipts::expire(const std::string& receipt, const std::shared_ptr<Waiter>& waiter) {
  const auto before = entries_.size();
  // Matching the waiter too protects a receipt added again: the first timer leaves the newer entry
  // listed and resumes only its own continuation.
  std::erase_if(entries_, [&](const Entry& entry) {
    return entry.stored.receipt == receipt && entry.waiter == waiter;
  });
  if (entries_.size() != before) persist();
  if (waiter && waiter->continuation) {
    auto continuation = std::move(*waiter->continuation);
    waiter->continuation.reset();
    continuation(std::nullopt);
  }
}

std::vector<std::string> PendingReceipts::receipts() const {
  std::vector<std::string> receipts;
  for (const auto& entry : entries_) receipts.push_back(entry.stored.receipt);
  return receipts;
}

void PendingReceipts::persist() {
  std::vector<StoredReceipt> stored;
  for (const auto& entry : entries_) stored.push_back(entry.stored);
  store_.savePendingReceipts(stored);
}

}  // namespace service
