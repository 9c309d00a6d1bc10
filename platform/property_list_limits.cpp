/*
 * Decides whether a binary property list is small enough to expand, without building any of its
 * values. The trailer is read first, then the table of offsets, and both are checked before an
 * object is looked at. A depth-first walk from the root then decodes the references of each object
 * it reaches and works out sizes from the leaves up. Objects the root does not reach are not
 * decoded. Malformed references, a cycle or an exceeded limit end the walk with false.
 */
#include "platform/property_list_limits.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerBytes = 32;

// The object table of a binary property list: where each object starts and how wide references
// are. Reads stay inside the bytes.
class ObjectTable {
 public:
  // Reads the last 32 bytes for the widths, object count, root index and table position, then
  // loads the offsets. Returns nothing unless each offset lies between the magic and the table,
  // which lets children() read an object's first byte without a bounds check.
  static std::optional<ObjectTable> read(std::string_view bytes) {
    if (bytes.size() < kBinaryMagic.size() + kTrailerBytes) return std::nullopt;
    ObjectTable table(bytes);
    const std::size_t trailer = bytes.size() - kTrailerBytes;
    const auto offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    table.referenceSize_ = static_cast<unsigned char>(bytes[trailer + 7]);
    const auto count = table.number(trailer + 8, 8);
    const auto root = table.number(trailer + 16, 8);
    const auto tableStart = table.number(trailer + 24, 8);
    // Dividing the room by the entry width avoids a product that could overflow: 10 objects with
    // 2-byte offsets need at least 20 bytes between the table start and the trailer. The checks on
    // the count also bound the reserve below.
    if (offsetSize < 1 || offsetSize > 8 || table.referenceSize_ < 1 || table.referenceSize_ > 8 ||
        !count || !root || !tableStart || *count == 0 || *root >= *count ||
        *count > bytes.size() || *tableStart > trailer ||
        (trailer - *tableStart) / offsetSize < *count) {
      return std::nullopt;
    }
    table.root_ = static_cast<std::size_t>(*root);
    table.offsets_.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto offset = table.number(static_cast<std::size_t>(*tableStart + i * offsetSize),
                                       offsetSize);
      if (!offset || *offset < kBinaryMagic.size() || *offset >= *tableStart) return std::nullopt;
      table.offsets_.push_back(static_cast<std::size_t>(*offset));
    }
    return table;
  }

  std::size_t size() const { return offsets_.size(); }
  std::size_t root() const { return root_; }

  // The objects that object `index` refers to (keys first for a dictionary); nothing when the
  // object runs past the table.
  std::optional<std::vector<std::size_t>> children(std::size_t index) const {
    std::size_t at = offsets_[index];
    const auto marker = static_cast<unsigned char>(bytes_[at++]);
    const unsigned kind = marker >> 4;
    const bool isArray = kind == 0xA || kind == 0xC;  // arrays and sets
    if (!isArray && kind != 0xD) return std::vector<std::size_t>{};
    std::uint64_t count = marker & 0x0F;
    // For example 0xAF 0x10 0x14 is an array of 20: 0x10 announces a one-byte integer and 0x14 is
    // its value. The low bits of the integer marker are a power of two, so 0 to 3 mean 1, 2, 4 or
    // 8 bytes.
    if (count == 0x0F) {  // the count follows as an integer object
      if (at >= bytes_.size()) return std::nullopt;
      const auto intMarker = static_cast<unsigned char>(bytes_[at++]);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return std::nullopt;
      const auto value = number(at, std::size_t{1} << (intMarker & 0x0F));
      if (!value) return std::nullopt;
      at += std::size_t{1} << (intMarker & 0x0F);
      count = *value;
    }
    const std::uint64_t references = isArray ? count : count * 2;
    // Compared with the bytes left before reserving, so that a short file claiming a huge count
    // does not cause a huge allocation.
    if (references > (bytes_.size() - at) / referenceSize_) return std::nullopt;
    std::vector<std::size_t> found;
    found.reserve(static_cast<std::size_t>(references));
    for (std::uint64_t i = 0; i < references; ++i, at += referenceSize_) {
      const auto child = number(at, referenceSize_);
      if (!child || *child >= offsets_.size()) return std::nullopt;
      found.push_back(static_cast<std::size_t>(*child));
    }
    return found;
  }

 private:
  explicit ObjectTable(std::string_view bytes) : bytes_(bytes) {}

  // The big-endian unsigned number of `width` bytes at `at`.
  std::optional<std::uint64_t> number(std::size_t at, std::size_t width) const {
    if (at > bytes_.size() || width > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
    }
    return value;
  }

  std::string_view bytes_;
  std::size_t referenceSize_ = 0;
  std::size_t root_ = 0;
  std::vector<std::size_t> offsets_;
};

}  // namespace

bool fitsPropertyListLimits(std::string_view bytes, const PropertyListLimits& limits) {
  if (!bytes.starts_with(kBinaryMagic)) return true;
  const auto table = ObjectTable::read(bytes);
  if (!table) return false;

  // Depth-first over the object graph with an explicit stack; each object is measured once: the
  // levels below it and the values of its expanded tree (capped, so sums cannot overflow).
  enum class State : std::uint8_t { kNew, kOpen, kDone };
  // kOpen marks objects on the current path and kDone those already measured; depth and values
  // hold meaningful numbers only for kDone.
  std::vector<State> state(table->size(), State::kNew);
  std::vector<int> depth(table->size(), 0);
  std::vector<std::size_t> values(table->size(), 0);
  struct Frame {
    std::size_t object;
    std::vector<std::size_t> children;
    std::size_t next = 0;
  };
  // One above the limit is enough to tell that a total is too large, whatever the exact sum would
  // have been.
  const std::size_t cap = limits.maxValues + 1;
  std::vector<Frame> stack;
  const auto open = [&](std::size_t object) {
    auto children = table->children(object);
    if (!children) return false;
    state[object] = State::kOpen;
    stack.push_back({object, std::move(*children)});
    return true;
  };
  if (!open(table->root())) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.children.size()) {
      const std::size_t child = frame.children[frame.next++];
      // A child still open is its own ancestor, and its expansion would have no end. A child that
      // is done is merely shared, and its stored size is used again below.
      if (state[child] == State::kOpen) return false;  // a cycle
      if (state[child] == State::kNew) {
        // The stack size equals the level the child would be on: with the root alone it is 1. At
        // the default limit a child on level 256 is opened and one on level 257 is refused.
        if (static_cast<int>(stack.size()) > limits.maxDepth) return false;
        if (!open(child)) return false;
      }
      // Opening a child may have moved the stack's storage and left `frame` dangling, so the next
      // round fetches the top again.
      continue;
    }
    // The children are done by now. A leaf counts 1, an array naming it twice 1 + 1 + 1 = 3, the
    // next such array 7, then 15; sixteen such arrays above a leaf give 131071, over the default
    // limit.
    std::size_t total = 1;
    int below = 0;
    for (const std::size_t child : frame.children) {
      total = std::min(cap, total + values[child]);
      below = std::max(below, depth[child] + 1);
    }
    // Depth is tested again because a shared child may have been measured on a shorter path and
    // then be reached from a deeper one, where it is not opened again.
    if (total > limits.maxValues || below > limits.maxDepth) return false;
    values[frame.object] = total;
    depth[frame.object] = below;
    state[frame.object] = State::kDone;
    stack.pop_back();
  }
  return true;
}

}  // namespace platform
