// Reading sign-in links: the query parameters of a link (escapes resolved before and after the
// split at "&"), and the sign-in link test ("oobCode" present and "mode" "signIn", looking once
// into a link nested in the query when the link's own query yields nothing).
#pragma once

#include <map>
#include <string>

namespace service {

// The parameters of the link's own query part; empty when it is not a URL or has no query.
std::map<std::string, std::string> linkQueryParameters(const std::string& link);

bool isSignInWithEmailLink(const std::string& link);

// The "oobCode" of a sign-in link (its own query first, then a nested link's), or empty.
std::string oobCodeOfLink(const std::string& link);

}  // namespace service
