// The URL a hosted page opens into the app when it is done: "<scheme>://firebaseauth/link" with
// the page's own callback URL, percent-encoded, in "deep_link_id". Matching tells the running
// flow's callback from any other URL; parsing yields the provider-response link or the error the
// page reported.
#pragma once

#include <string>

#include "service/types.h"

namespace service {

// Whether `url` is "<callbackScheme>://firebaseauth/link" (query and fragment aside) whose
// "deep_link_id" is a URL with "authType" equal to `authType` and "eventId" equal to `eventId`.
bool isHostedPageCallback(const std::string& url, const std::string& callbackScheme,
                          const std::string& authType, const std::string& eventId);

// The "link" of the callback (inside "deep_link_id"), or the error it carries: the hosted page's
// "firebaseError" mapped to a client error, the internal error (17999) for an error that is not
// JSON, else 17063.
Outcome<std::string> parseHostedPageCallback(const std::string& url);

}  // namespace service
