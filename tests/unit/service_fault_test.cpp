// Faults on the road from the page to the service, through the real plugin and client: an
// unreachable service, a service that never answers or answers badly (cut off, garbage, a
// redirect, a reply too large to hold), and an emulator host the page should not be able to
// smuggle into request URLs.
#include <gtest/gtest.h>

#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/real_core_app.h"

namespace {

using platform::CallAnswer;
using testing_support::FakeService;
using testing_support::RealPlugin;
using testing_support::ScratchFolder;
using testing_support::ScriptedReply;

const char* kNetworkMessage =
    "Network error (such as timeout, interrupted connection or unreachable host) has occurred.";
const char* kNetworkCode = "auth/network-request-failed";
const char* kInternalCode = "auth/internal-error";

TEST(FaultTest, AnUnreachableServiceRejectsWithTheNetworkError) {
  unsigned short port = 0;
  {
    FakeService closed;  // a loopback port that nothing listens on once it is gone
    port = closed.port();
  }
  ScratchFolder dir;
  RealPlugin plugin(dir.path(), "127.0.0.1:" + std::to_string(port));
  for (const char* method : {"signInWithEmailAndPassword", "createUserWithEmailAndPassword",
                             "signInAnonymously", "signInWithCustomToken"}) {
    SCOPED_TRACE(method);
    const CallAnswer answer =
        plugin.call(method, {{"email", "a@example.com"}, {"password", "pw"}, {"token", "t"}});
    EXPECT_EQ(answer.kind, CallAnswer::Kind::kReject);
    EXPECT_EQ(answer.message, kNetworkMessage);
    EXPECT_EQ(answer.code, "auth/network-request-failed");
  }
}

TEST(FaultTest, AServiceThatNeverAnswersTimesOut) {
  FakeService silent;
  silent.setDefaultReply({200, "{}", std::chrono::seconds(30), false});
  ScratchFolder dir;
  service::ClientSettings settings;
  settings.timeout = std::chrono::milliseconds(150);
  RealPlugin plugin(dir.path(), silent.hostAndPort(), settings);
  const CallAnswer answer =
      plugin.call("signInWithEmailAndPassword", {{"email", "a@example.com"}, {"password", "pw"}});
  EXPECT_EQ(answer.message, kNetworkMessage);
  EXPECT_EQ(answer.code, "auth/network-request-failed");
  EXPECT_FALSE(plugin.client().currentUser().has_value());
}

ScriptedReply never() {
  ScriptedReply reply = ScriptedReply::json({{"idToken", "t"}});
  reply.delay = std::chrono::seconds(30);
  return reply;
}

std::string manyHeaders() {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 200; ++i)
    head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  return head + "Content-Length: 2\r\n\r\n{}";
}

// Each misbehaviour is one clear rejection; the client holds no more of a reply than its cap, and
// the next call is served as usual.
TEST(FaultTest, AMisbehavingServiceGetsAClearRejectionAndTheNextCallIsServed) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"never answers", never(), kNetworkCode},
      {"closes mid-headers", ScriptedReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Ty"),
       kNetworkCode},
      {"closes mid-body",
       ScriptedReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"idToken\":"),
       kNetworkCode},
      {"200 with garbage", ScriptedReply::text("<html>surprise</html>"), kInternalCode},
      {"200 with a truncated object", ScriptedReply::text(R"({"idToken": "t", "refre)"),
       kInternalCode},
      {"a body far over the cap", ScriptedReply::streamed(std::size_t{1} << 30), kNetworkCode},
      {"headers over the cap", ScriptedReply::rawBytes(manyHeaders()), kNetworkCode},
      {"a redirect",
       ScriptedReply::rawBytes("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n"
                               "Content-Length: 0\r\n\r\n"),
       kInternalCode},
  };
  FakeService fake;
  ScratchFolder dir;
  service::ClientSettings settings;
  settings.timeout = std::chrono::seconds(1);
  RealPlugin plugin(dir.path(), fake.hostAndPort(), settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = fake.requestCount();
    fake.enqueue(c.reply);
    const CallAnswer answer =
        plugin.call("signInWithEmailAndPassword", {{"email", "a@example.com"}, {"password", "pw"}});
    EXPECT_EQ(answer.kind, CallAnswer::Kind::kReject);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_FALSE(answer.message.empty());
    EXPECT_EQ(fake.requestCount(), before + 1);  // nothing retried, no redirect followed
    EXPECT_FALSE(plugin.client().currentUser().has_value());

    fake.enqueue(ScriptedReply::json({{"signinMethods", {"password"}}}));
    const CallAnswer next = plugin.call("fetchSignInMethodsForEmail", {{"email", "a@example.com"}});
    EXPECT_EQ(next.kind, CallAnswer::Kind::kResolve);
    ASSERT_TRUE(next.data.has_value());
    EXPECT_EQ((*next.data)["signInMethods"].dump(), R"(["password"])");
  }
  // The stream of a gibibyte ended soon after the cap: only socket buffers beyond it were sent.
  EXPECT_EQ(fake.streamsEnded(), 1u);
  EXPECT_LT(fake.streamedBytes(), service::kMaxReplyBytes + (std::size_t{32} << 20));
}

TEST(FaultTest, TheEmulatorHostMustBeAHostNameOrAnAddress) {
  FakeService fake;
  ScratchFolder dir;
  RealPlugin plugin(dir.path(), fake.hostAndPort());
  for (const char* host : {"evil.example.com/steal?", "user@host", "host#x", "a b", "x\r\ny"}) {
    SCOPED_TRACE(host);
    const CallAnswer answer = plugin.call("useEmulator", {{"host", host}, {"port", 9099}});
    EXPECT_EQ(answer.kind, CallAnswer::Kind::kReject);
    EXPECT_FALSE(answer.message.empty());
    EXPECT_EQ(plugin.client().emulatorHostAndPort(), fake.hostAndPort());
  }
  EXPECT_EQ(plugin.call("useEmulator", {{"host", "::1"}}).kind, CallAnswer::Kind::kResolve);
  EXPECT_EQ(plugin.client().emulatorHostAndPort(), "[::1]:9099");
}

}  // namespace
