/*
 * Reads the top-level members of a page frame into a PageEnvelope, either by scanning the text in
 * place or by following the JSON parser's events. Both readers share one table of text members and
 * clear a member before storing its new value, which is how a repeated key ends with its last
 * value. Only `options` is kept as a tree; other nested values are checked for syntax and dropped.
 * The bracket walk serves both the depth limit and the scanner's search for the end of an object.
 */
#include "platform/transport/page_envelope.h"

#include <cstdint>

namespace platform {

namespace {

// Walks `text`, counting the depth of brackets outside strings, until `stop(depth)` holds after
// a bracket: the length up to and with that bracket, or npos.
template <typename Stop>
std::size_t scanBrackets(std::string_view text, Stop stop) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (inString) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // In `{"a":"}"}` the brace inside the string is not counted, so a stop at depth 0 gives the
      // length 9.
      if (stop(++depth)) return at + 1;
    } else if (c == ']' || c == '}') {
      // The two kinds of bracket are not told apart: `{]` also comes back to depth 0, so callers
      // leave the pairing to a later check.
      if (stop(--depth)) return at + 1;
    }
  }
  return std::string_view::npos;
}

// The member of the envelope that holds the text of the top-level member `key`, if any.
std::optional<std::string>* textMember(std::string_view key, PageEnvelope& envelope) {
  if (key == "type") return &envelope.type;
  if (key == "token") return &envelope.token;
  if (key == "pluginId") return &envelope.pluginId;
  if (key == "methodName") return &envelope.methodName;
  if (key == "eventName") return &envelope.eventName;
  if (key == "listenerId") return &envelope.listenerId;
  // `callbackId` and `options` end up here too, since they are not kept as text; both readers
  // handle them by name.
  return nullptr;
}

