/*
 * Stores two JSON items in the keychain, an object for the app credential and an array for the
 * pending receipts. Loading checks size and shape before anything is returned, and removes an item
 * that fails, so the next load starts from nothing. Saving replaces the whole item, or removes it
 * when there is nothing to keep. Keychain failures end here as log lines; callers get no error.
 */
#include "service/phone/phone_store.h"

#include "platform/json.h"
#include "service/client_log.h"
#include "service/json_fields.h"

namespace service {
namespace {

using platform::Json;

// These names locate items saved by earlier launches; after a rename those items would no longer
// be found.
constexpr const char* kAppCredentialAccount = "firebase_auth_phone_app_credential";
constexpr const char* kPendingReceiptsAccount = "firebase_auth_phone_pending_receipts";
// Far more than 32 receipts take; a larger item is not ours.
constexpr std::size_t kMaxItemSize = 64 * 1024;
// Must not fall below `PendingReceipts::kLimit`, or a full list would save but be dropped at the
// next load.
constexpr std::size_t kMaxReceipts = 32;

Json parseItem(const std::string& data) {
  // The null value returned here fails the loaders' object and array checks, so an oversized item
  // is dropped unparsed.
  if (data.size() > kMaxItemSize) return Json();
  return platform::parseBoundedJson(data);
}

}  // namespace

// The app ID in the service name keeps the items of different apps apart.
PhoneStore::PhoneStore(std::shared_ptr<platform::Keychain> keychain, const std::string& appId)
    : keychain_(std::move(keychain)), service_("firebase_auth_" + appId) {}

// A failed read gives nothing, and the loaders then return without removing the item.
std::optional<std::string> PhoneStore::read(const char* account) {
  auto read = keychain_->read(service_, account);
  if (!read.ok()) {
    logClient("", "The phone verification state could not be read from the keychain.",
              platform::logging::Level::kWarning);
    return std::nullopt;
  }
  return std::move(read).value();
}

// No data means removal of the item.
void PhoneStore::write(const char* account, const std::optional<std::string>& data) {
  const bool ok = data ? keychain_->write(service_, account, *data).ok()
                       : keychain_->remove(service_, account).ok();
  if (!ok)
    logClient("", "The phone verification state could not be written to the keychain.",
              platform::logging::Level::kWarning);
}

std::optional<AppCredential> PhoneStore::loadAppCredential() {
  const auto data = read(kAppCredentialAccount);
  if (!data) return std::nullopt;
  const Json item = parseItem(*data);
  // The kind is checked first, so an item that is no object ends in the same drop as one lacking a
  // field. Empty strings are accepted.
  auto receipt = item.is_object() ? stringField(item, "receipt") : std::nullopt;
  auto secret = item.is_object() ? stringField(item, "secret") : std::nullopt;
  if (!receipt || !secret) {
    logClient("", "The stored phone app credential is not readable; it is dropped.",
              platform::logging::Level::kWarning);
    write(kAppCredentialAccount, std::nullopt);
    return std::nullopt;
  }
  return AppCredential{std::move(*receipt), std::move(*secret)};
}

void PhoneStore::saveAppCredential(const std::optional<AppCredential>& credential) {
  if (!credential) return write(kAppCredentialAccount, std::nullopt);
  write(kAppCredentialAccount,
        Json{{"receipt", credential->receipt}, {"secret", credential->secret}}.dump());
}

std::vector<StoredReceipt> PhoneStore::loadPendingReceipts() {
  std::vector<StoredReceipt> receipts;
  const auto data = read(kPendingReceiptsAccount);
  if (!data) return receipts;
  const Json item = parseItem(*data);
  // One bad entry discards the whole list, including the receipts already collected.
  bool readable = item.is_array() && item.size() <= kMaxReceipts;
  for (std::size_t i = 0; readable && i < item.size(); ++i) {
    const Json& entry = item[i];
    const auto receipt = entry.is_object() ? stringField(entry, "receipt") : std::nullopt;
    // For an entry that is no object, `end()` stands for "no deadline", so the test below covers
    // both cases.
    const auto deadline = entry.is_object() ? entry.find("deadline") : entry.end();
    if (!receipt || deadline == entry.end() || !deadline->is_number_integer()) {
      readable = false;
      break;
    }
    receipts.push_back({*receipt, std::chrono::system_clock::time_point(
                                      std::chrono::milliseconds(deadline->get<long long>()))});
  }
  if (!readable) {
    logClient("", "The stored pending receipts are not readable; they are dropped.",
              platform::logging::Level::kWarning);
    write(kPendingReceiptsAccount, std::nullopt);
    return {};
  }
  return receipts;
}

void PhoneStore::savePendingReceipts(const std::vector<StoredReceipt>& receipts) {
  if (receipts.empty()) return write(kPendingReceiptsAccount, std::nullopt);
  Json item = Json::array();
  for (const auto& stored : receipts) {
    // Deadlines are stored as whole milliseconds since the clock's epoch, the unit
    // `loadPendingReceipts` reads back; a finer part is cut off, so 1500.9 ms is stored as 1500.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(stored.deadline.time_since_epoch());
    item.push_back({{"receipt", stored.receipt}, {"deadline", ms.count()}});
  }
  write(kPendingReceiptsAccount, item.dump());
}

}  // namespace service
