/*
 * Browsers made by the factory log their presentations in a list they share with
 * ScriptedInAppBrowsers, where a test finds the open page and closes it. Dismissing or closing a
 * page takes its closed callback away, so that callback runs at most once.
 */
#include "tests/support/scripted_in_app_browser.h"

#include "platform/main_queue.h"

namespace testing_support {
namespace {

class ScriptedBrowser : public platform::InAppBrowser {
 public:
  explicit ScriptedBrowser(std::vector<std::shared_ptr<ScriptedInAppBrowsers::Presentation>>& log)
      : log_(log) {}

  void present(const std::string& url, Closed closed) override {
    presentation_ = std::make_shared<ScriptedInAppBrowsers::Presentation>();
    presentation_->url = url;
    presentation_->closed = std::move(closed);
    log_.push_back(presentation_);
  }
  void dismiss(std::function<void()> done) override {
    if (presentation_) {
      presentation_->dismissed = true;
      // A dismissed page never reports itself closed; the caller hears through done, posted to the
      // main queue.
      presentation_->closed = nullptr;
    }
    platform::postToMain(std::move(done));
  }

 private:
  std::vector<std::shared_ptr<ScriptedInAppBrowsers::Presentation>>& log_;
  std::shared_ptr<ScriptedInAppBrowsers::Presentation> presentation_;
};

}  // namespace

platform::InAppBrowserFactory ScriptedInAppBrowsers::factory() {
  // The browsers keep a reference to presented_, so this object must outlive them.
  return [this] { return std::make_shared<ScriptedBrowser>(presented_); };
}

std::shared_ptr<ScriptedInAppBrowsers::Presentation> ScriptedInAppBrowsers::open() const {
  // Only the newest page counts; an older one is not returned even if it was never closed.
  if (presented_.empty() || presented_.back()->dismissed || !presented_.back()->closed) {
    return nullptr;
  }
  return presented_.back();
}

bool ScriptedInAppBrowsers::closeByPerson() {
  auto page = open();
  if (!page) return false;
  // The callback is taken out before it runs, so open() no longer returns this page while it does.
  auto closed = std::move(page->closed);
  page->closed = nullptr;
  closed(std::nullopt);
  return true;
}

std::shared_ptr<ScriptedInAppBrowsers::Presentation> ScriptedInAppBrowsers::awaitOpen() {
  platform::runMainQueueUntil([this] { return open() != nullptr; });
  return open();
}

}  // namespace testing_support
