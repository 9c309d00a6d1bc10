// Writes JSON values as XML or binary property lists, for test fixtures: objects become
// dictionaries, arrays arrays, strings, booleans and numbers their plist kinds, JSON binary data.
#pragma once

#include <filesystem>
#include <string>

#include "platform/json.h"

namespace testing_support {

enum class PlistFormat { kXml, kBinary };

std::string propertyListBytes(const platform::Json& value, PlistFormat format);
std::filesystem::path writePropertyList(const std::filesystem::path& path,
                                        const platform::Json& value, PlistFormat format);

}  // namespace testing_support
