/*
 * Sends requests to the service and sorts each reply into a JSON object or an error. `send` takes
 * the settings, waits for the heartbeat and App Check lookups if there are such components, and
 * returns to the queue to call `transmit`, which frames the request and fetches it. The response
 * goes through `sortReply`, which deals with transport, parsing and service errors, and then, if
 * that succeeded, through `checkReply`, which finds failures inside replies that look successful.
 * The lookups of one request share a small counted object that starts the transmission when the
 * last has arrived.
 */
#include "service/backend.h"

#include <mutex>

#include "service/client_log.h"
#include "service/errors.h"
#include "service/json_fields.h"

namespace service {
namespace {

std::optional<std::string> nonEmptyString(const Json& object, const char* key) {
  return nonEmptyStringField(object, key);
}

// The body is kept as bytes because one that failed to parse need not be valid text.
Json rawData(const std::string& data) {
  return Json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
}

// Collects the two header lookups, which run at the same time; `ready` runs once both are in.
struct Lookups {
  std::mutex mutex;
  // Stays at two even when a component is absent: `send` then reports that lookup as arrived
  // itself.
  int pending = 2;
  std::optional<std::string> heartbeat;
  AppCheckResult appCheck;
  std::function<void()> ready;

  void arrived() {
    // The last arrival takes `ready` out under the lock and calls it after releasing it. Moving it
    // out also lets go of the reference that `ready` holds to this very object, which would
    // otherwise keep both alive.
    std::function<void()> run;
    {
      std::lock_guard lock(mutex);
      if (--pending == 0) run = std::move(ready);
    }
    if (run) run();
  }
};

}  // namespace

// Decides in order: no body, unparsable body, body that is not an object, error response, success.
// An error response whose message `mapServiceError` knows becomes that error. An unknown message
// gives an internal error with the "error" object attached, and a body without such an object is
// attached whole.
Outcome<Json> sortReply(const HttpResponse& response, bool isVerifyAssertion) {
  using Result = Outcome<Json>;
  if (!response.data) {
    if (response.error) {
      Error error = authError(AuthErrorCode::kNetworkError);
      error.userInfo[kUnderlyingErrorKey] = *response.error;
      return Result::failure(std::move(error));
    }
    return Result::failure(internalError(
        std::nullopt, "Auth Internal error: RPC call didn't return data or an error."));
  }
  Json parsed = platform::parseBoundedJson(*response.data);
  if (parsed.is_discarded()) {
    return Result::failure(internalError(rawData(*response.data), response.error));
  }
  if (!parsed.is_object()) return Result::failure(internalError(std::move(parsed), response.error));

  if (response.error) {
    const auto errorObject = parsed.find("error");
    if (errorObject != parsed.end() && errorObject->is_object()) {
      const auto message = errorObject->find("message");
      if (message != errorObject->end() && message->is_string()) {
        ServiceErrorContext context;
        context.errorObject = &*errorObject;
        // The context points into `parsed`, so the mapping must be finished before the moves below
        // empty it.
        if (isVerifyAssertion) context.verifyAssertionReply = &parsed;
        if (auto mapped = mapServiceError(message->get_ref<const std::string&>(), context)) {
          return Result::failure(std::move(*mapped));
        }
      }
      return Result::failure(internalError(std::move(*errorObject), response.error));
    }
    return Result::failure(internalError(std::move(parsed), response.error));
  }
  return Result::success(std::move(parsed));
}

// Each check runs only if the request asked for it, and the first that finds something decides.
std::optional<Error> checkReply(const Json& reply, const ReplyChecks& checks) {
  if (checks.assertionErrorMessage) {
    const auto message = reply.find("errorMessage");
    if (message != reply.end() && message->is_string()) {
      ServiceErrorContext context;
      context.verifyAssertionReply = &reply;
      if (auto mapped = mapServiceError(message->get_ref<const std::string&>(), context)) {
        return mapped;
      }
    }
  }
  // A non-empty ID token means the sign-in is complete, so second factors listed beside it are
  // then no error.
  if (checks.secondFactor && !nonEmptyString(reply, "idToken")) {
    const auto mfaInfo = reply.find("mfaInfo");
    if (mfaInfo != reply.end() && mfaInfo->is_array() && !mfaInfo->empty()) {
      Error error = authError(AuthErrorCode::kSecondFactorRequired);
      error.userInfo[kMfaInfoKey] = *mfaInfo;
      if (auto pending = nonEmptyString(reply, "mfaPendingCredential")) {
        error.userInfo[kMfaPendingCredentialKey] = *pending;
      }
      return error;
    }
  }
  if (checks.phoneNumberInUse) {
    const auto phoneNumber = nonEmptyString(reply, "phoneNumber");
    const auto proof = nonEmptyString(reply, "temporaryProof");
    // Both are needed, since a credential for the number cannot be made from either alone.
    // `phoneCredentialOf` reads this object back under the same key names.
    if (phoneNumber && proof) {
      Error error = authError(AuthErrorCode::kCredentialAlreadyInUse);
      error.userInfo[kUpdatedCredentialKey] = {
          {"providerId", "phone"}, {"phoneNumber", *phoneNumber}, {"temporaryProof", *proof}};
      return error;
    }
  }
  return std::nullopt;
}

Backend::Backend(HttpFetcher& fetcher, WorkQueue& queue, SettingsSource settings,
                 Components components, std::chrono::milliseconds timeout)
    : fetcher_(fetcher),
      queue_(queue),
      settings_(std::move(settings)),
      components_(std::move(components)),
      timeout_(timeout) {}

void Backend::send(ServiceRequest request, ReplyChecks checks, Completion<Json> done) {
  // One snapshot serves the whole request: settings changed while the lookups run apply to later
  // requests only.
  FrameSettings settings = settings_();
  if (!components_.heartbeat && !components_.appCheck) {
    transmit(std::move(request), checks, std::move(settings), std::move(done));
    return;
  }
  auto lookups = std::make_shared<Lookups>();
  // The components answer on threads of their own, possibly after the client is gone: the
  // request goes on through the queue's hand-off, which drops it once the queue has stopped.
  lookups->ready = [this, handoff = queue_.handoff(), lookups, request = std::move(request), checks,
                    settings = std::move(settings), done = std::move(done)]() mutable {
    settings.heartbeat = lookups->heartbeat;
    const AppCheckResult& appCheck = lookups->appCheck;
    // A token can come together with an error. It is sent even so, and the error is just logged as
    // a warning.
    if (appCheck.token) {
      settings.appCheckToken = appCheck.token;
      if (appCheck.error) {
        logClient("I-AUT000018",
                  "Error getting App Check token; using placeholder token instead. Error: " +
                      *appCheck.error,
                  platform::logging::Level::kWarning);
      }
    }
    // `this` is used only on the queue, which stops before the backend goes.
    handoff([this, request = std::move(request), checks, settings = std::move(settings),
             done = std::move(done)]() mutable {
      transmit(std::move(request), checks, std::move(settings), std::move(done));
    });
  };
  // Started only after `ready` is set, because a component may answer at once. Each answer is
  // stored before `arrived` is called, so `ready` finds both in place.
  if (components_.heartbeat) {
    components_.heartbeat->headerValue([lookups](std::optional<std::string> value) {
      lookups->heartbeat = std::move(value);
      lookups->arrived();
    });
  } else {
    lookups->arrived();
  }
  if (components_.appCheck) {
    components_.appCheck->token(false, [lookups](AppCheckResult result) {
      lookups->appCheck = std::move(result);
      lookups->arrived();
    });
  } else {
    lookups->arrived();
  }
}

void Backend::transmit(ServiceRequest request, ReplyChecks checks, FrameSettings settings,
                       Completion<Json> done) {
  auto framed = frameRequest(settings, request);
  if (!framed) {
    // Posted rather than called directly, so that a framing failure reaches `done` on the queue,
    // as the fetcher's answers do.
    queue_.post([done = std::move(done), error = std::move(framed).error()]() mutable {
      done(Outcome<Json>::failure(std::move(error)));
    });
    return;
  }
  HttpRequest http;
  http.method = framed->method;
  http.url = std::move(framed->url);
  http.headers = std::move(framed->headers);
  http.body = std::move(framed->body);
  http.timeout = timeout_;
  // Plain HTTP is allowed only when the settings name an emulator.
  http.allowPlainHttp = settings.emulatorHostAndPort.has_value();
  // Worked out here because the request itself is not passed on to the reply handler.
  const bool isVerifyAssertion = request.endpoint == "verifyAssertion";
  // The fetcher answers on the work queue.
  fetcher_.fetch(std::move(http), [checks, isVerifyAssertion,
                                   done = std::move(done)](HttpResponse response) mutable {
    auto sorted = sortReply(response, isVerifyAssertion);
    // The extra checks need a parsed object, so they run only on a success, which they can still
    // turn into a failure.
    if (sorted) {
      if (auto error = checkReply(*sorted, checks)) {
        sorted = Outcome<Json>::failure(std::move(*error));
      }
    }
    done(std::move(sorted));
  });
}

}  // namespace service