// The envelope from the JSON parser's events: the top-level strings are moved out of the parser,
// only the options become a JSON tree, and members no message has are skipped.
class EnvelopeReader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<JSObject>;
  explicit EnvelopeReader(PageEnvelope& envelope) : envelope_(envelope) {}

  // The flag is needed because booleans and fractions also pass a null `number`, yet only a real
  // null makes the options count as absent.
  bool null() { return scalar([](Dom& dom) { return dom.null(); }, nullptr, /*isNull=*/true); }
  bool boolean(bool value) {
    return scalar([value](Dom& dom) { return dom.boolean(value); }, nullptr);
  }
  bool number_integer(JSObject::number_integer_t value) {
    return scalar([value](Dom& dom) { return dom.number_integer(value); }, value);
  }
  bool number_unsigned(JSObject::number_unsigned_t value) {
    return scalar([value](Dom& dom) { return dom.number_unsigned(value); }, value);
  }
  bool number_float(JSObject::number_float_t value, const std::string& text) {
    return scalar([&](Dom& dom) { return dom.number_float(value, text); }, nullptr);
  }
  bool string(std::string& value) {
    // While the options tree is open, every value inside it belongs to the tree.
    if (dom_) return dom_->string(value);
    // Depth 1 is directly inside the outermost object or array; deeper strings belong to a member
    // that is not kept.
    if (depth_ != 1) return true;
    replaced();
    if (key_ == "callbackId") {
      envelope_.callbackId = CallbackId::ofString(std::move(value));
    } else if (auto* member = stringMember()) {
      *member = std::move(value);
    }
    return true;
  }
  bool binary(JSObject::binary_t&) { return true; }
  bool start_object(std::size_t size) {
    ++depth_;
    if (depth_ == 1) {
      envelope_.isObject = true;
      return true;
    }
    // Depth 2 means the object is itself the member's value. An "options" key further down does
    // not match, because key() records names at depth 1 only.
    if (depth_ == 2 && key_ == "options") {
      envelope_.optionsKind = PageEnvelope::Options::kObject;
      envelope_.options = JSObject();
      // The tree builder writes straight into the envelope, which therefore has to outlive it;
      // with exceptions off it reports errors through its return value.
      dom_.emplace(envelope_.options, /*allow_exceptions=*/false);
      optionsDepth_ = depth_;
    }
    if (dom_) return dom_->start_object(size);
    nested();
    return true;
  }
  bool end_object() {
    bool kept = true;
    if (dom_) {
      // The closing brace of the options must reach the tree before the builder is dropped.
      kept = dom_->end_object();
      // In `{"options":{"a":{}}}` the options open at depth 2 and `a` at 3, so the first closing
      // brace leaves the builder open and the second ends it.
      if (depth_ == optionsDepth_) {
        dom_.reset();
        // Turns an empty object into null, the same form the plain scan gives.
        if (envelope_.options.empty()) envelope_.options = JSObject();
      }
    }
    --depth_;
    return kept;
  }
  bool start_array(std::size_t size) {
    ++depth_;
    if (depth_ == 1) return true;  // a top-level array: not an object
    if (dom_) return dom_->start_array(size);
    nested();
    return true;
  }
  bool end_array() {
    // No reset here: the builder is opened for an object only, so an array that ends while it is
    // open lies inside the options.
    bool kept = dom_ ? dom_->end_array() : true;
    --depth_;
    return kept;
  }
  bool key(std::string& name) {
    if (dom_) return dom_->key(name);
    // Nested names are ignored, so `key_` still names the top-level member while its value is
    // walked.
    if (depth_ == 1) key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  std::optional<std::string>* stringMember() { return textMember(key_, envelope_); }
  // A value of another type than a string in place of a top-level member: the last one counts.
  void replaced() {
    if (key_ == "callbackId") envelope_.callbackId = CallbackId();
    if (auto* member = stringMember()) member->reset();
    // Holds for any value at first; scalar() changes it to absent for null, and start_object()
    // bypasses this for an object.
    if (key_ == "options") envelope_.optionsKind = PageEnvelope::Options::kOther;
  }
  void nested() {
    // `depth_` already includes the container just opened, so 2 is a direct member; anything
    // deeper lies in one already cleared.
    if (depth_ == 2) replaced();
  }
  template <typename ToDom>
  bool scalar(ToDom toDom, JSObject number, bool isNull = false) {
    // The order matters: inside the options the value goes to the tree, and only a direct member
    // may change the envelope.
    if (dom_) return toDom(*dom_);
    if (depth_ != 1) return true;
    replaced();
    if (key_ == "callbackId") envelope_.callbackId = CallbackId::of(number);
    if (key_ == "options" && isNull) envelope_.optionsKind = PageEnvelope::Options::kAbsent;
    return true;
  }

  PageEnvelope& envelope_;
  std::optional<Dom> dom_;
  int depth_ = 0;
  int optionsDepth_ = 0;
  std::string key_;
};

// The plain form, scanned in place. Whatever it does not know (escapes, text beyond printable
// ASCII, fractions, arrays, anything malformed) makes it give up, and the parser reads the frame.
class PlainScanner {
 public:
  explicit PlainScanner(std::string_view text) : text_(text) {}

  // Expects a key after each comma, so `{"a":1,}` fails at the brace, and accepts nothing but
  // white space after the closing one.
  bool read(PageEnvelope& envelope) {
    skipSpace();
    if (!take('{')) return false;
    envelope.isObject = true;
    skipSpace();
    if (take('}')) return atEnd();
    while (true) {
      std::string_view key;
      if (!plainString(key)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!member(key, envelope)) return false;
      skipSpace();
      if (take('}')) return atEnd();
      if (!take(',')) return false;
      skipSpace();
    }
  }

