// Query strings of the hosted pages: building a handler URL's query from named items, and reading
// the query of a callback URL (and of the URLs nested in it).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// The longest URL the hosted flow reads; a longer one is not a callback of ours.
inline constexpr std::size_t kMaxCallbackUrlLength = 64 * 1024;

// "name=value" pairs joined by "&", names and values percent-encoded so that only unreserved
// characters stay as they are (a "+" is always sent as "%2B", never left to mean a blank).
std::string encodeQueryItems(const QueryItems& items);

// Splits at "&" (empty parts skipped), each part at its first "=" (none: an empty value); in names
// and values "+" becomes a blank, then percent escapes are resolved (a malformed one makes that
// name or value empty). When a name occurs more than once, its first occurrence wins.
std::map<std::string, std::string> parseQuery(std::string_view query);

// The query part of `url` as written (escapes kept), when `url` reads as a URL (a scheme, then no
// blanks or control characters); an empty text for a URL without a query.
std::optional<std::string> queryOfUrl(const std::string& url);

}  // namespace service
