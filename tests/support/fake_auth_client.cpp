/*
 * Stands in for the client with no service behind it: an operation is recorded with its arguments
 * as JSON, and its completion is parked in a queue chosen by the type of its answer. A test then
 * looks at the recorded calls and releases a completion with the outcome it wants. Configuration
 * calls and signOut answer at once. Completing an operation does not touch the current user;
 * listeners hear of a change through changeUser or notifyTokenChange, by way of the main queue.
 */
#include "tests/support/fake_auth_client.h"

#include <algorithm>

#include "platform/main_queue.h"

namespace testing_support {

using platform::Json;
using service::AuthDataResult;
using service::Completion;

namespace {

// The completion is taken out of the queue before it runs, so one that starts another operation of
// the same kind adds to a queue that no longer holds it. Answers go to the oldest waiting
// operation; false tells the test that none was waiting.
template <typename Queue, typename Value>
bool finish(Queue& queue, Value value) {
  if (queue.empty()) return false;
  auto completion = std::move(queue.front());
  queue.pop_front();
  completion(std::move(value));
  return true;
}

// Keeps a missing text apart from an empty one: the first becomes null, the second stays an empty
// string.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

// Writes down just the fields that belong to the credential's kind, so a test can compare the
// whole JSON value without listing unrelated empty fields.
Json describe(const service::AuthCredential& credential) {
  Json description = {{"providerId", credential.providerId}};
  switch (credential.kind) {
    case service::AuthCredential::Kind::kEmailPassword:
      description["email"] = credential.email;
      description["password"] = credential.password;
      break;
    case service::AuthCredential::Kind::kEmailLink:
      description["email"] = credential.email;
      description["emailLink"] = credential.emailLink;
      break;
    case service::AuthCredential::Kind::kPhone:
      description["verificationId"] = credential.verificationId;
      description["verificationCode"] = credential.verificationCode;
      break;
    // The remaining kinds are described by their tokens. Both keys are present even when a token
    // is missing, with null as the value, so an expected value must name both.
    default:
      description["idToken"] = textOrNull(credential.idToken);
      description["accessToken"] = textOrNull(credential.accessToken);
      break;
  }
  return description;
}

// Missing settings become null as a whole, while missing fields inside given settings become null
// one by one. A test can thus tell no settings from empty settings.
Json describe(const std::optional<service::ActionCodeSettings>& settings) {
  if (!settings) return nullptr;
  Json description = {{"url", textOrNull(settings->url)},
                      {"handleCodeInApp", settings->handleCodeInApp},
                      {"iOSBundleId", textOrNull(settings->iOSBundleId)},
                      {"linkDomain", textOrNull(settings->linkDomain)}};
  if (settings->android) {
    description["android"] = {{"packageName", settings->android->packageName},
                              {"installIfNotAvailable", settings->android->installIfNotAvailable},
                              {"minimumVersion", textOrNull(settings->android->minimumVersion)}};
  } else {
    // The key is written even without Android settings, so the description has the same keys in
    // both cases.
    description["android"] = nullptr;
  }
  return description;
}

// Calls are appended in the order they are made, across all operations, which lets a test check
// the sequence as well as the arguments.
void FakeAuthClient::record(std::string operation, Json args) {
  calls.push_back({std::move(operation), std::move(args)});
}

std::vector<std::string> FakeAuthClient::operations() const {
  std::vector<std::string> names;
  for (const auto& call : calls) names.push_back(call.operation);
  return names;
}

// Searches from the end, so a repeated operation yields its latest arguments. The pointer refers
// to the entry inside calls, not to a copy, and is null when the operation was not recorded.
const FakeAuthClient::Call* FakeAuthClient::lastCall(const std::string& operation) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->operation == operation) return &*it;
  }
  return nullptr;
}

// Account creation, linking and the sign-in variants share this queue, so the oldest of them is
// answered, whichever it was. The user stays as it was: a test that wants the new user current
// calls changeUser as well.
bool FakeAuthClient::finishSignIn(service::Outcome<AuthDataResult> outcome) {
  return finish(pendingSignIns_, std::move(outcome));
}

// Lets a test answer overlapping sign-ins out of order. With A and then B waiting, this completes
// B and leaves A for finishSignIn. As in finish, the completion leaves the queue before it runs.
bool FakeAuthClient::finishNewestSignIn(service::Outcome<AuthDataResult> outcome) {
  if (pendingSignIns_.empty()) return false;
  auto completion = std::move(pendingSignIns_.back());
  pendingSignIns_.pop_back();
  completion(std::move(outcome));
  return true;
}

