// The client's core: the default options built from the bundle's service configuration file, the
// default application configured with them, and the authentication client of that application.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "service/client/auth_client.h"
#include "service/options.h"

namespace service {

class CoreApp {
 public:
  virtual ~CoreApp() = default;

  virtual bool hasDefaultApp() const = 0;
  // The options read from the service configuration file, or nothing when it is missing or not a
  // dictionary (built once per run; the result is kept).
  virtual std::optional<Options> defaultOptions() = 0;
  // Configures the default application. Returns the refusal when the options fail their checks.
  virtual Outcome<void> configure(const Options& options) = 0;
  // The authentication client of the default application; null before it is configured.
  virtual AuthClient* auth() = 0;
};

}  // namespace service
