#include "platform/bounded_text.h"

namespace platform {

std::string boundedText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  if (maxBytes < kEllipsis.size()) return {};
  std::size_t cut = maxBytes - kEllipsis.size();
  // Never end inside a character: step back over continuation bytes (10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += kEllipsis;
  return out;
}

}  // namespace platform