// Operations that answer without a value share one queue, so a reset followed by a reload is
// answered in that order, and the test has to keep track of which one is next.
bool FakeAuthClient::finishWithError(std::optional<service::Error> error) {
  return finish(pendingErrors_, service::Outcome<void>::of(std::move(error)));
}
bool FakeAuthClient::finishMethods(service::Outcome<std::vector<std::string>> outcome) {
  return finish(pendingMethods_, std::move(outcome));
}
// Unlinking has its own queue because its completion takes a user, not a sign-in result or a bare
// success.
bool FakeAuthClient::finishUnlink(service::Outcome<service::User> outcome) {
  return finish(pendingUnlinks_, std::move(outcome));
}
bool FakeAuthClient::finishToken(service::Outcome<service::AuthTokenResult> outcome) {
  return finish(pendingTokens_, std::move(outcome));
}

bool FakeAuthClient::finishVerification(service::Outcome<std::string> outcome) {
  return finish(pendingVerifications_, std::move(outcome));
}

bool FakeAuthClient::finishCredential(service::Outcome<service::AuthCredential> outcome) {
  return finish(pendingCredentials_, std::move(outcome));
}

// Adds up all the queues the finish methods draw from, so zero means that no caller is still
// waiting for an answer.
std::size_t FakeAuthClient::pendingCount() const {
  return pendingSignIns_.size() + pendingErrors_.size() + pendingMethods_.size() +
         pendingUnlinks_.size() + pendingTokens_.size() + pendingVerifications_.size() +
         pendingCredentials_.size();
}

// Answers directly instead of parking a completion. The request is recorded before the preset
// error is looked at, so a refused request appears in calls too.
service::Outcome<std::shared_ptr<service::OAuthProvider>> FakeAuthClient::oAuthProvider(
    const std::string& providerId) {
  using Result = service::Outcome<std::shared_ptr<service::OAuthProvider>>;
  record("oAuthProvider", {{"providerId", providerId}});
  if (oAuthProviderError) return Result::failure(*oAuthProviderError);
  auto provider = std::make_shared<service::OAuthProvider>();
  provider->providerId = providerId;
  // A fixed scheme, the same for whatever provider ID is asked for.
  provider->callbackScheme = "app-test";
  return Result::success(std::move(provider));
}

void FakeAuthClient::getCredentialWithProvider(
    const std::shared_ptr<service::OAuthProvider>& provider,
    service::Completion<service::AuthCredential> completion) {
  Json args = {{"providerId", provider->providerId}};
  // Scopes and parameters get a key only when they were set, so a test can tell a provider left
  // alone from one given an empty list.
  if (provider->scopes) args["scopes"] = *provider->scopes;
  if (provider->customParameters) args["customParameters"] = *provider->customParameters;
  record("getCredentialWithProvider", std::move(args));
  // The provider itself is not kept, only what was recorded of it at this moment; changes made to
  // it later do not show in the call.
  pendingCredentials_.push_back(std::move(completion));
}

// The user is replaced at once, but listeners hear of it when the main queue runs. State listeners
// are queued before token listeners, so a state report comes ahead of the token report for the
// same change.
void FakeAuthClient::changeUser(std::optional<service::User> newUser) {
  user = std::move(newUser);
  for (const auto& listener : stateListeners_) {
    // The posted task carries its own copies of the listener and the user. Two changes in a row,
    // to A and then to nobody, are thus delivered as A and then nobody, not as nobody twice.
    platform::postToMain([listener, current = user] { listener(current); });
  }
  notifyTokenChange();
}

// Also called by itself, to report a new token for the same user without a state change.
void FakeAuthClient::notifyTokenChange() {
  for (const auto& listener : tokenListeners_) {
    platform::postToMain([listener, current = user] { listener(current); });
  }
}

// A new listener is told the current user even when nothing changes, but through the main queue
// and not during this call, so the caller has its handle before the first report.
FakeAuthClient::ListenerHandle FakeAuthClient::addStateDidChangeListener(Listener listener) {
  record("addStateDidChangeListener");
  stateListeners_.push_back(listener);
  platform::postToMain([listener, current = user] { listener(current); });
  // The handle is the listener's position counted from one: the first registration gets 1 and the
  // second 2.
  return stateListeners_.size();
}

// Token listeners are kept and numbered apart from state listeners, so the first of either kind
// gets the handle 1.
FakeAuthClient::ListenerHandle FakeAuthClient::addIdTokenDidChangeListener(Listener listener) {
  record("addIdTokenDidChangeListener");
  tokenListeners_.push_back(listener);
  platform::postToMain([listener, current = user] { listener(current); });
  return tokenListeners_.size();
}

