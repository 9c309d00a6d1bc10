/*
 * Maps a URL path to a file under a served root and picks its content type. A path is checked
 * twice: resolveStaticFile() refuses ".." segments in the text, then canonicalFile() follows
 * symbolic links and requires the result to lie under the root still. resolveStaticFile() does not
 * decode percent escapes, so an encoded path has to pass through percentDecodePath() first.
 */
#include "platform/transport/static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isInside(const fs::path& file, const fs::path& root) {
  // Whole components are compared, so "/srv/public2/a" is not inside "/srv/public". Both paths
  // must be canonical for this to hold.
  auto [rootEnd, fileEnd] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return rootEnd == root.end();
}

std::optional<fs::path> canonicalFile(const fs::path& candidate, const fs::path& root) {
  std::error_code error;
  fs::path resolved = fs::canonical(candidate, error);
  if (error || !isInside(resolved, root)) return std::nullopt;
  if (fs::is_directory(resolved, error)) {
    resolved = fs::canonical(resolved / "index.html", error);
    // Checked again, because index.html may itself be a symbolic link that leads out of the root.
    if (error || !isInside(resolved, root)) return std::nullopt;
  }
  if (!fs::is_regular_file(resolved, error)) return std::nullopt;
  return resolved;
}

}  // namespace

std::optional<std::string> percentDecodePath(std::string_view path) {
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // Both digits must exist: in "/a%4" the sign is at index 2 and the size is 4, so 4 >= 4
      // refuses it.
      if (i + 2 >= path.size()) return std::nullopt;
      int high = hexValue(path[i + 1]);
      int low = hexValue(path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding happens once: "%252F" becomes "%2F".
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Refuses a raw NUL as well as "%00"; system calls would end the file name there.
    if (c == '\0') return std::nullopt;
    decoded += c;
  }
  return decoded;
}

std::optional<fs::path> resolveStaticFile(const fs::path& root, std::string_view urlPath) {
  if (urlPath.empty() || urlPath.front() != '/') return std::nullopt;
  fs::path relative;
  std::size_t start = 1;
  // For "/" the single segment is empty, so the root itself is looked up and its index.html
  // answers. "/a//./b" becomes "a/b".
  while (start <= urlPath.size()) {
    std::size_t end = urlPath.find('/', start);
    if (end == std::string_view::npos) end = urlPath.size();
    std::string_view segment = urlPath.substr(start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= fs::path(std::string(segment));
    start = end + 1;
  }
  std::error_code error;
  // The root is resolved too, or a root reached through a symbolic link would not match the
  // resolved files.
  const fs::path canonicalRoot = fs::canonical(root, error);
  if (error) return std::nullopt;
  return canonicalFile(canonicalRoot / relative, canonicalRoot);
}

std::string_view contentTypeFor(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".ts", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  }};
  // Only the last suffix counts: "app.js.map" gives ".map". Lower-casing lets "LOGO.PNG" match
  // ".png".
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : kTypes) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace platform
