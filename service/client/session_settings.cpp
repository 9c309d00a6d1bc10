/*
 * Holds the settings as values behind one mutex and hands out copies, so a caller's value does not
 * shift when another thread sets a new one. Requests take their language and emulator through
 * addTo and their tenant through tenant(). A change therefore affects the requests built after it.
 */
#include "service/client/session_settings.h"

namespace service {

SessionSettings::SessionSettings(std::vector<std::string> preferredLanguages)
    : preferredLanguages_(std::move(preferredLanguages)) {}

std::optional<std::string> SessionSettings::tenantId() const {
  std::lock_guard lock(mutex_);
  return tenantId_;
}

void SessionSettings::setTenantId(std::optional<std::string> tenantId) {
  std::lock_guard lock(mutex_);
  tenantId_ = std::move(tenantId);
}

Tenant SessionSettings::tenant() const {
  std::lock_guard lock(mutex_);
  return Tenant{tenantId_};
}

std::optional<std::string> SessionSettings::languageCode() const {
  std::lock_guard lock(mutex_);
  return languageCode_;
}

void SessionSettings::setLanguageCode(std::string languageCode) {
  std::lock_guard lock(mutex_);
  languageCode_ = std::move(languageCode);
}

void SessionSettings::useAppLanguage() {
  std::lock_guard lock(mutex_);
  // With the list "de", "en" the code becomes "de"; with an empty list a code set earlier is
  // dropped.
  if (preferredLanguages_.empty()) {
    languageCode_.reset();
  } else {
    languageCode_ = preferredLanguages_.front();
  }
}

Outcome<void> SessionSettings::useEmulator(const std::string& host, int port) {
  // Qualified because the member of the same name hides the free function. A refused host or port
  // returns before anything has changed.
  auto hostAndPort = service::emulatorHostAndPort(host, port);
  if (!hostAndPort) return hostAndPort.withoutValue();
  std::lock_guard lock(mutex_);
  emulator_ = std::move(*hostAndPort);
  // Stays on until setAppVerificationDisabled(false) is called.
  appVerificationDisabled_ = true;
  return Outcome<void>::success();
}

std::optional<std::string> SessionSettings::emulatorHostAndPort() const {
  std::lock_guard lock(mutex_);
  return emulator_;
}

std::optional<std::string> SessionSettings::customAuthDomain() const {
  std::lock_guard lock(mutex_);
  return customAuthDomain_;
}

void SessionSettings::setCustomAuthDomain(std::string domain) {
  std::lock_guard lock(mutex_);
  customAuthDomain_ = std::move(domain);
}

bool SessionSettings::appVerificationDisabled() const {
  std::lock_guard lock(mutex_);
  return appVerificationDisabled_;
}

void SessionSettings::setAppVerificationDisabled(bool disabled) {
  std::lock_guard lock(mutex_);
  appVerificationDisabled_ = disabled;
}

void SessionSettings::addTo(FrameSettings& frame) const {
  std::lock_guard lock(mutex_);
  // Both are copied under one lock, and an unset value also overwrites what the frame held.
  frame.languageCode = languageCode_;
  frame.emulatorHostAndPort = emulator_;
}

}  // namespace service