void FakeAuthClient::setTenantId(std::optional<std::string> tenantId) {
  // Clearing the tenant is recorded as null, which a test can tell from an empty tenant ID.
  // Recording comes before the move below, which would leave nothing dependable to record.
  record("setTenantId", {{"tenantId", textOrNull(tenantId)}});
  tenant = std::move(tenantId);
}

void FakeAuthClient::setLanguageCode(std::string code) {
  record("setLanguageCode", {{"languageCode", code}});
  languageCode = std::move(code);
}

void FakeAuthClient::useAppLanguage() {
  record("useAppLanguage");
  // Sets a flag and leaves languageCode as it was, so a test can see which of the two language
  // calls was made.
  appLanguage = true;
}

// A preset error is returned after the call is recorded but before the address is stored, so after
// a refusal emulator still has its former value.
service::Outcome<void> FakeAuthClient::useEmulator(const std::string& host, int port) {
  record("useEmulator", {{"host", host}, {"port", port}});
  if (emulatorError) return service::Outcome<void>::failure(*emulatorError);
  emulator = {host, port};
  return service::Outcome<void>::success();
}

void FakeAuthClient::setCustomAuthDomain(std::string domain) {
  record("setCustomAuthDomain", {{"domain", domain}});
  customAuthDomain = std::move(domain);
}

// A preset error leaves the user signed in and the listeners quiet. Otherwise the answer is a
// success even when nobody is signed in.
service::Outcome<void> FakeAuthClient::signOut() {
  record("signOut");
  if (signOutError) return service::Outcome<void>::failure(*signOutError);
  // Without a user there is no change to report, so a second sign-out queues no further listener
  // calls.
  if (user) changeUser(std::nullopt);
  return service::Outcome<void>::success();
}

// Nothing is checked or created here. The completion waits until a test answers it, which leaves
// room to look at the state while the operation is still open.
void FakeAuthClient::createUser(const std::string& email, const std::string& password,
                                Completion<AuthDataResult> completion) {
  record("createUser", {{"email", email}, {"password", password}});
  pendingSignIns_.push_back(std::move(completion));
}

void FakeAuthClient::signIn(const std::string& email, const std::string& password,
                            Completion<AuthDataResult> completion) {
  record("signIn", {{"email", email}, {"password", password}});
  pendingSignIns_.push_back(std::move(completion));
}

void FakeAuthClient::signInWithCustomToken(const std::string& token,
                                           Completion<AuthDataResult> completion) {
  record("signInWithCustomToken", {{"token", token}});
  pendingSignIns_.push_back(std::move(completion));
}

void FakeAuthClient::signInAnonymously(Completion<AuthDataResult> completion) {
  record("signInAnonymously");
  pendingSignIns_.push_back(std::move(completion));
}

void FakeAuthClient::signInWithEmailLink(const std::string& email, const std::string& link,
                                         Completion<AuthDataResult> completion) {
  record("signInWithEmailLink", {{"email", email}, {"link", link}});
  pendingSignIns_.push_back(std::move(completion));
}

void FakeAuthClient::signInWithCredential(const service::AuthCredential& credential,
                                          Completion<AuthDataResult> completion) {
  // The credential is flattened to JSON now, so the record holds its values without keeping the
  // object.
  record("signInWithCredential", {{"credential", describe(credential)}});
  pendingSignIns_.push_back(std::move(completion));
}

// Records the uid of the user passed in, not of the current user, so a test can see which account
// was meant. The answer comes through the sign-in queue.
void FakeAuthClient::link(const service::User& target, const service::AuthCredential& credential,
                          Completion<AuthDataResult> completion) {
  record("link", {{"uid", target.uid}, {"credential", describe(credential)}});
  pendingSignIns_.push_back(std::move(completion));
}

// Answers from the list of links a test has filled in, by exact match and without parsing. The
// question is not recorded, so it does not appear among the operations.
bool FakeAuthClient::isSignInWithEmailLink(const std::string& link) const {
  return std::find(signInLinks.begin(), signInLinks.end(), link) != signInLinks.end();
}

// Settings are required here but optional in the reset and verification calls. All of them go
// through the same description, so their records have the same form.
void FakeAuthClient::sendSignInLink(const std::string& email,
                                    const service::ActionCodeSettings& settings,
                                    Completion<void> completion) {
  record("sendSignInLink", {{"email", email}, {"settings", describe(settings)}});
  pendingErrors_.push_back(std::move(completion));
}

void FakeAuthClient::sendPasswordReset(const std::string& email,
                                       const std::optional<service::ActionCodeSettings>& settings,
                                       Completion<void> completion) {
  // A call made without settings is recorded with null under the settings key, not without the
  // key.
  record("sendPasswordReset", {{"email", email}, {"settings", describe(settings)}});
  pendingErrors_.push_back(std::move(completion));
}

