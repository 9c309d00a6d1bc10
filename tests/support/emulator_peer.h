// The local Authentication emulator as the tests' peer: where it listens, account emails that do
// not collide between tests run in parallel against it, the out-of-band codes it "mailed", and
// the unsigned custom tokens it accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace testing_support {

// The emulator's host:port from AUTHSHELL_EMULATOR; empty when it is not set.
std::string emulatorAddress();

// What a test says when AUTHSHELL_EMULATOR is not set.
inline constexpr const char* kEmulatorNotSet =
    "AUTHSHELL_EMULATOR is not set: run scripts/test, or start the emulator with "
    "`scripts/emulator start /tmp/some-dir` and export the host:port it prints.";

// 16 random hex digits.
std::string randomHex();

// "<prefix>-<random hex>@example.com": every test account has its own address.
std::string uniqueEmail(std::string_view prefix);

// The newest out-of-band code the emulator mailed to `email` for `requestType`.
std::optional<platform::Json> lastOobCode(const std::string& email, const std::string& requestType);

// The SMS code the emulator "sent" for the verification ID `verificationId`.
std::optional<std::string> verificationCodeFor(const std::string& verificationId);

// A phone number of the form +1555 and eight random digits: every test has its own.
std::string uniquePhoneNumber();

// An unsigned custom token for `uid` with `claims`, valid for an hour; the emulator accepts it.
std::string customToken(const std::string& uid, const platform::Json& claims);

}  // namespace testing_support
