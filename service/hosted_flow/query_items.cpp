/*
 * Writes and reads the query strings of the hosted flow. Reading takes two steps: queryOfUrl()
 * cuts the query out of a URL with its escapes intact, and parseQuery() splits it before decoding
 * the pieces. That order lets a value hold a whole nested URL, because its escaped "&" and "=" do
 * not split anything, and each parse removes one layer of escapes.
 */
#include "service/hosted_flow/query_items.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>

namespace service {
namespace {

// "+" as a blank, then percent escapes; nothing when an escape is malformed.
std::optional<std::string> decodeComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      unsigned value = 0;
      const char* digits = text.data() + i + 1;
      // The length is tested first so that both digits can be read. "%41" gives "A"; "%4" at the
      // end is too short, and in "%4g" the conversion stops after one digit, so both are
      // malformed.
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
          std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2) {
        return std::nullopt;
      }
      out += static_cast<char>(value);
      // Skips the two digits; the loop's own step passes the "%".
      i += 2;
    }
  }
  return out;
}

std::string escape(const std::string& text) {
  // curl allocates the escaped text, so it is released with curl_free. curl takes a length of zero
  // to mean strlen, which works for an empty string because data() is null-terminated.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace

std::string encodeQueryItems(const QueryItems& items) {
  std::string query;
  for (const auto& [name, value] : items) {
    if (!query.empty()) query += '&';
    query += escape(name);
    query += '=';
    query += escape(value);
  }
  // The escaping above leaves no "+"; the rule stays so that a "+" can never mean a blank.
  for (std::size_t at = query.find('+'); at != std::string::npos; at = query.find('+', at)) {
    query.replace(at, 1, "%2B");
  }
  return query;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> parameters;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    // The last part needs its own case: npos + 1 wraps to 0, so the query would never shrink and
    // the loop would not end.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    // Only the first "=" separates: "a=1=2" gives "a" the value "1=2". Without one, the whole part
    // is the name.
    const auto equals = part.find('=');
    const auto name = decodeComponent(part.substr(0, equals));
    const auto value = equals == std::string_view::npos ? std::optional<std::string>(std::string())
                                                        : decodeComponent(part.substr(equals + 1));
    // Names are compared after decoding, so in "a=1&%61=2" both are "a" and the value stays "1".
    parameters.try_emplace(name.value_or(""), value.value_or(""));
  }
  return parameters;
}

std::optional<std::string> queryOfUrl(const std::string& url) {
  // Read by hand rather than with curl's parser, which refuses schemes longer than 40 characters
  // (a reversed client ID is often longer).
  if (url.empty() || url.size() > kMaxCallbackUrlLength) return std::nullopt;
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return std::nullopt;
  }
  // This also refuses text whose first colon comes later than a scheme: "link?x=a:b" fails at the
  // "?".
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  for (const char c : url) {
    // Where char is signed, bytes from 0x80 up would be negative and count as controls without the
    // cast; as it is they pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;  // blanks and controls end a URL
  }
  const auto end = url.find('#');
  const auto question = url.find('?');
  // Without a fragment, end is npos, the largest value, so the comparison still holds. A "?" after
  // the "#" belongs to the fragment: "a:b#c?d" has an empty query.
  if (question == std::string::npos || question > end) return std::string();
  // For "a:b?x=1#f" the "?" is at 3 and the "#" at 7, so 7 - 3 - 1 = 3 characters are taken:
  // "x=1".
  return url.substr(question + 1,
                    end == std::string::npos ? std::string::npos : end - question - 1);
}

}  // namespace service
