// The in-app browser: shows one web page over the app (the hosted sign-in and verification pages of
// the authentication service) until the app dismisses it or the person closes it. A navigation of
// the page to one of the app's own URL schemes is handed to the app as the system would hand it.
// Every operation runs on the main queue, and so do the reports.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class InAppBrowser {
 public:
  // How a presentation ended without the app dismissing it: nothing when the person closed the
  // window, else why it could not be shown or went away.
  using Closed = std::function<void(std::optional<std::string> failure)>;

  virtual ~InAppBrowser() = default;

  // Shows `url`. `closed` is called at most once, and never after `dismiss`.
  virtual void present(const std::string& url, Closed closed) = 0;
  // Closes the window; `done` runs once it is gone.
  virtual void dismiss(std::function<void()> done) = 0;
};

// Makes one browser per presentation.
using InAppBrowserFactory = std::function<std::shared_ptr<InAppBrowser>()>;

}  // namespace platform