void FakeAuthClient::confirmPasswordReset(const std::string& code, const std::string& newPassword,
                                          Completion<void> completion) {
  record("confirmPasswordReset", {{"code", code}, {"newPassword", newPassword}});
  pendingErrors_.push_back(std::move(completion));
}

void FakeAuthClient::applyActionCode(const std::string& code, Completion<void> completion) {
  record("applyActionCode", {{"code", code}});
  pendingErrors_.push_back(std::move(completion));
}

// The list of methods comes back through a queue of its own, since no other operation answers with
// a list of strings.
void FakeAuthClient::fetchSignInMethods(const std::string& email,
                                        Completion<std::vector<std::string>> completion) {
  record("fetchSignInMethods", {{"email", email}});
  pendingMethods_.push_back(std::move(completion));
}

void FakeAuthClient::revokeToken(const std::string& authorizationCode,
                                 Completion<void> completion) {
  record("revokeToken", {{"authorizationCode", authorizationCode}});
  pendingErrors_.push_back(std::move(completion));
}

void FakeAuthClient::updateEmail(const service::User& target, const std::string& email,
                                 Completion<void> completion) {
  record("updateEmail", {{"uid", target.uid}, {"email", email}});
  pendingErrors_.push_back(std::move(completion));
}

void FakeAuthClient::updatePassword(const service::User& target, const std::string& password,
                                    Completion<void> completion) {
  record("updatePassword", {{"uid", target.uid}, {"password", password}});
  pendingErrors_.push_back(std::move(completion));
}

// The arguments hold just the fields being changed. A name that is not part of the change has no
// key, which differs from a name set to an empty string.
void FakeAuthClient::updateProfile(const service::User& target,
                                   const service::ProfileChange& change,
                                   Completion<void> completion) {
  Json args = {{"uid", target.uid}};
  if (change.displayName) args["displayName"] = *change.displayName;
  // The photo URL has two levels: no key means it is left alone, null means it is changed to no
  // value, and a string is the new URL.
  if (change.photoUrl) args["photoUrl"] = textOrNull(*change.photoUrl);
  record("updateProfile", std::move(args));
  pendingErrors_.push_back(std::move(completion));
}

void FakeAuthClient::sendEmailVerification(
    const service::User& target, const std::optional<service::ActionCodeSettings>& settings,
    Completion<void> completion) {
  record("sendEmailVerification", {{"uid", target.uid}, {"settings", describe(settings)}});
  pendingErrors_.push_back(std::move(completion));
}

// Records the address that was asked for but changes nothing on the user; a test that wants the
// new address current supplies it through changeUser.
void FakeAuthClient::verifyBeforeUpdateEmail(
    const service::User& target, const std::string& email,
    const std::optional<service::ActionCodeSettings>& settings, Completion<void> completion) {
  record("verifyBeforeUpdateEmail",
         {{"uid", target.uid}, {"email", email}, {"settings", describe(settings)}});
  pendingErrors_.push_back(std::move(completion));
}

// Answering this does not sign the user out. A test that plays a full deletion also calls
// changeUser without a user, which queues the reports to the listeners.
void FakeAuthClient::deleteUser(const service::User& target, Completion<void> completion) {
  record("deleteUser", {{"uid", target.uid}});
  pendingErrors_.push_back(std::move(completion));
}

// The refreshed user is not part of the answer, so a test that wants changed data after a reload
// sets it itself.
void FakeAuthClient::reload(const service::User& target, Completion<void> completion) {
  record("reload", {{"uid", target.uid}});
  pendingErrors_.push_back(std::move(completion));
}

// The user sent back is the one the test passes to finishUnlink; the provider is not removed from
// the target here.
void FakeAuthClient::unlink(const service::User& target, const std::string& providerId,
                            Completion<service::User> completion) {
  record("unlink", {{"uid", target.uid}, {"providerId", providerId}});
  pendingUnlinks_.push_back(std::move(completion));
}

// The flag is recorded as given and has no effect on the answer, so a test checks from the record
// whether a renewal was asked for.
void FakeAuthClient::getIdTokenResult(const service::User& target, bool forceRefresh,
                                      Completion<service::AuthTokenResult> completion) {
  record("getIdTokenResult", {{"uid", target.uid}, {"forceRefresh", forceRefresh}});
  pendingTokens_.push_back(std::move(completion));
}

// Answers with a bare string and so has its own queue, emptied by finishVerification; the number
// is recorded as given, with no check of its form.
void FakeAuthClient::verifyPhoneNumber(const std::string& phoneNumber,
                                       Completion<std::string> completion) {
  record("verifyPhoneNumber", {{"phoneNumber", phoneNumber}});
  pendingVerifications_.push_back(std::move(completion));
}

}  // namespace testing_support
