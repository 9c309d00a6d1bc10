/*
 * Turns the signed-in user into one JSON record and back, and keeps that record in the keychain.
 * Saving encodes the whole user and writes it under a single account name; loading reads the text,
 * decodes it and either returns a complete user or explains the failure. Encoder and decoder share
 * key names and a version number, so a change to one side needs the same change to the other. A
 * record that can't be decoded is moved to a second account name.
 */
#include "service/client/user_store.h"

#include <cmath>

#include "service/errors.h"

namespace service {
namespace {

// Written into each record and compared on reading. Raising it makes records with the old number
// undecodable, and load() then moves them aside.
constexpr int kFormatVersion = 1;

// An absent value leaves its key out instead of writing null, because Reader counts a null as a
// member of the wrong type.
void putOptional(Json& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

// Reads typed members, remembering whether any member had the wrong type.
class Reader {
 public:
  // Holds a reference, so the JSON object must outlive the reader.
  explicit Reader(const Json& object) : object_(object) {}

  // Once false it stays false, which lets a caller read all members first and test once at the
  // end.
  bool ok() const { return ok_; }

  // A missing key is acceptable and gives nothing; a key that is present but not a string marks
  // the whole record as bad.
  std::optional<std::string> optionalString(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end()) return std::nullopt;
    if (!it->is_string()) return fail<std::optional<std::string>>();
    return it->get<std::string>();
  }
  // For required members: absence is a failure too. The empty string returned then is just a
  // filler until the caller checks ok().
  std::string string(const char* key) {
    auto value = optionalString(key);
    if (!value) ok_ = false;
    return value.value_or("");
  }
  bool boolean(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end()) return false;
    if (!it->is_boolean()) return fail<bool>();
    return it->get<bool>();
  }
  // Accepts integers and fractions alike, so a version stored as 1 reads as 1.0 and compares
  // equal. Infinities and NaN are refused before they can reach time arithmetic.
  std::optional<double> number(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end()) return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
      return fail<std::optional<double>>();
    }
    return it->get<double>();
  }

 private:
  // Records the failure and returns the empty value of the wanted type: nullopt for an optional,
  // false for a bool.
  template <typename T>
  T fail() {
    ok_ = false;
    return T{};
  }

  const Json& object_;
  bool ok_ = true;
};

Json encodeInfo(const UserInfo& info) {
  Json out = {{"providerId", info.providerId}, {"uid", info.uid}};
  putOptional(out, "displayName", info.displayName);
  putOptional(out, "email", info.email);
  putOptional(out, "phoneNumber", info.phoneNumber);
  putOptional(out, "photoUrl", info.photoUrl);
  return out;
}

