/*
 * A JSON value is turned into a libplist tree by recursion, rendered as XML or binary, and copied
 * into a string that can be written to a file. Dictionaries and arrays take ownership of the items
 * added to them, so freeing the root releases the whole tree.
 */
#include "tests/support/property_list_writer.h"

#include <plist/plist.h>

#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

plist_t toPlist(const platform::Json& value) {
  switch (value.type()) {
    case platform::Json::value_t::object: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : value.items())
        plist_dict_set_item(dict, key.c_str(), toPlist(item));
      return dict;
    }
    case platform::Json::value_t::array: {
      plist_t array = plist_new_array();
      for (const auto& item : value) plist_array_append_item(array, toPlist(item));
      return array;
    }
    case platform::Json::value_t::string:
      return plist_new_string(value.get_ref<const std::string&>().c_str());
    case platform::Json::value_t::boolean:
      return plist_new_bool(value.get<bool>() ? 1 : 0);
    case platform::Json::value_t::number_integer:
    case platform::Json::value_t::number_unsigned:
      return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case platform::Json::value_t::number_float:
      return plist_new_real(value.get<double>());
    case platform::Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      // The length goes along with the pointer, so zero bytes inside the data are kept.
      return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    default:
      // Null ends up here, and one null anywhere inside the value makes the whole conversion
      // throw.
      throw std::invalid_argument("no property-list form for " + value.dump());
  }
}

}  // namespace

std::string propertyListBytes(const platform::Json& value, PlistFormat format) {
  plist_t root = toPlist(value);
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PlistFormat::kXml) {
    plist_to_xml(root, &bytes, &length);
  } else {
    plist_to_bin(root, &bytes, &length);
  }
  plist_free(root);
  // The explicit length matters because binary lists can contain zero bytes; the copy must be made
  // before the library's buffer is freed below.
  std::string result(bytes, length);
  // Each renderer's buffer goes back through its own matching free function.
  if (format == PlistFormat::kXml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
  return result;
}

std::filesystem::path writePropertyList(const std::filesystem::path& path,
                                        const platform::Json& value, PlistFormat format) {
  // Opening an ofstream creates the file but not the folders above it.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const auto bytes = propertyListBytes(value, format);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: a stream that failed to open stays failed through the write.
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace testing_support
