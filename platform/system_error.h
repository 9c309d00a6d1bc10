// An error as the system's libraries report it: a domain, a number and a localized description.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SystemError {
  std::string domain;
  std::int64_t code = 0;
  std::string localizedDescription;

  // "The operation couldn't be completed. (DOMAIN error CODE.)", the system's text for an error
  // without a description of its own.
  static SystemError withCode(std::string domain, std::int64_t code) {
    std::string text = "The operation couldn't be completed. (" + domain + " error " +
                       std::to_string(code) + ".)";
    return {std::move(domain), code, std::move(text)};
  }
};

}  // namespace platform
