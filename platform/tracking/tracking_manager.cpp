/*
 * Keeps the status, the scripted answer and a request counter in process-wide atomics; a request
 * settles an undetermined status and posts the outcome to the main queue.
 */
#include "platform/tracking/tracking_manager.h"

#include <atomic>

#include "platform/main_queue.h"

namespace platform {
namespace {

std::atomic<int> status{ATTrackingManager::kNotDetermined};
std::atomic<int> answer{ATTrackingManager::kDenied};
std::atomic<int> requests{0};

}  // namespace

int ATTrackingManager::trackingAuthorizationStatus() { return status.load(); }

void ATTrackingManager::requestTrackingAuthorization(std::function<void(int status)> completion) {
  ++requests;
  int expected = kNotDetermined;
  // Compare and write are one atomic step: status 0 with answer 2 becomes 2, while status 3 stays
  // 3.
  status.compare_exchange_strong(expected, answer.load());
  // Read now, so the completion gets the status of this moment even if it changes before the queue
  // runs.
  const int outcome = status.load();
  postToMain([completion = std::move(completion), outcome] {
    if (completion) completion(outcome);
  });
}

void ATTrackingManager::setRequestAnswer(int value) { answer = value; }
void ATTrackingManager::setStatus(int value) { status = value; }
int ATTrackingManager::requestCount() { return requests.load(); }

void ATTrackingManager::reset() {
  status = kNotDetermined;
  answer = kDenied;
  requests = 0;
}

}  // namespace platform
