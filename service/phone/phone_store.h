// What phone verification keeps in the keychain across launches: the last completed app
// credential (receipt and secret) and the receipts still waiting for their push, each with the
// moment its wait ends. Items that do not read back are dropped with one log line; a failed write
// is logged and verification goes on with what it holds in memory.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/keychain.h"

namespace service {

struct AppCredential {
  std::string receipt;
  std::string secret;

  bool operator==(const AppCredential&) const = default;
};

struct StoredReceipt {
  std::string receipt;
  std::chrono::system_clock::time_point deadline;

  bool operator==(const StoredReceipt&) const = default;
};

class PhoneStore {
 public:
  PhoneStore(std::shared_ptr<platform::Keychain> keychain, const std::string& appId);

  std::optional<AppCredential> loadAppCredential();
  void saveAppCredential(const std::optional<AppCredential>& credential);

  std::vector<StoredReceipt> loadPendingReceipts();
  void savePendingReceipts(const std::vector<StoredReceipt>& receipts);

 private:
  std::optional<std::string> read(const char* account);
  void write(const char* account, const std::optional<std::string>& data);

  std::shared_ptr<platform::Keychain> keychain_;
  std::string service_;
};

}  // namespace service