 private:
  // As the parser's reader: a value of another kind than the member takes clears it; the last
  // occurrence of a member counts.
  bool member(std::string_view key, PageEnvelope& envelope) {
    auto* text = textMember(key, envelope);
    const bool isCallbackId = key == "callbackId";
    const bool isOptions = key == "options";
    // Cleared before the value is looked at, so `{"type":"a","type":1}` ends without a type.
    if (isCallbackId) envelope.callbackId = CallbackId();
    if (text) text->reset();
    if (isOptions) envelope.optionsKind = PageEnvelope::Options::kOther;

    const char next = peek();
    if (next == '"') {
      std::string_view value;
      if (!plainString(value)) return false;
      if (isCallbackId) envelope.callbackId = CallbackId::ofString(std::string(value));
      if (text) text->emplace(value);
      return true;
    }
    if (next == '{') {
      std::string_view object;
      if (!objectText(object)) return false;
      // The object is not kept, but its syntax still decides whether the frame is accepted.
      if (!isOptions) return JSObject::accept(object);
      envelope.options = isEmptyObject(object)
                             ? JSObject()
                             : JSObject::parse(object, nullptr, /*allow_exceptions=*/false);
      // With exceptions off, malformed text yields a discarded value instead of a throw.
      if (envelope.options.is_discarded()) return false;
      envelope.optionsKind = PageEnvelope::Options::kObject;
      return true;
    }
    if (next == '-' || (next >= '0' && next <= '9')) {
      CallbackId number;
      if (!integer(number)) return false;
      if (isCallbackId) envelope.callbackId = std::move(number);
      return true;
    }
    if (literal("null")) {
      if (isOptions) envelope.optionsKind = PageEnvelope::Options::kAbsent;
      return true;
    }
    // An array or the end of the text also arrives here and fails, as neither literal matches.
    return literal("true") || literal("false");
  }

  bool plainString(std::string_view& value) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        value = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      // Bytes from 0x80 up are refused whether `char` is signed (they are negative, below 0x20) or
      // unsigned (above 0x7e).
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++at_;
    }
    return false;
  }

  // An integer as the parser reads it: unsigned unless negative; at most 18 digits, so it fits.
  bool integer(CallbackId& number) {
    const bool negative = take('-');
    const std::size_t start = at_;
    std::uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - start;
    // Refuses a lone "-" and leading zeros such as "007", though "0" passes. A longer run of
    // digits may have wrapped `value`, which is harmless as the result is dropped here.
    if (digits == 0 || digits > 18 || (digits > 1 && text_[start] == '0')) return false;
    const char next = peek();
    if (next == '.' || next == 'e' || next == 'E') return false;
    if (negative) {
      number = CallbackId::ofInteger(-static_cast<std::int64_t>(value));
    } else {
      number = CallbackId::ofInteger(value);
    }
    return true;
  }

  // The text of an object, brackets and strings matched; the parser checks the inside.
  bool objectText(std::string_view& object) {
    // The caller has seen the opening brace at `at_`, so depth 0 is first reached at its matching
    // bracket; an unclosed object gives npos.
    const std::size_t length =
        scanBrackets(text_.substr(at_), [](int depth) { return depth == 0; });
    if (length == std::string_view::npos) return false;
    object = text_.substr(at_, length);
    at_ += length;
    return true;
  }
  static bool isEmptyObject(std::string_view object) {
    for (char c : object.substr(1, object.size() - 2)) {
      if (!isSpace(c)) return false;
    }
    // `{]` passes the bracket walk, so the last character is checked too; otherwise it would count
    // as empty and never meet the parser.
    return object.back() == '}';
  }

  bool literal(std::string_view word) {
    // What follows the word is not checked here: for `truex`, read() finds neither a comma nor a
    // brace and gives up.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool atEnd() {
    skipSpace();
    return at_ == text_.size();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool nestedTooDeeply(std::string_view text) {
  // A depth equal to the limit passes; the walk ends at the first bracket beyond it.
  return scanBrackets(text, [](int depth) { return depth > kMaxJsonDepth; }) !=
         std::string_view::npos;
}

bool scanPlainEnvelope(std::string_view text, PageEnvelope& envelope) {
  return PlainScanner(text).read(envelope);
}

bool parseEnvelope(std::string_view text, PageEnvelope& envelope) {
  // The reader touches only members it meets, so pass a fresh envelope, not one left by a failed
  // scan.
  EnvelopeReader reader(envelope);
  return JSObject::sax_parse(text.begin(), text.end(), &reader);
}

}  // namespace platform