// Keeps fractions of a second: 1500 milliseconds after the epoch becomes 1.5.
double secondsSinceEpoch(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

std::string encodeStoredUser(const StoredUser& stored) {
  const User& user = stored.profile;
  Json out = {{"version", kFormatVersion}, {"uid", user.uid}, {"providerId", user.providerId}};
  putOptional(out, "displayName", user.displayName);
  putOptional(out, "email", user.email);
  out["emailVerified"] = user.emailVerified;
  out["isAnonymous"] = user.isAnonymous;
  putOptional(out, "phoneNumber", user.phoneNumber);
  putOptional(out, "photoUrl", user.photoUrl);
  putOptional(out, "tenantId", user.tenantId);
  if (user.metadata.creationTime) out["creationTime"] = *user.metadata.creationTime;
  if (user.metadata.lastSignInTime) out["lastSignInTime"] = *user.metadata.lastSignInTime;
  out["providerData"] = Json::array();
  for (const auto& info : user.providerData) out["providerData"].push_back(encodeInfo(info));
  out["hasPassword"] = stored.hasPassword;
  out["mfaInfo"] = stored.mfaInfo;
  out["accessToken"] = stored.tokens.accessToken;
  out["refreshToken"] = stored.tokens.refreshToken.value_or("");
  if (stored.tokens.expiry) out["expirationDate"] = secondsSinceEpoch(*stored.tokens.expiry);
  // Texts that are not UTF-8 are replaced rather than failing the write.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Checks the shape and version first, then reads all plain members through one Reader, and walks
// the provider list last. The result is all or nothing: no partly filled user is returned.
std::optional<StoredUser> decodeStoredUser(const std::string& text) {
  const Json parsed = platform::parseBoundedJson(text);
  if (!parsed.is_object()) return std::nullopt;
  Reader reader(parsed);
  const auto version = reader.number("version");
  if (!version || *version != kFormatVersion) return std::nullopt;

  StoredUser stored;
  User& user = stored.profile;
  user.uid = reader.string("uid");
  // Only absence gets the default; a providerId of another type still fails the record through
  // reader.ok().
  user.providerId = reader.optionalString("providerId").value_or("firebase");
  user.displayName = reader.optionalString("displayName");
  user.email = reader.optionalString("email");
  user.emailVerified = reader.boolean("emailVerified");
  user.isAnonymous = reader.boolean("isAnonymous");
  user.phoneNumber = reader.optionalString("phoneNumber");
  user.photoUrl = reader.optionalString("photoUrl");
  user.tenantId = reader.optionalString("tenantId");
  user.metadata.creationTime = reader.number("creationTime");
  user.metadata.lastSignInTime = reader.number("lastSignInTime");
  stored.hasPassword = reader.boolean("hasPassword");
  stored.tokens.accessToken = reader.string("accessToken");
  // Assigning a plain string makes the optional hold a value even when the key was missing, so the
  // dereference in the check below is valid.
  stored.tokens.refreshToken = reader.string("refreshToken");
  // Clamped: a damaged record must not overflow the clock.
  if (const auto expiry = reader.number("expirationDate")) {
    stored.tokens.expiry = timeFromSecondsSince1970(*expiry);
  }
  // The one test for everything read above. A user without an ID, access token or refresh token is
  // refused as a whole.
  if (!reader.ok() || user.uid.empty() || stored.tokens.accessToken.empty() ||
      stored.tokens.refreshToken->empty()) {
    return std::nullopt;
  }
  // Handled more leniently than the rest: a missing or non-array value leaves the default empty
  // array and the user still loads.
  if (const auto mfa = parsed.find("mfaInfo"); mfa != parsed.end() && mfa->is_array()) {
    stored.mfaInfo = *mfa;
  }
  const auto providers = parsed.find("providerData");
  if (providers != parsed.end()) {
    if (!providers->is_array()) return std::nullopt;
    for (const auto& entry : *providers) {
      if (!entry.is_object()) return std::nullopt;
      // Each entry has its own reader and failure flag, checked before the entry is added; one bad
      // entry rejects the whole user.
      Reader info(entry);
      UserInfo provider;
      provider.providerId = info.string("providerId");
      provider.uid = info.string("uid");
      provider.displayName = info.optionalString("displayName");
      provider.email = info.optionalString("email");
      provider.phoneNumber = info.optionalString("phoneNumber");
      provider.photoUrl = info.optionalString("photoUrl");
      if (!info.ok()) return std::nullopt;
      user.providerData.push_back(std::move(provider));
    }
  }
  return stored;
}

// The app ID is part of the service name, so apps with different IDs keep separate users: "demo"
// gives "firebase_auth_demo".
UserStore::UserStore(std::shared_ptr<platform::Keychain> keychain, const std::string& appId)
    : keychain_(std::move(keychain)), service_("firebase_auth_" + appId) {}

UserStore::Loaded UserStore::load() {
  auto read = keychain_->read(service_, kAccount);
  if (!read) return Loaded::failure("the keychain could not be read: " + read.error().describe());
  // Tested before the empty case, so that a damaged store is reported as a failure and not
  // mistaken for having no user.
  if (const auto aside = keychain_->setAsidePath()) {
    return Loaded::failure("the keychain store was damaged; it was kept as " + aside->string());
  }
  if (!*read) return Loaded::success(std::nullopt);
  if (auto user = decodeStoredUser(**read)) return Loaded::success(std::move(user));
  std::string problem = "the stored user record is not readable";
  // Set aside, so that the next start does not meet it again.
  const bool kept = keychain_->write(service_, kUnreadableAccount, **read).ok();
  const bool removed = kept && keychain_->remove(service_, kAccount).ok();
  // Mentioned only when both steps worked. Otherwise the original is still in place and the next
  // load() tries it again.
  if (removed) problem += "; it was kept as \"" + std::string(kUnreadableAccount) + "\"";
  return Loaded::failure(std::move(problem));
}

namespace {

// 17995 with the keychain's failure as the reason.
Outcome<void> storeOutcome(const platform::KeychainResult<bool>& done) {
  // Only success or failure of the keychain call counts; the bool it carries is not looked at.
  if (done) return Outcome<void>::success();
  return Outcome<void>::failure(
      authErrorWithReason(AuthErrorCode::kKeychainError, done.error().describe()));
}

}  // namespace

Outcome<void> UserStore::save(const StoredUser& user) {
  return storeOutcome(keychain_->write(service_, kAccount, encodeStoredUser(user)));
}

// Removes the current user only; a record set aside under kUnreadableAccount stays.
Outcome<void> UserStore::clear() { return storeOutcome(keychain_->remove(service_, kAccount)); }

}  // namespace service
