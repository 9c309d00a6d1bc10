// The remote-notification stand-in: the push facts a device profile gives, and POST /system/push.
#include "platform/notifications/remote_notifications.h"

#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/notifications/push_endpoint.h"

namespace {

using platform::Json;

// An empty profile is valid and stands for a simulator with a 32-byte token.
TEST(PushDeviceTest, TheProfileGivesSimulatorTokenAndEnvironmentWithDefaults) {
  const auto defaults = platform::pushDeviceOf(Json::object());
  ASSERT_TRUE(defaults.ok());
  EXPECT_TRUE(defaults->simulator);
  ASSERT_TRUE(defaults->apnsToken);
  EXPECT_EQ(defaults->apnsToken->size(), 32u);

  // The token is hex in either case, two digits to a byte: "0aFF" becomes the bytes 0A and FF. The
  // unknown key "x" is ignored. A null token means no token, while an absent key gives the default
  // one.
  const auto device = platform::pushDeviceOf(
      {{"simulator", false}, {"apnsToken", "0aFF"}, {"apsEnvironment", "development"}, {"x", 1}});
  ASSERT_TRUE(device.ok());
  EXPECT_FALSE(device->simulator);
  EXPECT_EQ(device->apnsToken, std::string("\x0A\xFF", 2));
  EXPECT_EQ(device->apsEnvironment, "development");
  EXPECT_FALSE(platform::pushDeviceOf({{"apnsToken", nullptr}})->apnsToken);

  // "ABC" has an odd number of digits and "zz" is not hex. An empty token is refused too, so null
  // is the way to ask for none.
  for (const Json& bad :
       {Json{{"simulator", "yes"}}, Json{{"apnsToken", "ABC"}}, Json{{"apnsToken", "zz"}},
        Json{{"apnsToken", ""}}, Json{{"apsEnvironment", "staging"}}, Json::array()}) {
    EXPECT_FALSE(platform::pushDeviceOf(bad).ok()) << bad.dump();
  }
}

TEST(PushDeviceTest, TheDeviceProfileInEffectGivesThePushFactsAndABadKeyIsRefused) {
  EXPECT_FALSE(platform::parseDeviceProfile(R"({"apnsToken":"not hex"})").ok());
  auto profile = platform::parseDeviceProfile(R"({"simulator":false,"apnsToken":null})");
  ASSERT_TRUE(profile.ok());
  // The current profile is shared by the process. It is put back before the checks, so later tests
  // do not inherit this one.
  const auto before = platform::DeviceProfile::current();
  platform::DeviceProfile::setCurrent(*profile);
  const auto device = platform::RemoteNotifications::shared().device();
  platform::DeviceProfile::setCurrent(before);
  EXPECT_FALSE(device.simulator);
  EXPECT_FALSE(device.apnsToken);
}

TEST(PushEndpointTest, AnObjectIsDeliveredBeforeThe204AndAnythingElseIs400) {
  std::vector<Json> delivered;
  bool handles = true;
  // The handler's return value picks the status: true gives 204, false gives 409.
  auto endpoint = platform::pushEndpoint([&](const Json& userInfo) {
    delivered.push_back(userInfo);
    return handles;
  });
  const auto answer = [&](const std::string& body) {
    std::optional<platform::ControlAnswer> got;
    endpoint(body, platform::ControlReply([&](platform::ControlAnswer a) { got = a; }));
    // Status 0 matches no expected value, so an endpoint that does not reply before returning
    // fails the test.
    return got.value_or(platform::ControlAnswer{0, "unanswered"});
  };
  const std::string push = R"({"com.google.firebase.auth":{"receipt":"r","secret":"s"}})";
  EXPECT_EQ(answer(push).status, 204u);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], Json::parse(push));
  for (const char* bad : {"", "[1]", "\"text\"", "{"}) {
    const auto refused = answer(bad);
    EXPECT_EQ(refused.status, 400u) << bad;
    EXPECT_NE(refused.message.find("JSON object"), std::string::npos);
  }
  handles = false;
  EXPECT_EQ(answer("{}").status, 409u);
  // Two deliveries in all, the push and "{}": the four bad bodies never reached the handler.
  EXPECT_EQ(delivered.size(), 2u);
}

}  // namespace
