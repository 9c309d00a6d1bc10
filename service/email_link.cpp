/*
 * Extracts query parameters from links and decides whether a link is a sign-in link. libcurl
 * splits the URL, and the raw query is then decoded, cut at "&" and "=", and decoded again piece
 * by piece. The link test and the code lookup share one parameter reader, so both see the same
 * values.
 */
#include "service/email_link.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

namespace service {
namespace {

// Rebuilds each code point from its bytes and checks its range: C3 A9 gives 3 shifted by six bits
// plus 0x29, which is 0xE9.
bool isValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Indexed by sequence length. A smaller value means a longer form than needed: C0 80 yields 0,
    // below 0x80, and is refused. Surrogates and values above 0x10FFFF are refused as well.
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Resolves percent escapes; nothing when an escape is malformed, or the text holds a NUL byte or
// is not UTF-8. The one decoder of sign-in links: the link test and the link guard both use it.
std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be inside the text: "%4" fails the bounds test and "%41" passes it. A plus
    // sign is not an escape and stays as it is.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    const char value = static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    // A decoded link may go to curl as a C string, which a NUL would cut short.
    if (value == '\0') return std::nullopt;
    out += value;
    i += 2;
  }
  // Checked after decoding, since several escapes may together form one character.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// The raw query part of `link` read as a URL, or nothing.
std::optional<std::string> rawQuery(const std::string& link) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // The flag lets links with an app's own scheme through, which curl would otherwise refuse as
  // unsupported.
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, link.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* query = nullptr;
  // With no flags the query comes back still escaped, as the callers expect. The buffer belongs to
  // curl, so it is copied and then freed.
  if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) != CURLUE_OK || query == nullptr) {
    return std::nullopt;
  }
  std::string text(query);
  curl_free(query);
  return text;
}

std::map<std::string, std::string> parametersOfQuery(const std::string& query) {
  std::map<std::string, std::string> parameters;
  // Decoding before the split lets an escaped "&" separate parameters: "a=1%26b=2" gives a and b.
  // To keep one inside a value takes two levels: "a=1%2526b" ends as "1&b". One malformed escape
  // at this stage empties the whole result.
  const auto decoded = unescape(query);
  if (!decoded) return parameters;
  std::size_t start = 0;
  // Equality is allowed because a trailing "&" puts start at the end, where substr still gives an
  // empty piece.
  while (start <= decoded->size()) {
    const auto amp = decoded->find('&', start);
    const std::string piece =
        decoded->substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const auto equals = piece.find('=');
    if (equals != std::string::npos) {
      const auto name = unescape(piece.substr(0, equals));
      const auto value = unescape(piece.substr(equals + 1));
      // A piece that fails its second decoding is skipped alone. For a repeated name the last
      // value wins.
      if (name && value) parameters[*name] = *value;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return parameters;
}

std::map<std::string, std::string> parametersWithNestedLink(const std::string& link) {
  auto parameters = linkQueryParameters(link);
  // A single parameter of any name is enough to stop here. The fallback goes one level deep,
  // because it calls linkQueryParameters and not itself.
  if (!parameters.empty()) return parameters;
  const auto query = rawQuery(link);
  if (!query) return parameters;
  const auto nested = unescape(*query);
  return nested ? linkQueryParameters(*nested) : parameters;
}

}  // namespace

std::map<std::string, std::string> linkQueryParameters(const std::string& link) {
  if (link.empty()) return {};
  const auto query = rawQuery(link);
  if (!query) return {};
  return parametersOfQuery(*query);
}

bool isSignInWithEmailLink(const std::string& link) {
  if (link.empty()) return false;
  const auto parameters = parametersWithNestedLink(link);
  const auto mode = parameters.find("mode");
  // Both conditions must hold, and names and value are compared with case.
  return parameters.contains("oobCode") && mode != parameters.end() && mode->second == "signIn";
}

// Looks for the code alone and does not test "mode"; isSignInWithEmailLink does that.
std::string oobCodeOfLink(const std::string& link) {
  const auto parameters = parametersWithNestedLink(link);
  const auto code = parameters.find("oobCode");
  return code != parameters.end() ? code->second : std::string();
}

}  // namespace service
