// A scripted in-app browser for tests of the hosted pages: it records every presentation (the URL
// shown, whether the app dismissed it) and lets the test play the person closing the window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/in_app_browser/in_app_browser.h"

namespace testing_support {

class ScriptedInAppBrowsers {
 public:
  struct Presentation {
    std::string url;
    platform::InAppBrowser::Closed closed;
    bool dismissed = false;
  };

  // Makes browsers that record into this object (which must outlive them).
  platform::InAppBrowserFactory factory();

  const std::vector<std::shared_ptr<Presentation>>& presentations() const { return presented_; }
  // The page on screen, if any.
  std::shared_ptr<Presentation> open() const;
  // The person closes the page on screen; false when none is.
  bool closeByPerson();
  // Runs the main queue until a page is on screen (up to 10 s).
  std::shared_ptr<Presentation> awaitOpen();

 private:
  std::vector<std::shared_ptr<Presentation>> presented_;
};

}  // namespace testing_support
