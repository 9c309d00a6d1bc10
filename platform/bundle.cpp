/*
 * Turns a bundle folder into a Bundle and answers lookups on it. atPath() finds Info.plist,
 * readPropertyList() checks size and limits before libplist parses the bytes on a thread with a
 * large stack, and toJson() converts the resulting tree. The constructor then derives the
 * localizations from that JSON and the folder. When the list can't be used, the info dictionary is
 * empty and lookups in it find nothing. The main bundle is one shared pointer for the process,
 * read and replaced under a mutex.
 */
#include "platform/bundle.h"

#include <plist/plist.h>

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/locale.h"
#include "platform/log/log.h"
#include "platform/property_list_limits.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Property lists are small (a few KiB); a larger file is not one we should hold in memory.
constexpr std::uintmax_t kMaxPropertyListBytes = std::uintmax_t{1} << 20;
// libplist reads and frees nested values recursively, with about 50 bytes of stack per
// level of XML (more under the sanitizers): a 1 MiB file can nest 70,000 levels. It works on a
// thread of its own with room for that; the memory is only reserved, not used.
constexpr std::size_t kPropertyListStackBytes = std::size_t{256} << 20;
// Deeper nesting and more values than any real property list; bounds the conversion's recursion
// and what a binary file's shared objects expand into.
constexpr int kMaxPropertyListDepth = 256;
constexpr std::size_t kMaxPropertyListValues = 100000;
// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kPropertyListEpoch = 978307200.0;

