// Shows the service's hosted pages (web sign-in, app verification) one at a time in the in-app
// browser, and finishes the running presentation with the first URL opened into the app that its
// matcher accepts, with the person closing the window (17058), or with the browser failing
// (17062). A presentation asked for while one runs is finished at once with 17058; the running one
// is left alone. Completions arrive on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/in_app_browser/in_app_browser.h"
#include "service/types.h"

namespace service {

class HostedPagePresenter : public std::enable_shared_from_this<HostedPagePresenter> {
 public:
  // Decides whether a URL opened into the app is the running page's callback.
  using Matcher = std::function<bool(const std::string& url)>;
  // The callback URL, or why the presentation ended without one.
  using Completion = std::function<void(Outcome<std::string> callbackUrl)>;

  static std::shared_ptr<HostedPagePresenter> create(platform::InAppBrowserFactory browsers);
  ~HostedPagePresenter();

  // From any thread.
  void present(const std::string& url, Matcher matcher, Completion completion);
  // Offered every URL opened into the app; true when it finished the running presentation.
  bool canHandleURL(const std::string& url);
  bool isPresenting() const;

 private:
  explicit HostedPagePresenter(platform::InAppBrowserFactory browsers);

  // Main queue: shows the page of presentation `number` unless it has finished already.
  void show(unsigned long number, const std::string& url);
  void finish(unsigned long number, Outcome<std::string> outcome);

  const platform::InAppBrowserFactory browsers_;
  mutable std::mutex mutex_;
  bool presenting_ = false;
  unsigned long number_ = 0;  // of the running (or last) presentation
  Matcher matcher_;
  Completion completion_;
  std::shared_ptr<platform::InAppBrowser> browser_;  // used on the main queue only
};

}  // namespace service
