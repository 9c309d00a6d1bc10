// Faults on the road from the page to the service, through the real plugin and client: an
// unreachable service, a service that never answers, and an emulator host the page should not
// be able to smuggle into request URLs.
#include <gtest/gtest.h>

#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/real_core_app.h"

namespace {

using platform::CallAnswer;
using testing_support::FakeService;
using testing_support::RealPlugin;
using testing_support::TempDir;

const char* kNetworkMessage =
    "Network error (such as timeout, interrupted connection or unreachable host) has occurred.";

TEST(FaultTest, AnUnreachableServiceRejectsWithTheNetworkError) {
  unsigned short port = 0;
  {
    FakeService closed;  // a loopback port that nothing listens on once it is gone
    port = closed.port();
  }
  TempDir dir;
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
  TempDir dir;
  service::ClientSettings settings;
  settings.timeout = std::chrono::milliseconds(150);
  RealPlugin plugin(dir.path(), silent.hostAndPort(), settings);
  const CallAnswer answer =
      plugin.call("signInWithEmailAndPassword", {{"email", "a@example.com"}, {"password", "pw"}});
  EXPECT_EQ(answer.message, kNetworkMessage);
  EXPECT_EQ(answer.code, "auth/network-request-failed");
  EXPECT_FALSE(plugin.client().currentUser().has_value());
}

TEST(FaultTest, TheEmulatorHostMustBeAHostNameOrAnAddress) {
  FakeService fake;
  TempDir dir;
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