// Frees a whole tree from its root. Nodes reached through the array and dictionary getters belong
// to that tree and must not get a PlistPtr of their own.
struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// For text that libplist allocates and leaves to the caller to free.
struct MallocDeleter {
  void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, MallocDeleter>;

// JSON strings must be valid UTF-8 to be written out later; a file may hold anything.
Json utf8String(std::string text) {
  Json value(std::move(text));
  // dump() serves as the validity test, since it throws on bad UTF-8. The second dump puts U+FFFD
  // in place of the bad bytes, and parsing it gives a string that can be written out.
  try {
    (void)value.dump();
    return value;
  } catch (const Json::exception&) {
    return Json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// libplist aborts the process when asked for a key holding a NUL byte, and has no other way to
// read a key; the key's XML form shows such a byte. No real property list holds one (XML cannot).
bool keyHoldsNul(plist_t key) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(key, &xml, &length);
  // A failed conversion leaves xml null. That counts as holding a NUL, so a key that can't be
  // checked is refused.
  const bool nul = xml == nullptr || std::memchr(xml, '\0', length) != nullptr;
  plist_to_xml_free(xml);
  return nul;
}

// Converts a node and what lies below it. A refusal at any level travels up and voids the whole
// result, so no partly filled tree is returned. The root has depth 0, which makes 257 the first
// depth refused.
std::optional<Json> toJson(plist_t node, int depth) {
  if (depth > kMaxPropertyListDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return Json(value != 0);
    }
    case PLIST_UINT: {
      // The library keeps every integer in 64 bits; values past INT64_MAX are negative numbers
      // stored in two's complement.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // For example, 18446744073709551615 becomes -1, while 5 stays as it is.
      if (value > static_cast<std::uint64_t>(INT64_MAX))
        return Json(static_cast<std::int64_t>(value));
      return Json(value);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return Json(value);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (!text) return Json("");
      if (std::memchr(text, '\0', length) != nullptr) return std::nullopt;  // as for keys
      return utf8String(std::string(text, length));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      Json::binary_t data;
      if (bytes) data.assign(bytes, bytes + length);
      return Json::binary(std::move(data));
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      // The library counts from 2001, so 0 seconds and 500000 microseconds give 978307200.5.
      return Json(kPropertyListEpoch + seconds + microseconds / 1e6);
    }
    case PLIST_UID: {
      std::uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return Json(value);
    }
    case PLIST_ARRAY: {
      Json array = Json::array();
      const std::uint32_t size = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < size; ++i) {
        auto item = toJson(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return array;
    }
    case PLIST_DICT: {
      Json object = Json::object();
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      if (!iter) return object;
      // Also serves as the failure mark: a refusal resets it and leaves the loop by break, not by
      // return, so that the iterator is still freed below.
      std::optional<Json> result = object;
      while (true) {
        plist_t value = nullptr;
        // The key is not requested here, because the library would read its text before
        // keyHoldsNul() has checked it. A null value marks the end of the dictionary.
        plist_dict_next_item(node, iter, nullptr, &value);
        if (!value) break;
        const plist_t keyNode = plist_dict_item_get_key(value);
        if (!keyNode || keyHoldsNul(keyNode)) {
          result.reset();
          break;
        }
        char* rawKey = nullptr;
        plist_get_key_val(keyNode, &rawKey);
        // Takes ownership of the library's copy. If two keys come out equal, the later value
        // replaces the earlier one.
        MallocText key(rawKey);
        auto item = toJson(value, depth + 1);
        if (!item) {
          result.reset();
          break;
        }
        (*result)[utf8String(key ? key.get() : "").get<std::string>()] = std::move(*item);
      }
      std::free(iter);
      return result;
    }
    default:
      return std::nullopt;
  }
}

// Runs `work` to its end on a thread with a stack of `bytes`.
void runWithStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  // Without captures the lambda converts to the plain function pointer that pthread_create takes;
  // `work` travels through the argument.
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const bool started =
      pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (started) {
    // Waiting here keeps `work` and the locals it captured by reference alive while the thread
    // uses them.
    pthread_join(thread, nullptr);
  } else {
    work();  // no room for the thread: the bytes are still parsed, on this stack
  }
}

// Brings tags into one form for comparison: "pt_BR" becomes "pt-br".
std::string lowercase(std::string text) {
  // The character is taken as unsigned because std::tolower is undefined for negative values other
  // than EOF, which non-ASCII bytes can be as plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// "zh-Hant-TW" gives "zh"; a tag without a separator is kept whole.
std::string primaryLanguage(const std::string& tag) {
  return lowercase(tag.substr(0, tag.find_first_of("-_")));
}

std::mutex& mainBundleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const Bundle>& mainBundleSlot() {
  // The slot starts with an empty bundle and setMain() never stores null, so callers of main() can
  // use the pointer without a check.
  static std::shared_ptr<const Bundle> bundle = std::make_shared<const Bundle>();
  return bundle;
}

}  // namespace

std::optional<Json> readPropertyList(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // A file of exactly 1048576 bytes passes, one byte more does not.
  if (error || size == 0 || size > kMaxPropertyListBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The file can have shrunk since its size was taken.
  if (bytes.empty()) return std::nullopt;
  // This has to come before parsing: the depth check in toJson() runs only once libplist has built
  // the tree.
  if (!fitsPropertyListLimits(bytes, {kMaxPropertyListDepth, kMaxPropertyListValues})) {
    return std::nullopt;
  }
  std::optional<Json> value;
  // Parsing, converting and freeing all happen inside the lambda, since each of them recurses and
  // needs the large stack. Bytes that libplist can't parse leave the root null and `value` empty.
  runWithStack(kPropertyListStackBytes, [&] {
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (root) value = toJson(root.get(), 0);
  });
  return value;
}

// Members are initialized in the order of their declaration, so folder_ and info_ are filled when
// findLocalizations() reads them. localizations_ must stay declared after both.
Bundle::Bundle(std::filesystem::path folder, Json info)
    : folder_(std::move(folder)),
      info_(std::move(info)),
      localizations_(findLocalizations(folder_, info_)) {}

// Each failure still keeps the folder, so resources and "*.lproj" folders are found even without a
// usable Info.plist.
Bundle Bundle::atPath(const std::filesystem::path& folder) {
  const auto infoPath = folder / "Info.plist";
  std::error_code error;
  if (!fs::is_regular_file(infoPath, error)) {
    logging::warning("[bundle] No Info.plist in '" + folder.string() +
                     "': the bundle has no identifier and no URL schemes.");
    return Bundle(folder, Json::object());
  }
  auto info = readPropertyList(infoPath);
  if (!info) {
    logging::warning("[bundle] '" + infoPath.string() +
                     "' is not a readable property list: the bundle has no identifier and no "
                     "URL schemes.");
    return Bundle(folder, Json::object());
  }
  if (!info->is_object()) {
    logging::warning("[bundle] '" + infoPath.string() +
                     "' does not hold a dictionary: the bundle has no identifier and no URL "
                     "schemes.");
    return Bundle(folder, Json::object());
  }
  return Bundle(folder, std::move(*info));
}

std::shared_ptr<const Bundle> Bundle::main() {
  std::lock_guard lock(mainBundleMutex());
  // The pointer is copied under the lock, so a caller's bundle stays alive after setMain()
  // replaces it.
  return mainBundleSlot();
}

void Bundle::setMain(std::shared_ptr<const Bundle> bundle) {
  std::lock_guard lock(mainBundleMutex());
  mainBundleSlot() = bundle ? std::move(bundle) : std::make_shared<const Bundle>();
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
  auto it = info_.find(key);
  if (it == info_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  return infoString("CFBundleIdentifier");
}

std::vector<std::string> Bundle::urlSchemes() const {
  std::vector<std::string> schemes;
  auto types = info_.find("CFBundleURLTypes");
  if (types == info_.end() || !types->is_array()) return schemes;
  // Malformed entries are skipped one at a time, and the schemes of the others still come through.
  // Repeated schemes are kept.
  for (const auto& type : *types) {
    if (!type.is_object()) continue;
    auto list = type.find("CFBundleURLSchemes");
    if (list == type.end() || !list->is_array()) continue;
    for (const auto& scheme : *list) {
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
    }
  }
  return schemes;
}

std::vector<std::string> Bundle::findLocalizations(const std::filesystem::path& folder,
                                                   const Json& info) {
  std::vector<std::string> found;
  // Names are compared exactly, so "pt-BR" and "pt_BR" both stay. "Base" is left out because it
  // names shared resources, not a language.
  auto add = [&](const std::string& name) {
    if (!name.empty() && name != "Base" &&
        std::find(found.begin(), found.end(), name) == found.end()) {
      found.push_back(name);
    }
  };
  auto listed = info.find("CFBundleLocalizations");
  if (listed != info.end() && listed->is_array()) {
    for (const auto& name : *listed) {
      if (name.is_string()) add(name.get<std::string>());
    }
  }
  std::error_code error;
  if (!folder.empty() && fs::is_directory(folder, error)) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".lproj" && entry.is_directory(error)) {
        folders.push_back(entry.path().stem().string());
      }
    }
    // Directory order is unspecified. Sorting keeps the result stable, which matters because
    // preferredLocalizations() takes the first match.
    std::sort(folders.begin(), folders.end());
    for (const auto& name : folders) add(name);
  }
  return found;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  return preferredLocalizations(preferredLanguages());
}

std::vector<std::string> Bundle::preferredLocalizations(
    const std::vector<std::string>& languages) const {
  const auto& available = localizations_;
  // Each language gets an exact pass and then a primary-language pass before the next one is
  // tried. With "en" and "fr-FR" in the bundle and "fr-CA", "en" preferred, the answer is "fr-FR",
  // although "en" would match exactly.
  for (const auto& language : languages) {
    for (const auto& localization : available) {
      if (lowercase(localization) == lowercase(language)) return {localization};
    }
    for (const auto& localization : available) {
      if (primaryLanguage(localization) == primaryLanguage(language)) return {localization};
    }
  }
  // The region is returned as written, whether or not localizations_ holds it.
  if (auto region = infoString("CFBundleDevelopmentRegion"); region && !region->empty()) {
    return {*region};
  }
  return {};
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
  // Without a folder the path would be relative to the working directory, so an empty bundle finds
  // nothing.
  if (folder_.empty() || name.empty()) return std::nullopt;
  auto path = folder_ / (type.empty() ? name : name + "." + type);
  std::error_code error;
  // With the error code, a path that can't be examined counts as absent and nothing is thrown.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return path;
}

}  // namespace platform
