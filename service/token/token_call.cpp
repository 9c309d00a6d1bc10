/*
 * Shapes both ends of the token call. The request side puts the refresh token, when there is one,
 * into a body addressed to the secure token host. The reply side needs a non-empty access token
 * and otherwise fails with an error carrying the reply; the remaining fields may be absent.
 */
#include "service/token/token_call.h"

#include "service/json_fields.h"
#include "service/token/token_errors.h"

namespace service {

platform::JSObject tokenRequestBody(const std::optional<std::string>& refreshToken) {
  platform::JSObject body = platform::JSObject::object();
  body["grantType"] = "refresh_token";
  if (refreshToken) body["refreshToken"] = *refreshToken;
  return body;
}

ServiceRequest secureTokenRequest(const std::optional<std::string>& refreshToken) {
  ServiceRequest request;
  request.base = Base::kSecureToken;
  request.body = tokenRequestBody(refreshToken);
  return request;
}

Outcome<TokenReply> decodeTokenReply(const Json& reply) {
  if (!reply.is_object()) return Outcome<TokenReply>::failure(unusableTokenReplyError(reply));
  auto accessToken = stringField(reply, "access_token");
  if (!accessToken || accessToken->empty()) {
    return Outcome<TokenReply>::failure(unusableTokenReplyError(reply));
  }
  TokenReply decoded;
  decoded.accessToken = std::move(*accessToken);
  decoded.expiresIn = stringField(reply, "expires_in");
  // Runs when the text read above found nothing: a lifetime sent as 3600 becomes the text "3600",
  // so later parsing handles one form.
  if (const auto expiresIn = reply.find("expires_in");
      !decoded.expiresIn && expiresIn != reply.end() && expiresIn->is_number()) {
    decoded.expiresIn = expiresIn->dump();  // the lifetime sent as a JSON number
  }
  decoded.idToken = stringField(reply, "id_token");
  decoded.refreshToken = stringField(reply, "refresh_token");
  return Outcome<TokenReply>::success(std::move(decoded));
}

}  // namespace service
