// Maps request targets of the page server to files below a served folder, refusing anything that
// would leave it (".." segments, symbolic links pointing outside), and names their content types.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes %XX escapes of a URL path. Nothing when an escape is malformed or decodes to NUL.
std::optional<std::string> percentDecodePath(std::string_view path);

// The regular file that `urlPath` (the decoded path of a request target, beginning with "/")
// names below `root`; a folder stands for its "index.html". Nothing when the path has a ".."
// segment, when the file does not exist, or when it resolves outside `root`.
std::optional<std::filesystem::path> resolveStaticFile(const std::filesystem::path& root,
                                                       std::string_view urlPath);

// The Content-Type for a file, by its extension ("application/octet-stream" when unknown).
std::string_view contentTypeFor(const std::filesystem::path& file);

}  // namespace platform
