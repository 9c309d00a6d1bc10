// The in-app browser on this platform: a Chromium window of the app's own, started for each
// presentation with a fresh temporary profile (an app-style window, or headless when there is no
// display or AUTHSHELL_IN_APP_BROWSER=headless) and driven over the DevTools protocol. A navigation
// of its page to one of the app's URL schemes is opened into the app, as the system hands such a
// URL to the app that registered it. While the window is open the run file names its DevTools
// endpoint ("inAppBrowser") and the page shown ("presentedURL"). Dismissing, or the app ending,
// stops the Chromium processes and removes the profile.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/in_app_browser/in_app_browser.h"

namespace platform {

struct ChromiumSettings {
  std::filesystem::path executable;  // empty: none found
  bool headless = true;
  bool noSandbox = false;  // Chromium's sandbox cannot run as root
  // Navigations to these schemes (compared without regard to case) are handed to `openUrl`.
  std::vector<std::string> appSchemes;
  std::function<void(const std::string& url)> openUrl;
  // The folder whose run file gains the presentation's keys; none: no run file is touched.
  std::optional<std::filesystem::path> runFileFolder;
  // How long Chromium may take to open its DevTools endpoint.
  std::chrono::milliseconds startTimeout{std::chrono::seconds(20)};
};

// Settings from the process: the executable from AUTHSHELL_CHROMIUM or the first "chromium" or
// "chromium-browser" on PATH; headless as described above; the main bundle's URL schemes; URLs
// opened into the running application; the launch settings' data folder.
ChromiumSettings chromiumSettingsOfProcess();

std::shared_ptr<InAppBrowser> makeChromiumInAppBrowser(ChromiumSettings settings);

// A factory that makes each browser with the process's settings of that moment.
InAppBrowserFactory chromiumInAppBrowserFactory();

}  // namespace platform
