// The client's session settings: tenant, language, emulator, custom auth domain and the test mode
// of phone verification. The page may change them at any time from the main thread while requests
// read them on the work queue, so every read and write takes the one lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/calls.h"
#include "service/request_frame.h"
#include "service/types.h"

namespace service {

class SessionSettings {
 public:
  // `preferredLanguages`: the app's languages, most preferred first (for `useAppLanguage`).
  explicit SessionSettings(std::vector<std::string> preferredLanguages);

  std::optional<std::string> tenantId() const;
  void setTenantId(std::optional<std::string> tenantId);
  // The tenant as the next request carries it.
  Tenant tenant() const;

  std::optional<std::string> languageCode() const;
  void setLanguageCode(std::string languageCode);
  // The app's most preferred language, or none.
  void useAppLanguage();

  // Points the requests at the emulator ("host:port") and switches phone verification to test
  // mode. Refuses hosts that are not a host name or IP literal, and ports outside 1…65535.
  Outcome<void> useEmulator(const std::string& host, int port);
  std::optional<std::string> emulatorHostAndPort() const;

  std::optional<std::string> customAuthDomain() const;
  void setCustomAuthDomain(std::string domain);

  // Test mode of phone verification: no proof of the app.
  bool appVerificationDisabled() const;
  void setAppVerificationDisabled(bool disabled);

  // Adds the language and the emulator, as the next request sees them, to `frame`.
  void addTo(FrameSettings& frame) const;

 private:
  const std::vector<std::string> preferredLanguages_;
  mutable std::mutex mutex_;
  std::optional<std::string> tenantId_;
  std::optional<std::string> languageCode_;
  std::optional<std::string> emulator_;
  std::optional<std::string> customAuthDomain_;
  bool appVerificationDisabled_ = false;
};

}  // namespace service
