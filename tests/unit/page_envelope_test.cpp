// The two readers of a frame's envelope: where the plain scan accepts a frame, it reads what the
// JSON parser reads; it accepts what page runtimes send and leaves everything else to the parser.
#include "platform/transport/page_envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::PageEnvelope;

// Flattens an envelope into one line, so that a single string comparison covers all the members
// printed here and a failure shows both versions. An absent string prints as - and a present one
// in quotes, which keeps an empty string apart from a missing member.
std::string describe(const PageEnvelope& envelope) {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : std::string("-");
  };
  // The callback id is printed both as JSON and as plain text, so the two readers have to agree on
  // its kind as well as its characters.
  return std::to_string(envelope.isObject) + " " + text(envelope.type) + " " +
         text(envelope.token) + " " + text(envelope.pluginId) + " " + text(envelope.methodName) +
         " " + text(envelope.eventName) + " " + text(envelope.listenerId) + " " +
         envelope.callbackId.json() + "/" + envelope.callbackId.text() + " " +
         std::to_string(static_cast<int>(envelope.optionsKind)) + " " + envelope.options.dump();
}

TEST(PageEnvelopeTest, TheScanReadsWhatTheParserReadsAndLeavesTheRestToIt) {
  struct Case {
    const char* frame;
    // What the scan should return, which is not the same as whether the frame is valid:
    // {"callbackId":1.5} is sound JSON, yet the scan declines it.
    bool scanned;
  };
  const Case cases[] = {
      {R"({"type":"call","callbackId":"1","pluginId":"P","methodName":"m","options":{}})", true},
      {R"( { "type" : "call" , "callbackId" : 7 , "options" : { "a" : [1, {"b": "\"}"}] } } )",
       true},
      {"{\n\t\"type\":\"hello\",\r\n\"token\":\"abc\"}", true},
      {R"({"type":"addListener","callbackId":-3,"pluginId":"P","eventName":"e"})", true},
      {R"({"type":"removeListener","callbackId":0,"pluginId":"P","listenerId":"2"})", true},
      // Last occurrence wins; a value of another kind clears the member.
      {R"({"type":"call","type":1,"callbackId":"a","callbackId":true,"pluginId":"x"})", true},
      {R"({"pluginId":{"nested":1},"methodName":null,"options":null,"eventName":false})", true},
      {R"({"options":"text","callbackId":{"a":1},"unknown":{"x":[1]}})", true},
      {R"({"options":{"a":1},"options":null})", true},
      {R"({"options":{"a":1},"options":{ }})", true},
      {R"({})", true},
      // Left to the parser.
      {R"({"type":"c\u0061ll"})", false},
      {R"({"type":"caf)" "\xc3\xa9" R"("})", false},
      {R"({"callbackId":1.5})", false},
      {R"({"callbackId":1e3})", false},
      {R"({"callbackId":12345678901234567890})", false},
      {R"({"callbackId":01})", false},
      {R"({"options":[1,2]})", false},
      {R"({"unknown":{]})", false},
      {R"({"options":{"a":}})", false},
      {R"({"options":{"a":1})", false},
      {R"({"type":"call",})", false},
      {R"({"type":"call"} x)", false},
      {R"([1])", false},
      {R"("text")", false},
      {"", false},
      {R"({"type":"call")", false},
      {R"({"type":nul})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // Both envelopes are new for each case, so no member from an earlier frame can make a
    // comparison pass.
    PageEnvelope scanned;
    PageEnvelope parsed;
    const bool scanAccepted = platform::scanPlainEnvelope(c.frame, scanned);
    EXPECT_EQ(scanAccepted, c.scanned);
    const bool parseAccepted = platform::parseEnvelope(c.frame, parsed);
    // Agreement is checked only where the scan accepted the frame. For a declined frame the
    // parser's verdict is not judged, since some of them are valid JSON and others are broken.
    if (scanAccepted) {
      ASSERT_TRUE(parseAccepted);
      EXPECT_EQ(describe(scanned), describe(parsed));
    }
  }
}

}  // namespace
