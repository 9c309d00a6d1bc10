// Texts from outside (a service's error detail, a value the page sent) that end up in an error
// message for the page or in a log line are cut to a length a reader can still use, so that a
// reply of megabytes does not become a message or a log line of megabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Longest error message handed to the page, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 1024;
// Longest log line, in bytes.
inline constexpr std::size_t kMaxLogLineBytes = 4096;

// `text` when it fits in `maxBytes`; else its start, cut before a UTF-8 character, and "…",
// together `maxBytes` at most.
std::string boundedText(std::string_view text, std::size_t maxBytes);

}  // namespace platform
