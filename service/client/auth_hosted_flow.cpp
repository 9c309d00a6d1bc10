// The client's hosted web sign-in: provider objects, the flow that shows the service's sign-in
// page and turns its callback into an OAuth credential, and the check of URLs opened into the app.
#include "platform/in_app_browser/chromium_in_app_browser.h"
#include "platform/ui/open_url_interception.h"
#include "service/callback_scheme.h"
#include "service/client/auth.h"
#include "service/client_log.h"
#include "service/errors.h"
#include "service/hosted_flow/callback_url.h"
#include "service/hosted_flow/flow_identifiers.h"
#include "service/hosted_flow/handler_url.h"

namespace service {

// Creates the presenter and registers a URL callback that asks it whether an opened URL belongs to
// a running page. The callback holds the presenter weakly, so the shared registration does not
// keep it alive; once the presenter is gone, a URL is reported as not handled.
void Auth::startHostedPages() {
  auto browsers =
      settings_.inAppBrowser ? settings_.inAppBrowser : platform::chromiumInAppBrowserFactory();
  // Must come before the registration below, which takes its weak pointer from `presenter_`; taken
  // earlier it would be empty and no callback URL would ever be claimed.
  presenter_ = HostedPagePresenter::create(std::move(browsers));
  urlInterception_ = platform::OpenURLInterception::shared().add(
      [presenter = std::weak_ptr<HostedPagePresenter>(presenter_)](const std::string& url) {
        const auto running = presenter.lock();
        return running && running->canHandleURL(url);
      });
}

// Needs the handle that `startHostedPages` stored, so it belongs after that call.
void Auth::stopHostedPages() { platform::OpenURLInterception::shared().remove(urlInterception_); }

// Uses `presenter_` without a null check, so `startHostedPages` must have run first.
bool Auth::canHandleURL(const std::string& url) { return presenter_->canHandleURL(url); }

Outcome<std::shared_ptr<OAuthProvider>> Auth::oAuthProvider(const std::string& providerId) {
  using Result = Outcome<std::shared_ptr<OAuthProvider>>;
  // These two ids are refused only when no emulator is set. With an emulator, "apple.com" passes
  // this test and gets a provider like any other id.
  if (!emulatorHostAndPort() && (providerId == "facebook.com" || providerId == "apple.com")) {
    return Result::failure(Error::other("Sign-in with " + providerId +
                                        " through the hosted page is not supported; use its "
                                        "native sign-in."));
  }
  auto provider = std::make_shared<OAuthProvider>();
  provider->providerId = providerId;
  Options options;
  if (clientId_) options.dictionary["CLIENT_ID"] = *clientId_;
  options.dictionary["GOOGLE_APP_ID"] = appId_;
  // The scheme is worked out from the client and app ids together with the URL schemes the app has
  // registered. It is fixed in the provider here, and `getCredentialWithProvider` later checks the
  // registration of this stored value.
  const auto scheme = callbackScheme(options, environment_.urlSchemes);
  provider->callbackScheme = scheme.scheme;
  provider->usingClientIdScheme = scheme.usingClientIdScheme;
  return Result::success(std::move(provider));
}

// Runs the whole hosted sign-in as a chain: identifiers, auth domain, App Check token, page URL,
// page, callback link. Each step starts only when the one before has succeeded, and a failing step
// answers `completion` with its error and ends the chain.
void Auth::getCredentialWithProvider(const std::shared_ptr<OAuthProvider>& provider,
                                     Completion<AuthCredential> completion) {
  using Result = Outcome<AuthCredential>;
  if (!provider) return deliver(completion, Result::failure(internalError()));
  // Checked before any page is shown, because the page hands its result back by opening a URL with
  // this scheme; without the registration the system would not route that URL to the app.
  if (!isUrlSchemeRegistered(provider->callbackScheme, environment_.urlSchemes)) {
    return deliver(completion, Result::failure(Error::other("Please register custom URL scheme " +
                                                            provider->callbackScheme +
                                                            " in the app's Info.plist file.")));
  }
  // The provider is captured weakly, so a queued flow does not extend its life. The caller has to
  // hold it until this task starts.
  runtime_->queue().post([this, weak = std::weak_ptr<OAuthProvider>(provider),
                          completion = std::move(completion)]() mutable {
    const auto held = weak.lock();
    if (!held) {
      // Nobody keeps the provider any more; the flow is given up, but still answered.
      return deliver(completion, Result::failure(authError(AuthErrorCode::kWebContextCancelled)));
    }
    const auto identifiers = drawFlowIdentifiers();
    if (!identifiers) {
      return deliver(completion, Result::failure(internalError(
                                     std::nullopt, "The secure random source failed.")));
    }
    const OAuthProvider flow = *held;  // the flow goes on with what the provider holds now
    findAuthDomain([this, flow, ids = *identifiers,
                    completion = std::move(completion)](Outcome<std::string> domain) mutable {
      if (!domain) return deliver(completion, Result::failure(domain.error()));
      appCheckTokenForPage([this, flow, ids, domain = *domain, completion = std::move(completion)](
                               std::optional<std::string> appCheckToken) mutable {
        HandlerUrlFacts facts;
        facts.authDomain = domain;
        facts.emulator = emulatorHostAndPort().has_value();
        facts.apiKey = apiKey_;
        facts.bundleIdentifier = environment_.bundleIdentifier;
        // The page URL carries only the hash of the session id. The id itself stays in the app and
        // goes into the credential at the end.
        facts.hashedSessionId = hashedSessionId(ids.sessionId);
        facts.userAgent = userAgent_;
        facts.eventId = ids.eventId;
        facts.clientId = clientId_;
        facts.appId = appId_;
        facts.tenantId = tenantId();
        facts.languageCode = languageCode();
        facts.appCheckToken = std::move(appCheckToken);
        auto url = signInHandlerUrl(flow, facts);
        if (!url) return deliver(completion, Result::failure(url.error()));

        // Owns copies of the scheme and this run's event id, the same id that was put in the page
        // URL, because it is still called after this function has returned.
        auto matcher = [scheme = flow.callbackScheme, eventId = ids.eventId](const std::string& u) {
          return isHostedPageCallback(u, scheme, kSignInAuthType, eventId);
        };
        presenter_->present(*url, std::move(matcher),
                            // On the main queue already; the client itself is not needed any more.
                            [providerId = flow.providerId, sessionId = ids.sessionId,
                             completion = std::move(completion)](Outcome<std::string> callback) {
                              if (!callback) return completion(Result::failure(callback.error()));
                              auto link = parseHostedPageCallback(*callback);
                              if (!link) return completion(Result::failure(link.error()));
                              // The credential holds no provider token. It pairs the link that the
                              // page returned with the unhashed session id whose hash went into
                              // the page URL, so both must come from the same run.
                              AuthCredential credential;
                              credential.kind = AuthCredential::Kind::kOAuth;
                              credential.providerId = providerId;
                              credential.sessionId = sessionId;
                              credential.requestUri = std::move(*link);
                              completion(Result::success(std::move(credential)));
                            });
      });
    });
  });
}

// With an emulator set, `done` is called before this function returns and no request is sent.
// Otherwise it is called later, from the reply to the project configuration request.
void Auth::findAuthDomain(Completion<std::string> done) {
  if (auto emulator = emulatorHostAndPort()) {
    return done(Outcome<std::string>::success(std::move(*emulator)));
  }
  runtime_->backend().send(
      getProjectConfigRequest(), {}, [this, done = std::move(done)](Outcome<Json> reply) {
        if (!reply) return done(Outcome<std::string>::failure(reply.error()));
        // The custom domain is read when the reply arrives, so a change made while the request was
        // under way still counts.
        done(authDomainOf(*reply, customAuthDomain(), settings_.hosts.hostingSuffixes));
      });
}

// Has no failure path: the page is shown with or without a token. Without an App Check component
// `done` gets no value and runs inside this call.
void Auth::appCheckTokenForPage(std::function<void(std::optional<std::string>)> done) {
  if (!settings_.appCheck) return done(std::nullopt);
  settings_.appCheck->token(false, [this, done = std::move(done)](AppCheckResult result) mutable {
    // An error is only logged. The token in the same result is still passed on, as the placeholder
    // that the message speaks of.
    if (result.error) {
      logClient("I-AUT000018",
                "Error getting App Check token; using placeholder token instead. Error: " +
                    *result.error);
    }
    // The component may answer on any thread; the flow goes on on the work queue.
    runtime_->queue().post([done = std::move(done), token = std::move(result.token)]() mutable {
      done(std::move(token));
    });
  });
}

}  // namespace service
