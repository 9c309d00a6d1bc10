// The plugin's own error: one message text, no error number. Rejections built from it carry the
// text and no code.
#pragma once

#include <string>

#include "service/types.h"

namespace plugin {

class RuntimeError {
 public:
  explicit RuntimeError(std::string localizedDescription)
      : localizedDescription_(std::move(localizedDescription)) {}

  const std::string& localizedDescription() const { return localizedDescription_; }

  // The same failure in the form completions carry. It is not the client's, so it has no code.
  service::Error toError() const { return service::Error::other(localizedDescription_); }

 private:
  std::string localizedDescription_;
};

}  // namespace plugin
