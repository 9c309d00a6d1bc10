/*
 * Dispatches page calls by method name through a static table to entry methods, which check the
 * options they need and pass the work to the implementation object that load creates. Answers to
 * asynchronous work come back through callbacks that hold their own copy of the call and either
 * resolve it or reject it through the helper. In the other direction, the handlers turn sign-in,
 * token and phone verification changes into page events. The entry methods and handlers share one
 * implementation pointer, which stays null until load has run, so each use is preceded by a test
 * of it, made directly or through currentUser.
 */
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"

#include <exception>
#include <unordered_map>

#include "FirebaseAuthenticationPlugin/FirebaseAuthentication.h"
#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationHelper.h"
#include "platform/bridge/bridge.h"

namespace plugin {
namespace {

using Helper = FirebaseAuthenticationHelper;
using Self = FirebaseAuthenticationPlugin;
using platform::JSObject;
using service::Error;
using service::Outcome;

using Entry = void (Self::*)(const Self::Call&);

// Ties a page-visible name to the member function that serves it. Plain pointers keep this a
// literal type, which lets the table below be constexpr.
struct Row {
  const char* name;
  Entry entry;
};

// The method table, in registration order.
constexpr Row kMethodTable[] = {
    {"applyActionCode", &Self::applyActionCode},
    {"confirmPasswordReset", &Self::confirmPasswordReset},
    {"confirmVerificationCode", &Self::confirmVerificationCode},
    {"createUserWithEmailAndPassword", &Self::createUserWithEmailAndPassword},
    {"deleteUser", &Self::deleteUser},
    {"fetchSignInMethodsForEmail", &Self::fetchSignInMethodsForEmail},
    {"getCurrentUser", &Self::getCurrentUser},
    {"getIdToken", &Self::getIdToken},
    {"getIdTokenResult", &Self::getIdTokenResult},
    {"getPendingAuthResult", &Self::getPendingAuthResult},
    {"getRedirectResult", &Self::getRedirectResult},
    {"getTenantId", &Self::getTenantId},
    {"isSignInWithEmailLink", &Self::isSignInWithEmailLink},
    {"linkWithApple", &Self::linkWithApple},
    {"linkWithEmailAndPassword", &Self::linkWithEmailAndPassword},
    {"linkWithEmailLink", &Self::linkWithEmailLink},
    {"linkWithFacebook", &Self::linkWithFacebook},
    {"linkWithGameCenter", &Self::linkWithGameCenter},
    {"linkWithGithub", &Self::linkWithGithub},
    {"linkWithGoogle", &Self::linkWithGoogle},
    {"linkWithMicrosoft", &Self::linkWithMicrosoft},
    {"linkWithOpenIdConnect", &Self::linkWithOpenIdConnect},
    {"linkWithPhoneNumber", &Self::linkWithPhoneNumber},
    {"linkWithPlayGames", &Self::linkWithPlayGames},
    {"linkWithTwitter", &Self::linkWithTwitter},
    {"linkWithYahoo", &Self::linkWithYahoo},
    {"reload", &Self::reload},
    {"revokeAccessToken", &Self::revokeAccessToken},
    {"sendEmailVerification", &Self::sendEmailVerification},
    {"sendPasswordResetEmail", &Self::sendPasswordResetEmail},
    {"sendSignInLinkToEmail", &Self::sendSignInLinkToEmail},
    {"setLanguageCode", &Self::setLanguageCode},
    {"setPersistence", &Self::setPersistence},
    {"setTenantId", &Self::setTenantId},
    {"signInAnonymously", &Self::signInAnonymously},
    {"signInWithApple", &Self::signInWithApple},
    {"signInWithCustomToken", &Self::signInWithCustomToken},
    {"signInWithEmailAndPassword", &Self::signInWithEmailAndPassword},
    {"signInWithEmailLink", &Self::signInWithEmailLink},
    {"signInWithFacebook", &Self::signInWithFacebook},
    {"signInWithGameCenter", &Self::signInWithGameCenter},
    {"signInWithGithub", &Self::signInWithGithub},
    {"signInWithGoogle", &Self::signInWithGoogle},
    {"signInWithMicrosoft", &Self::signInWithMicrosoft},
    {"signInWithPlayGames", &Self::signInWithPlayGames},
    {"signInWithTwitter", &Self::signInWithTwitter},
    {"signInWithYahoo", &Self::signInWithYahoo},
    {"signInWithOpenIdConnect", &Self::signInWithOpenIdConnect},
    {"signInWithPhoneNumber", &Self::signInWithPhoneNumber},
    {"signOut", &Self::signOut},
    {"unlink", &Self::unlink},
    {"updateEmail", &Self::updateEmail},
    {"updatePassword", &Self::updatePassword},
    {"updateProfile", &Self::updateProfile},
    {"useAppLanguage", &Self::useAppLanguage},
    {"useEmulator", &Self::useEmulator},
    {"verifyBeforeUpdateEmail", &Self::verifyBeforeUpdateEmail},
    {"requestAppTrackingTransparencyPermission", &Self::requestAppTrackingTransparencyPermission},
    {"checkAppTrackingTransparencyPermission", &Self::checkAppTrackingTransparencyPermission},
};
// Stops the build when a row is added or dropped without this count being changed. It checks only
// the number of rows: a name paired with the wrong method still compiles, because the entries
// share one signature.
static_assert(std::size(kMethodTable) == 59);

// Builds the name index from the table on first use and returns the same map afterwards.
// Initialisation of a function-local static is thread-safe and the map is not changed once built,
// so concurrent lookups need no lock.
const std::unordered_map<std::string, Entry>& entries() {
  // The map is allocated and never deleted, so it stays usable even while other static objects are
  // being destroyed at exit.
  static const auto* byName = [] {
    auto* map = new std::unordered_map<std::string, Entry>();
    // emplace leaves an existing key alone, so if two rows had the same name the earlier one would
    // win here, while pluginMethods would still list both.
    for (const auto& row : kMethodTable) map->emplace(row.name, row.entry);
    return map;
  }();
  return *byName;
}

constexpr int kDefaultEmulatorPort = 9099;

// Wraps one value under one key, the shape used for the event payloads and the small results
// below. Taking the value as a JSObject lets strings, booleans and null convert at the call site.
JSObject objectWith(const char* key, JSObject value) {
  JSObject object = JSObject::object();
  object[key] = std::move(value);
  return object;
}

// Turns an absent user into an explicit JSON null, so the page finds a "user" key in either case.
// No display name is passed on, so without a user createUserResult returns nothing and the null
// branch is taken.
JSObject userObject(const std::optional<service::User>& user) {
  auto result = Helper::createUserResult(user);
  return result ? std::move(*result) : JSObject(nullptr);
}

// Resolves with no data on success; a logged rejection otherwise.
service::Completion<void> resolveOrReject(const Self::Call& call) {
  // The call is captured by copy because the callback may run long after the entry method has
  // returned, when the reference parameter can no longer be used.
  return [call](Outcome<void> done) {
    // This picks the rejectCall overload that takes an error, which logs and may add an "auth/"
    // code; the checks of page options use the text overload, which does neither. Returning here
    // keeps the call from being resolved as well.
    if (!done) return Helper::rejectCall(call, done.error());
    call->resolve();
  };
}

}  // namespace

// The name goes in front of the fixed text exactly as given, so "Apple" yields a message that
// starts "Apple sign-in provider is not enabled."
std::string FirebaseAuthenticationPlugin::notEnabledMessage(const std::string& providerName) {
  return providerName +
         " sign-in provider is not enabled. Make sure to add the provider to the 'providers' list "
         "in the Lumora configuration.";
}

// Only stores the core. implementation_ stays null until load, so an object that is merely
// constructed can answer calls but cannot reach the client.
FirebaseAuthenticationPlugin::FirebaseAuthenticationPlugin(std::shared_ptr<service::CoreApp> core)
    : core_(std::move(core)) {}

// Defined here, where FirebaseAuthentication is a complete type; the header only declares its
// name.
FirebaseAuthenticationPlugin::~FirebaseAuthenticationPlugin() = default;

// Lists the names in row order, each marked "promise". The list is built once and never freed, so
// the returned reference stays valid for a caller that keeps it.
const std::vector<platform::PluginMethod>& FirebaseAuthenticationPlugin::pluginMethods() const {
  static const auto* methods = [] {
    auto* list = new std::vector<platform::PluginMethod>();
    for (const auto& row : kMethodTable) list->push_back({row.name, "promise"});
    return list;
  }();
  return *methods;
}

// Safe to repeat in the sense that a second call returns at once, so the existing implementation
// and its state are kept rather than replaced.
void FirebaseAuthenticationPlugin::load() {
  if (implementation_) return;
  // A page that listens late needs only the latest state and token, each superseding the last.
  if (auto* host = bridge()) {
    // Both events are registered before the implementation is created, so whatever it causes to be
    // sent from its first moment already falls under the latest-only rule.
    host->retainLatestOnly(jsName(), authStateChangeEvent);
    host->retainLatestOnly(jsName(), idTokenChangeEvent);
  }
  // The pointer is assigned only after create returns. A handler that ran during create would
  // still see null: handleIdTokenChange would do nothing and handleAuthStateChange would report no
  // user.
  implementation_ = FirebaseAuthentication::create(*this, firebaseAuthenticationConfig());
}

// Returns true once an entry method was found and run, even if it rejected the call or threw, so
// the result says nothing about success. False means an unknown name or a null call, and then
// nothing has been answered.
bool FirebaseAuthenticationPlugin::invoke(const std::string& method, const Call& call) {
  auto it = entries().find(method);
  // The null test on the call is made here once, which lets the entry methods dereference it
  // without testing it again.
  if (it == entries().end() || !call) return false;
  // Nothing may escape to the bridge: an unexpected failure still answers the call.
  try {
    (this->*(it->second))(call);
  } catch (const std::exception& exception) {
    // The exception's own text goes to the log only; the page gets a fixed sentence naming the
    // method. This covers what is thrown while the entry method itself runs, not what a callback
    // throws later.
    Helper::log(exception.what());
    call->reject(std::string("Internal error in ") + method + ".");
  } catch (...) {
    // An object that is not derived from std::exception carries no text that could be read here,
    // so there is no log line.
    call->reject(std::string("Internal error in ") + method + ".");
  }
  return true;
}

// Builds a new record from the configuration section on each call instead of caching it. A missing
// skipNativeAuth counts as false and a missing providers list as an empty one.
FirebaseAuthenticationConfig FirebaseAuthenticationPlugin::firebaseAuthenticationConfig() const {
  const auto section = getConfig();
  FirebaseAuthenticationConfig config;
  config.skipNativeAuth = section.getBoolean("skipNativeAuth", false);
  config.providers = section.getStringArray("providers").value_or(std::vector<std::string>{});
  return config;
}

// Gives a snapshot by value, so a caller's copy does not follow later changes. A user in the
// result also proves that implementation_ is set, which is why deleteUser, reload, unlink,
// updateEmail, updatePassword and updateProfile use the pointer without a test of their own.
std::optional<service::User> FirebaseAuthenticationPlugin::currentUser() const {
  return implementation_ ? implementation_->currentUser() : std::nullopt;
}

// --- Events ----------------------------------------------------------------------------------

void FirebaseAuthenticationPlugin::handleAuthStateChange() {
  // One snapshot serves both the decision about the kept token and the event below, so the two
  // cannot disagree about who is signed in.
  const auto user = currentUser();
  std::optional<std::string> uid;
  if (user) uid = user->uid;
  // A sign-out sends no token, so a kept token of the previous user would be stale.
  if (auto* host = bridge(); host && (!uid || uid != stateUid_)) {
    // With stateUid_ at "a", another event for "a" leaves the kept token alone, while one for "b"
    // or for nobody drops it. The first event with a user also drops it, since an empty stateUid_
    // differs from any uid.
    host->dropRetained(jsName(), idTokenChangeEvent);
  }
  // Set after the comparison, which needs the user of the previous event, and before the listeners
  // are told, so a handler run started from within the notification already compares with the new
  // user.
  stateUid_ = uid;
  // The last argument keeps the event for a page that has not begun to listen yet.
  notifyListeners(authStateChangeEvent, objectWith("user", userObject(user)), true);
}

// Fetching the token is asynchronous, so the user is noted before the fetch and compared again
// after it. The event goes out only when the same uid is signed in at both moments.
void FirebaseAuthenticationPlugin::handleIdTokenChange() {
  if (!implementation_) return;
  // Nobody signed in is the normal state after a sign-out or a signed-out start: logged for those
  // who ask for debug lines only.
  const auto user = implementation_->currentUser();
  // Leaving here is what makes a sign-out produce no token event, the fact handleAuthStateChange
  // depends on when it drops the kept token.
  if (!user) {
    return Helper::log(RuntimeError(errorNoUserSignedIn).localizedDescription(),
                       platform::logging::Level::kDebug);
  }
  const std::string uid = user->uid;
  // A refresh is not forced, since asking for a new token in answer to a token change could bring
  // about another change. The callback holds only a weak reference, so a pending fetch does not
  // keep the implementation alive.
  implementation_->getIdTokenResult(
      false, [weak = std::weak_ptr<FirebaseAuthentication>(implementation_),
              uid](Outcome<service::AuthTokenResult> outcome) {
        // Locking keeps the implementation alive for the rest of the callback; a result that
        // arrives after its destruction is dropped. The lambda captures no this and reaches the
        // plugin through the locked object.
        auto implementation = weak.lock();
        if (!implementation) return;
        // A failure (nobody signed in included) is only logged; the page hears nothing.
        if (!outcome) return Helper::log(outcome.error().message);
        // The token of a user who is no longer signed in would be stale by the time it arrives.
        const auto current = implementation->currentUser();
        // If "a" signs out and "b" signs in while the fetch is under way, uid is "a" and
        // current->uid is "b", so the token is discarded. The uid is compared because the user
        // objects may differ for the same account.
        if (!current || current->uid != uid) return;
        implementation->plugin.notifyListeners(idTokenChangeEvent,
                                               objectWith("token", outcome->token), true);
      });
}

// Reports through the log and an event instead of a rejection, because the phone methods resolve
// their call as soon as the request is accepted and no open call is left. The page receives the
// message alone, without an "auth/" code.
void FirebaseAuthenticationPlugin::handlePhoneVerificationFailed(const Error& error) {
  Helper::log(error.message);
  notifyListeners(phoneVerificationFailedEvent, objectWith("message", error.message), true);
}

// An absent id is sent as the empty string, so the key holds text in each event.
// confirmVerificationCode takes the id back together with the code.
void FirebaseAuthenticationPlugin::handlePhoneCodeSent(
    const std::optional<std::string>& verificationId) {
  notifyListeners(phoneCodeSentEvent, objectWith("verificationId", verificationId.value_or("")),
                  true);
}

// --- Entry methods ---------------------------------------------------------------------------

void FirebaseAuthenticationPlugin::applyActionCode(const Call& call) {
  // An option that is absent, null or not a string gives nothing and leads to the rejection below,
  // while an empty string counts as given. The same holds for the other required text options read
  // this way.
  auto oobCode = call->getString("oobCode");
  if (!oobCode) return Helper::rejectCall(call, errorOobCodeMissing);
  if (!implementation_) return;
  implementation_->applyActionCode(*oobCode, resolveOrReject(call));
}

// The options are checked one after the other and the first missing one decides the message: with
// both absent, the page hears about oobCode only.
void FirebaseAuthenticationPlugin::confirmPasswordReset(const Call& call) {
  auto oobCode = call->getString("oobCode");
  if (!oobCode) return Helper::rejectCall(call, errorOobCodeMissing);
  auto newPassword = call->getString("newPassword");
  if (!newPassword) return Helper::rejectCall(call, errorNewPasswordMissing);
  if (!implementation_) return;
  implementation_->confirmPasswordReset(*oobCode, *newPassword, resolveOrReject(call));
}

// Completes the phone flow that signInWithPhoneNumber or linkWithPhoneNumber began, using the id
// from the phoneCodeSent event.
void FirebaseAuthenticationPlugin::confirmVerificationCode(const Call& call) {
  auto verificationId = call->getString("verificationId");
  if (!verificationId) return Helper::rejectCall(call, errorVerificationIdMissing);
  auto verificationCode = call->getString("verificationCode");
  if (!verificationCode) return Helper::rejectCall(call, errorVerificationCodeMissing);
  if (!implementation_) return;
  // The members are filled by position, so the id has to come before the code; both are text, and
  // a swap would still compile.
  ConfirmVerificationCodeOptions options{*verificationId, *verificationCode};
  // Needs its own callback because success carries a sign-in result for the page, whereas
  // resolveOrReject resolves without data.
  implementation_->confirmVerificationCode(options, [call](Outcome<SignInResult> result) {
    if (!result) return Helper::rejectCall(call, result.error());
    call->resolve(result->toJSObject());
  });
}

// Hands over the call itself, so reading the options and answering are left to the implementation.
// The link and sign-in methods below that consist of one such line follow the same pattern.
void FirebaseAuthenticationPlugin::createUserWithEmailAndPassword(const Call& call) {
  if (implementation_) implementation_->createUserWithEmailAndPassword(call);
}

void FirebaseAuthenticationPlugin::deleteUser(const Call& call) {
  auto user = currentUser();
  // currentUser is also empty before load, so a plugin that has not been loaded answers with this
  // message too.
  if (!user) return Helper::rejectCall(call, errorNoUserSignedIn);
  implementation_->deleteUser(*user, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::fetchSignInMethodsForEmail(const Call& call) {
  auto email = call->getString("email");
  if (!email) return Helper::rejectCall(call, errorEmailMissing);
  if (!implementation_) return;
  implementation_->fetchSignInMethodsForEmail(
      FetchSignInMethodsForEmailOptions{*email}, [call](Outcome<std::vector<std::string>> outcome) {
        if (!outcome) return Helper::rejectCall(call, outcome.error());
        // The list is moved out of the outcome, which must not be read after this line.
        FetchSignInMethodsForEmailResult result(std::move(*outcome));
        call->resolve(result.toJSObject());
      });
}

// Answers at once and has no rejection path: being signed out and not being loaded both give a
// null "user".
void FirebaseAuthenticationPlugin::getCurrentUser(const Call& call) {
  call->resolve(objectWith("user", userObject(currentUser())));
}

// Uses the same implementation method as getIdTokenResult but passes only the token text to the
// page. An absent forceRefresh counts as false.
void FirebaseAuthenticationPlugin::getIdToken(const Call& call) {
  const bool forceRefresh = call->getBool("forceRefresh", false);
  if (!implementation_) return;
  implementation_->getIdTokenResult(forceRefresh,
                                    [call](Outcome<service::AuthTokenResult> outcome) {
                                      if (!outcome)
                                        return Helper::rejectCall(call, outcome.error());
                                      GetIdTokenResult result(outcome->token);
                                      call->resolve(result.toJSObject());
                                    });
}

void FirebaseAuthenticationPlugin::getIdTokenResult(const Call& call) {
  const bool forceRefresh = call->getBool("forceRefresh", false);
  if (!implementation_) return;
  implementation_->getIdTokenResult(
      forceRefresh, [call](Outcome<service::AuthTokenResult> outcome) {
        if (!outcome) return Helper::rejectCall(call, outcome.error());
        // Moves the complete token result into the wrapper, unlike getIdToken, which picks out one
        // field.
        call->resolve(GetIdTokenResultResult(std::move(*outcome)).toJSObject());
      });
}

// Being in the table gives the page an explicit "not implemented" answer; for a name that is not
// in the table, invoke returns false and leaves the call unanswered.
void FirebaseAuthenticationPlugin::getPendingAuthResult(const Call& call) {
  call->unimplemented(errorNotImplemented);
}

void FirebaseAuthenticationPlugin::getRedirectResult(const Call& call) {
  call->unimplemented(errorNotImplemented);
}

// Null stands both for no tenant and for an implementation that does not exist yet, and the
// "tenantId" key is present either way.
void FirebaseAuthenticationPlugin::getTenantId(const Call& call) {
  auto tenantId = implementation_ ? implementation_->getTenantId() : std::nullopt;
  call->resolve(objectWith("tenantId", tenantId ? JSObject(*tenantId) : JSObject(nullptr)));
}

void FirebaseAuthenticationPlugin::isSignInWithEmailLink(const Call& call) {
  auto emailLink = call->getString("emailLink");
  if (!emailLink) return Helper::rejectCall(call, errorEmailLinkMissing);
  // Before load the object is left empty rather than holding false, so the answer says nothing
  // about the link.
  if (!implementation_) return call->resolve(JSObject::object());
  auto outcome = implementation_->isSignInWithEmailLink(*emailLink);
  if (!outcome) return Helper::rejectCall(call, outcome.error());
  // A link that is not a sign-in link is an ordinary false answer; rejection is kept for an
  // outcome that holds an error.
  call->resolve(objectWith("isSignInWithEmailLink", *outcome));
}

void FirebaseAuthenticationPlugin::linkWithApple(const Call& call) {
  if (implementation_) implementation_->linkWithApple(call);
}

void FirebaseAuthenticationPlugin::linkWithEmailAndPassword(const Call& call) {
  if (implementation_) implementation_->linkWithEmailAndPassword(call);
}

void FirebaseAuthenticationPlugin::linkWithEmailLink(const Call& call) {
  if (implementation_) implementation_->linkWithEmailLink(call);
}

void FirebaseAuthenticationPlugin::linkWithFacebook(const Call& call) {
  if (implementation_) implementation_->linkWithFacebook(call);
}

void FirebaseAuthenticationPlugin::linkWithGameCenter(const Call& call) {
  if (implementation_) implementation_->linkWithGameCenter(call);
}

// GitHub, Microsoft, Twitter and Yahoo share the linkWithOAuth path and differ only in the
// provider id given to it.
void FirebaseAuthenticationPlugin::linkWithGithub(const Call& call) {
  if (implementation_) implementation_->linkWithOAuth(call, "github.com");
}

void FirebaseAuthenticationPlugin::linkWithGoogle(const Call& call) {
  if (implementation_) implementation_->linkWithGoogle(call);
}

void FirebaseAuthenticationPlugin::linkWithMicrosoft(const Call& call) {
  if (implementation_) implementation_->linkWithOAuth(call, "microsoft.com");
}

// Takes the same OAuth path as the named providers, but here the id comes from the page, which
// makes it an option this layer has to check.
void FirebaseAuthenticationPlugin::linkWithOpenIdConnect(const Call& call) {
  auto providerId = call->getString("providerId");
  if (!providerId) return Helper::rejectCall(call, errorProviderIdMissing);
  if (implementation_) implementation_->linkWithOAuth(call, *providerId);
}

void FirebaseAuthenticationPlugin::linkWithPhoneNumber(const Call& call) {
  auto phoneNumber = call->getString("phoneNumber");
  if (!phoneNumber) return Helper::rejectCall(call, errorPhoneNumberMissing);
  if (!implementation_) return;
  LinkWithPhoneNumberOptions options;
  options.phoneNumber = *phoneNumber;
  // A value here is the failure, the reverse of the Outcome checks elsewhere, where a false test
  // means failure. toError converts it to the type that the logging rejectCall overload takes.
  if (auto error = implementation_->linkWithPhoneNumber(options)) {
    return Helper::rejectCall(call, error->toError());
  }
  // Resolving means only that the request was accepted. The verification id or a later failure
  // reaches the page as a phoneCodeSent or phoneVerificationFailed event.
  call->resolve();
}

void FirebaseAuthenticationPlugin::linkWithPlayGames(const Call& call) {
  call->unimplemented(errorNotImplemented);
}

void FirebaseAuthenticationPlugin::linkWithTwitter(const Call& call) {
  if (implementation_) implementation_->linkWithOAuth(call, "twitter.com");
}

void FirebaseAuthenticationPlugin::linkWithYahoo(const Call& call) {
  if (implementation_) implementation_->linkWithOAuth(call, "yahoo.com");
}

void FirebaseAuthenticationPlugin::reload(const Call& call) {
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, errorNoUserSignedIn);
  implementation_->reload(*user, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::revokeAccessToken(const Call& call) {
  auto token = call->getString("token");
  if (!token) return Helper::rejectCall(call, errorTokenMissing);
  RevokeAccessTokenOptions options{*token};
  if (!implementation_) return;
  // The token was checked first, so a call lacking both a token and a user is told about the
  // token. Only the presence of a user matters, as none is passed on.
  if (!currentUser()) return Helper::rejectCall(call, errorNoUserSignedIn);
  implementation_->revokeAccessToken(options, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::sendEmailVerification(const Call& call) {
  // The settings are optional here: an absent object is not rejected, and whatever
  // createActionCodeSettings returns, nothing included, is passed on.
  SendEmailVerificationOptions options{
      Helper::createActionCodeSettings(call->getObject("actionCodeSettings"))};
  if (!implementation_) return;
  implementation_->sendEmailVerification(options, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::sendPasswordResetEmail(const Call& call) {
  auto email = call->getString("email");
  if (!email) return Helper::rejectCall(call, errorEmailMissing);
  SendPasswordResetEmailOptions options{
      *email, Helper::createActionCodeSettings(call->getObject("actionCodeSettings"))};
  if (!implementation_) return;
  implementation_->sendPasswordResetEmail(options, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::sendSignInLinkToEmail(const Call& call) {
  auto email = call->getString("email");
  if (!email) return Helper::rejectCall(call, errorEmailMissing);
  auto settingsObject = call->getObject("actionCodeSettings");
  // Required here, unlike in the other methods that accept these settings, because a sign-in link
  // depends on the flag tested below.
  if (!settingsObject) return Helper::rejectCall(call, errorActionCodeSettingsMissing);
  auto settings = Helper::createActionCodeSettings(settingsObject);
  if (!implementation_) return;
  // Refuses the call before any request is made when the flag is false. The first half also
  // catches settings that could not be built, which makes the dereference below valid.
  if (!settings || !settings->handleCodeInApp) {
    return Helper::rejectCall(call, errorHandleCodeInAppFalse);
  }
  implementation_->sendSignInLinkToEmail(*email, *settings, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::setLanguageCode(const Call& call) {
  // A missing code is not an error but becomes the empty string, whose meaning is left to the
  // implementation.
  const std::string languageCode = call->getString("languageCode", "");
  if (!implementation_) return call->resolve();
  if (auto set = implementation_->setLanguageCode(languageCode); !set) {
    return Helper::rejectCall(call, set.error());
  }
  call->resolve();
}

void FirebaseAuthenticationPlugin::setPersistence(const Call& call) {
  call->unimplemented(errorNotImplemented);
}

void FirebaseAuthenticationPlugin::setTenantId(const Call& call) {
  auto tenantId = call->getString("tenantId");
  // Null is refused just like an absent option, whereas the empty string is passed on.
  if (!tenantId) return Helper::rejectCall(call, errorTenantIdMissing);
  if (!implementation_) return call->resolve();
  if (auto set = implementation_->setTenantId(*tenantId); !set) {
    return Helper::rejectCall(call, set.error());
  }
  call->resolve();
}

void FirebaseAuthenticationPlugin::signInAnonymously(const Call& call) {
  if (implementation_) implementation_->signInAnonymously(call);
}

void FirebaseAuthenticationPlugin::signInWithApple(const Call& call) {
  if (implementation_) implementation_->signInWithApple(call);
}

void FirebaseAuthenticationPlugin::signInWithCustomToken(const Call& call) {
  if (implementation_) implementation_->signInWithCustomToken(call);
}

void FirebaseAuthenticationPlugin::signInWithEmailAndPassword(const Call& call) {
  if (implementation_) implementation_->signInWithEmailAndPassword(call);
}

void FirebaseAuthenticationPlugin::signInWithEmailLink(const Call& call) {
  if (implementation_) implementation_->signInWithEmailLink(call);
}

void FirebaseAuthenticationPlugin::signInWithFacebook(const Call& call) {
  if (implementation_) implementation_->signInWithFacebook(call);
}

void FirebaseAuthenticationPlugin::signInWithGameCenter(const Call& call) {
  if (implementation_) implementation_->signInWithGameCenter(call);
}

// The provider id has to match the one in linkWithGithub, and likewise for the other OAuth
// providers; otherwise linking and signing in would address different providers.
void FirebaseAuthenticationPlugin::signInWithGithub(const Call& call) {
  if (implementation_) implementation_->signInWithOAuth(call, "github.com");
}

void FirebaseAuthenticationPlugin::signInWithGoogle(const Call& call) {
  if (implementation_) implementation_->signInWithGoogle(call);
}

void FirebaseAuthenticationPlugin::signInWithMicrosoft(const Call& call) {
  if (implementation_) implementation_->signInWithOAuth(call, "microsoft.com");
}

void FirebaseAuthenticationPlugin::signInWithPlayGames(const Call& call) {
  call->unimplemented(errorNotImplemented);
}

void FirebaseAuthenticationPlugin::signInWithTwitter(const Call& call) {
  if (implementation_) implementation_->signInWithOAuth(call, "twitter.com");
}

void FirebaseAuthenticationPlugin::signInWithYahoo(const Call& call) {
  if (implementation_) implementation_->signInWithOAuth(call, "yahoo.com");
}

void FirebaseAuthenticationPlugin::signInWithOpenIdConnect(const Call& call) {
  auto providerId = call->getString("providerId");
  if (!providerId) return Helper::rejectCall(call, errorProviderIdMissing);
  if (implementation_) implementation_->signInWithOAuth(call, *providerId);
}

void FirebaseAuthenticationPlugin::signInWithPhoneNumber(const Call& call) {
  // The default comes from the configuration as it reads now, not from the record kept at load.
  const bool skipNativeAuth =
      call->getBool("skipNativeAuth", firebaseAuthenticationConfig().skipNativeAuth);
  auto phoneNumber = call->getString("phoneNumber");
  if (!phoneNumber) return Helper::rejectCall(call, errorPhoneNumberMissing);
  if (!implementation_) return;
  SignInWithPhoneNumberOptions options;
  // A value in the call wins over the configured one: with true configured and false in the call,
  // the option becomes false.
  options.skipNativeAuth = skipNativeAuth;
  options.phoneNumber = *phoneNumber;
  if (auto error = implementation_->signInWithPhoneNumber(options)) {
    return Helper::rejectCall(call, error->toError());
  }
  call->resolve();
}

void FirebaseAuthenticationPlugin::signOut(const Call& call) {
  if (!implementation_) return;
  // Completes synchronously, so the call is answered from the returned outcome without a callback.
  // Whether anybody is signed in is not tested here.
  if (auto signedOut = implementation_->signOut(); !signedOut) {
    return Helper::rejectCall(call, signedOut.error());
  }
  call->resolve();
}

void FirebaseAuthenticationPlugin::unlink(const Call& call) {
  auto providerId = call->getString("providerId");
  // Checked before the user, so a signed-out page that also omits the id is told about the id.
  // updateEmail and updatePassword keep the same order.
  if (!providerId) return Helper::rejectCall(call, errorProviderIdMissing);
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, errorNoUserSignedIn);
  implementation_->unlink(*user, *providerId, [call](Outcome<service::User> outcome) {
    if (!outcome) return Helper::rejectCall(call, outcome.error());
    // Answers with the user the operation returned, because the snapshot taken above predates the
    // unlinking.
    call->resolve(objectWith("user", userObject(*outcome)));
  });
}

void FirebaseAuthenticationPlugin::updateEmail(const Call& call) {
  auto newEmail = call->getString("newEmail");
  if (!newEmail) return Helper::rejectCall(call, errorNewEmailMissing);
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, errorNoUserSignedIn);
  implementation_->updateEmail(*user, *newEmail, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::updatePassword(const Call& call) {
  auto newPassword = call->getString("newPassword");
  if (!newPassword) return Helper::rejectCall(call, errorNewPasswordMissing);
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, errorNoUserSignedIn);
  implementation_->updatePassword(*user, *newPassword, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::updateProfile(const Call& call) {
  // Absent, null or not a string: not given. The empty string is given.
  auto displayName = call->getString("displayName");
  auto photoUrl = call->getString("photoUrl");
  auto user = currentUser();
  if (!user) return Helper::rejectCall(call, errorNoUserSignedIn);
  // Starts from a fresh record, and photoUrl is assigned only when the page gave one, so a call
  // with just displayName leaves the photo field untouched. A call with neither option is still
  // passed on.
  service::ProfileChange change;
  change.displayName = displayName;
  // A given photo address that does not read as a URL is given as none.
  if (photoUrl) change.photoUrl = Helper::parseURL(*photoUrl);
  implementation_->updateProfile(*user, change, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::useAppLanguage(const Call& call) {
  if (!implementation_) return call->resolve();
  if (auto used = implementation_->useAppLanguage(); !used) {
    return Helper::rejectCall(call, used.error());
  }
  call->resolve();
}

void FirebaseAuthenticationPlugin::useEmulator(const Call& call) {
  auto host = call->getString("host");
  if (!host) return Helper::rejectCall(call, errorHostMissing);
  // A non-integer port takes the default; an integer that is no port number is refused, as it
  // would make every request URL malformed.
  const std::int64_t port = call->getInt("port").value_or(kDefaultEmulatorPort);
  // For example, 8080 passes, 0 and 70000 are rejected, and the text "8080" is no integer and has
  // already become 9099.
  if (port < 1 || port > 65535) return Helper::rejectCall(call, errorPortInvalid);
  if (!implementation_) return call->resolve();
  // The cast cannot lose anything, because the range check above has limited the port to 65535.
  if (auto used = implementation_->useEmulator(*host, static_cast<int>(port)); !used) {
    return Helper::rejectCall(call, used.error());
  }
  call->resolve();
}

void FirebaseAuthenticationPlugin::verifyBeforeUpdateEmail(const Call& call) {
  auto newEmail = call->getString("newEmail");
  if (!newEmail) return Helper::rejectCall(call, errorNewEmailMissing);
  auto settings = Helper::createActionCodeSettings(call->getObject("actionCodeSettings"));
  if (!implementation_) return;
  // Unlike updateEmail, this passes no user, so the choice of account is left to the
  // implementation. The settings may be empty.
  implementation_->verifyBeforeUpdateEmail(*newEmail, settings, resolveOrReject(call));
}

void FirebaseAuthenticationPlugin::requestAppTrackingTransparencyPermission(const Call& call) {
  if (!implementation_) return;
  // The callback receives a plain result instead of an Outcome, so there is no failure branch and
  // whatever status comes back resolves the call.
  implementation_->requestAppTrackingTransparencyPermission(
      [call](CheckAppTrackingTransparencyPermissionResult result) {
        call->resolve(result.toJSObject());
      });
}

void FirebaseAuthenticationPlugin::checkAppTrackingTransparencyPermission(const Call& call) {
  if (!implementation_) return;
  // Gives the page the same result type as the request method, but at once and without a callback.
  call->resolve(implementation_->checkAppTrackingTransparencyPermission().toJSObject());
}

}  // namespace plugin
