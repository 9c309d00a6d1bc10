/*
 * Shows a web page in a separate Chromium process and steers it over the DevTools WebSocket.
 * present() starts the process, polls its profile for the endpoint, connects, attaches to the
 * first page and navigates it; from then on incoming events drive everything. Navigations to an
 * app scheme go to openUrl, and a lost page or connection ends the presentation. The timer and
 * socket handlers run on the main queue and share the browser's state without a lock, whereas the
 * list of live processes has a mutex. Processes are stopped on dismissal, failure, destruction or
 * exit of the app.
 */
#include "platform/in_app_browser/chromium_in_app_browser.h"

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/app_environment.h"
#include "platform/bridge/logger.h"
#include "platform/bundle.h"
#include "platform/in_app_browser/browser_profiles.h"
#include "platform/json.h"
#include "platform/main_queue.h"
#include "platform/transport/run_file.h"
#include "platform/ui/application.h"

namespace platform {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

namespace {

void logLine(const std::string& text) { Logger::shared().log("[in-app browser] " + text); }

bool sameWithoutCase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so "app" does not match "apps". The characters
  // are taken as unsigned because std::tolower is undefined for negative values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// --- Processes ----------------------------------------------------------------------------------

// A started Chromium: its process (the leader of a process group of its own) and its profile.
struct ChromiumProcess {
  // 0 means no process. A positive value is also the id of the process group.
  pid_t pid = 0;
  fs::path profile;
};

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Read through the stream to its end, not by file size, since files under /proc report a size of
  // zero.
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool isGoneOrZombie(pid_t pid) {
  const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The state letter follows the command name, which stands in parentheses and may itself hold
  // spaces or a ")". Searching for the last one copes with that: in "42 (a) b) Z 1" it finds the
  // one before " Z".
  const auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z';
}

// Every running process of `chromium`: its process group, and the helpers that left it but name
// its profile on their command line (the crash handler). Zombies are gone already.
std::vector<pid_t> processesOf(const ChromiumProcess& chromium) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (isGoneOrZombie(pid)) continue;
    if (::getpgid(pid) == chromium.pid) {
      found.push_back(pid);
      continue;
    }
    // The arguments are separated by NUL bytes, which std::string searches across. The profile
    // path must not be empty here, as an empty string is found in every command line.
    const auto commandLine = readFile(entry.path() / "cmdline");
    if (commandLine && commandLine->find(chromium.profile.string()) != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

// Stops every process of `chromium` and reaps those that are (or became) children of this
// process, then removes the profile. Waits at most a few seconds.
void stopChromium(const ChromiumProcess& chromium) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  std::set<pid_t> remaining;
  // The test on pid matters: with 0, the kill below would signal this process's own group.
  while (chromium.pid > 0) {
    // Collected before the signals go out, because a killed process turns into a zombie that
    // processesOf no longer lists, and it still has to be reaped.
    for (pid_t pid : processesOf(chromium)) remaining.insert(pid);
    ::kill(-chromium.pid, SIGKILL);
    for (pid_t pid : remaining) ::kill(pid, SIGKILL);
    while (::waitpid(-chromium.pid, nullptr, WNOHANG) > 0) {
    }
    std::erase_if(remaining, [](pid_t pid) {
      // ECHILD means the pid is not a child to wait for, either because the loop above already
      // reaped it or because it has another parent. In that case /proc decides whether it is gone.
      const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
      return reaped == pid || (reaped < 0 && errno == ECHILD && isGoneOrZombie(pid));
    });
    // The second scan catches a process that was started between the first scan and the signals.
    // If it finds one, the next pass deals with it.
    if (remaining.empty() && processesOf(chromium).empty()) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    ::usleep(10'000);
  }
  if (chromium.profile.empty()) return;
  std::error_code error;
  // Only after the processes were stopped, since a running Chromium could write files back into
  // the folder.
  fs::remove_all(chromium.profile, error);
  if (error) logLine("Could not remove the profile " + chromium.profile.string() + ".");
}

// The Chromium processes of this app that are still running, so that none outlives the app.
class LiveChromiums {
 public:
  static LiveChromiums& shared() {
    static auto* live = new LiveChromiums();  // never destroyed: used by the exit handler
    return *live;
  }
  void add(const ChromiumProcess& chromium) {
    std::lock_guard lock(mutex_);
    // The exit handler is registered with the first process, so an app that never shows a page has
    // none.
    if (!exitHandlerInstalled_) {
      std::atexit([] { LiveChromiums::shared().stopAll(); });
      exitHandlerInstalled_ = true;
    }
    live_[chromium.pid] = chromium;
  }
  // Call this only after the process has been stopped. Until then the entry lets the exit handler
  // finish the job.
  void remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    live_.erase(pid);
  }

 private:
  void stopAll() {
    std::map<pid_t, ChromiumProcess> live;
    {
      // The map is emptied under the lock but the stopping happens outside it, as each process may
      // take seconds.
      std::lock_guard lock(mutex_);
      live.swap(live_);
    }
    for (const auto& [pid, chromium] : live) stopChromium(chromium);
  }

  std::mutex mutex_;
  bool exitHandlerInstalled_ = false;
  std::map<pid_t, ChromiumProcess> live_;
};

// Starts Chromium in a process group of its own, with a fresh profile that also serves as its
// home folder (so nothing it writes lands elsewhere). Nothing, with a log line, when it fails.
std::optional<ChromiumProcess> startChromium(const ChromiumSettings& settings) {
  if (settings.executable.empty()) {
    logLine("No Chromium found: install chromium or set AUTHSHELL_CHROMIUM.");
    return std::nullopt;
  }
  std::error_code noTemp;
  const fs::path temp = fs::temp_directory_path(noTemp);
  auto profile = noTemp ? std::nullopt : makeBrowserProfile(temp);
  if (!profile) {
    logLine("Could not create a temporary profile.");
    return std::nullopt;
  }
  ChromiumProcess chromium;
  chromium.profile = *profile;

  // Port 0 lets Chromium pick a free port, which it then writes into the profile, where
  // waitForEndpoint looks for it. The command line also carries the profile path by which
  // processesOf recognises helpers.
  std::vector<std::string> arguments = {
      settings.executable.string(),
      "--user-data-dir=" + chromium.profile.string(),
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-crash-reporter",
      "--window-size=480,720",
  };
  if (settings.noSandbox) arguments.emplace_back("--no-sandbox");
  if (settings.headless) {
    arguments.emplace_back("--headless=new");
    arguments.emplace_back("--disable-gpu");
    arguments.emplace_back("about:blank");
  } else {
    arguments.emplace_back("--app=about:blank");
  }
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view variable(*entry);
    // Dropped so that the values added below are the only ones; with duplicates in the block,
    // which one wins would be up to the reader.
    if (variable.starts_with("HOME=") || variable.starts_with("XDG_CONFIG_HOME=") ||
        variable.starts_with("XDG_CACHE_HOME=")) {
      continue;
    }
    environment.emplace_back(variable);
  }
  environment.push_back("HOME=" + chromium.profile.string());
  environment.push_back("XDG_CONFIG_HOME=" + (chromium.profile / ".config").string());
  environment.push_back("XDG_CACHE_HOME=" + (chromium.profile / ".cache").string());
  // These pointers refer to the strings in arguments and environment, so neither vector may change
  // from here to the exec. All of it is built before the fork because allocating memory in the
  // child is not async-signal-safe.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Helpers that leave Chromium's process group become children of this process when their parent
  // goes, so they can be reaped here rather than linger.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Remembered before the fork so the child can tell whether the app died before the death signal
  // was set. In that case no signal would come, getppid() gives another pid and the child quits.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the app gone, however it ended: Chromium goes too
    if (::getppid() != parent) ::_exit(127);
    // Detaches Chromium from the app's standard streams. The extra descriptor, like the others
    // from 3 upwards, is closed by the close_range call below.
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Covers a failed fork only. If the exec fails, the child exits with 127 and waitForEndpoint
  // notices it.
  if (pid < 0) {
    logLine("Could not start Chromium.");
    std::error_code error;
    fs::remove_all(chromium.profile, error);
    return std::nullopt;
  }
  ::setpgid(pid, pid);
  // Parent and child both set the process group, so it exists whichever of them runs first.
  // stopChromium depends on it when it signals the negative pid.
  chromium.pid = pid;
  LiveChromiums::shared().add(chromium);
  return chromium;
}

// --- The browser
// ----------------------------------------------------------------------------------

class ChromiumInAppBrowser final : public InAppBrowser,
                                   public std::enable_shared_from_this<ChromiumInAppBrowser> {
 public:
  explicit ChromiumInAppBrowser(ChromiumSettings settings)
      : settings_(std::move(settings)), timer_(mainQueue()), ws_(mainQueue()) {
    // A larger message makes the read fail, and readNext treats that like a closed browser.
    ws_.read_message_max(kMaxMessage);
  }

  // Pending handlers hold only weak pointers, so they find nothing after this. The closed callback
  // is not called from here.
  ~ChromiumInAppBrowser() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    stop();
  }

  void present(const std::string& url, Closed closed) override {
    url_ = url;
    // Stored before the start, because a failed start reports through it at once, while present()
    // is still running.
    closed_ = std::move(closed);
    auto chromium = startChromium(settings_);
    if (!chromium) return fail("Chromium could not be started.");
    chromium_ = *chromium;
    started_ = std::chrono::steady_clock::now();
    waitForEndpoint();
  }

  void dismiss(std::function<void()> done) override {
    // Clearing the callback keeps the app's own dismissal from being reported as a close, and
    // dismissed_ turns handlers that are already queued into no-ops.
    closed_ = nullptr;
    dismissed_ = true;
    timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    stop();
    // Handlers of the closed socket run first; `done` comes after them.
    asio::post(mainQueue(), std::move(done));
  }

 private:
  using Reply = std::function<void(const Json& message)>;
  static constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;

  // Polls for the DevTools endpoint Chromium writes into its profile once it listens.
  void waitForEndpoint() {
    int status = 0;
    // WNOHANG makes this a check, not a wait. A match also reaps the process, so its exit is
    // noticed here without waiting for the timeout.
    if (::waitpid(chromium_.pid, &status, WNOHANG) == chromium_.pid) {
      // Its helpers may still run: they are stopped with the rest of its process group.
      return fail("Chromium ended before it could show the page.");
    }
    if (auto text = readFile(chromium_.profile / "DevToolsActivePort")) {
      std::istringstream lines(*text);
      std::string port;
      std::string path;
      // The first line is the port and the second the WebSocket path. A file that holds only the
      // port so far is not used, and the polling goes on.
      if (std::getline(lines, port) && std::getline(lines, path) && !path.empty()) {
        return connect(port, path);
      }
    }
    if (std::chrono::steady_clock::now() - started_ > settings_.startTimeout) {
      return fail("Chromium did not open its DevTools endpoint in time.");
    }
    timer_.expires_after(50ms);
    // The weak pointer keeps a waiting timer from holding the browser alive. A cancelled timer
    // arrives with an error and ends the polling.
    timer_.async_wait([weak = weak_from_this()](beast::error_code error) {
      auto self = weak.lock();
      if (!error && self && !self->dismissed_) self->waitForEndpoint();
    });
  }

  void connect(const std::string& port, const std::string& path) {
    unsigned long number = 0;
    try {
      number = std::stoul(port);
    } catch (...) {
      number = 0;
    }
    // Text that is not a number was turned into 0 above, so this one test covers it as well as a
    // value such as 70000.
    if (number == 0 || number > 65535) return fail("Chromium named no usable DevTools port.");
    endpoint_ = "ws://127.0.0.1:" + port + path;
    const asio::ip::tcp::endpoint address(asio::ip::address_v4::loopback(),
                                          static_cast<unsigned short>(number));
    // One limit of 10 seconds spans both the connection and the WebSocket handshake. It is lifted
    // after the handshake, because a person may leave the page idle for as long as they like.
    beast::get_lowest_layer(ws_).expires_after(10s);
    beast::get_lowest_layer(ws_).async_connect(
        address, [weak = weak_from_this(), port, path](beast::error_code error) {
          auto self = weak.lock();
          if (!self || self->dismissed_) return;
          if (error) return self->fail("Could not reach Chromium's DevTools endpoint.");
          self->ws_.async_handshake("127.0.0.1:" + port, path, [weak](beast::error_code failed) {
            auto browser = weak.lock();
            if (!browser || browser->dismissed_) return;
            if (failed) return browser->fail("Chromium refused the DevTools connection.");
            beast::get_lowest_layer(browser->ws_).expires_never();
            browser->readNext();
            browser->openPage();
          });
        });
  }

  // Attaches to the window's page, watches its navigations and its end, and shows the URL.
  void openPage() {
    // The reply handlers can capture a plain this: they are stored in replies_, which belongs to
    // this object, and readNext holds a shared pointer while they run. Each step is sent from the
    // reply to the one before, since it needs the id found there.
    send("Target.getTargets", Json::object(), {}, [this](const Json& reply) {
      for (const auto& target : reply["result"].value("targetInfos", Json::array())) {
        if (target.value("type", "") == "page") {
          targetId_ = target.value("targetId", "");
          break;
        }
      }
      if (targetId_.empty()) return fail("Chromium opened no page.");
      // With flatten on, commands for the page travel over this same socket and are told apart by
      // their sessionId.
      send("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}}, {},
           [this](const Json& attached) {
             sessionId_ = attached["result"].value("sessionId", "");
             if (sessionId_.empty()) return fail("Could not attach to Chromium's page.");
             // Without discovery no Target.targetDestroyed events would arrive, and handle()
             // watches for those to see the window close.
             send("Target.setDiscoverTargets", {{"discover", true}}, {}, nullptr);
             // Enabled before the navigation so that events of the first page load, including an
             // early redirect to the app, are already reported.
             send("Page.enable", Json::object(), sessionId_, nullptr);
             send("Page.navigate", {{"url", url_}}, sessionId_, [this](const Json&) {
               // From here stop() knows there is an entry in the run file to take back.
               showing_ = true;
               updateRunFile(true);
             });
           });
    });
  }

  void send(const std::string& method, Json params, const std::string& sessionId, Reply reply) {
    const int id = nextId_++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    // A command without a handler is fire and forget: handle() finds no entry for its id and drops
    // the answer, even an error.
    if (reply) replies_[id] = std::move(reply);
    outbox_.push_back(message.dump());
    // A size of 1 means nothing was being written. Otherwise the running write picks this message
    // up when it completes, as the stream allows only one write at a time.
    if (outbox_.size() == 1) writeNext();
  }

  void writeNext() {
    ws_.text(true);
    // The buffer only refers to the string at the front of the queue, so that string stays there
    // until the write is done. Adding to the back of a deque does not move it.
    ws_.async_write(asio::buffer(outbox_.front()),
                    [weak = weak_from_this()](beast::error_code error, std::size_t) {
                      auto self = weak.lock();
                      if (!self || self->dismissed_) return;
                      if (error) return self->ended();
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->writeNext();
                    });
  }

  void readNext() {
    ws_.async_read(inbox_, [weak = weak_from_this()](beast::error_code error, std::size_t) {
      auto self = weak.lock();
      if (!self || self->dismissed_) return;
      if (error) return self->ended();  // the browser went away
      const Json message =
          platform::parseBoundedJson(beast::buffers_to_string(self->inbox_.data()));
      // Emptied before the next read, which would otherwise append its message to this one.
      self->inbox_.consume(self->inbox_.size());
      if (message.is_object()) self->handle(message);
      // The chain of reads ends here once handling the message has dismissed the browser or
      // reported its end.
      if (!self->dismissed_ && self->closed_) self->readNext();
    });
  }

  void handle(const Json& message) {
    // A message with an id answers a command; one without is an event. With ids counting from 1,
    // the answer to the first Target.getTargets carries id 1.
    if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      const auto reply = replies_.find(id->get<int>());
      if (reply == replies_.end()) return;
      auto handler = std::move(reply->second);
      // Taken out of the map before the call, so a handler runs at most once and is free to send
      // further commands, which add entries of their own.
      replies_.erase(reply);
      if (message.contains("error")) return fail("Chromium refused a DevTools command.");
      return handler(message);
    }
    const std::string method = message.value("method", "");
    const Json params = message.value("params", Json::object());
    // Both events are watched and may announce the same navigation; navigation() filters out the
    // repeat.
    if (method == "Page.frameRequestedNavigation" || method == "Page.frameStartedNavigating") {
      return navigation(params.value("url", ""));
    }
    if ((method == "Target.targetDestroyed" && params.value("targetId", "") == targetId_) ||
        (method == "Target.detachedFromTarget" && params.value("sessionId", "") == sessionId_) ||
        method == "Inspector.detached") {
      return ended();
    }
  }

  // A navigation to one of the app's schemes is the system's business: it opens the URL into the
  // app. The page itself stays where it was.
  void navigation(const std::string& url) {
    const std::string scheme = schemeOf(url);
    const bool ours = std::any_of(settings_.appSchemes.begin(), settings_.appSchemes.end(),
                                  [&](const std::string& s) { return sameWithoutCase(s, scheme); });
    // Handing over the same URL twice in a row is prevented here: if two events name
    // "myapp:/done", openUrl runs for the first only. Schemes are compared without regard to case,
    // so "MyApp:" matches "myapp".
    if (!ours || url == lastHandedUrl_) return;
    lastHandedUrl_ = url;
    if (settings_.openUrl) settings_.openUrl(url);
  }

  // The window or the browser is gone without the app dismissing it: the person closed it.
  void ended() { report(std::nullopt); }

  void fail(const std::string& why) {
    logLine(why);
    report(why);
  }

  void report(std::optional<std::string> failure) {
    // The callback is moved out first, which makes the report happen at most once. Closing the
    // socket below makes pending reads fail and come back here, where they find no callback and
    // return.
    auto closed = std::move(closed_);
    closed_ = nullptr;
    if (!closed) return;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    stop();
    // Called last, when the processes are stopped and the profile is dealt with, so the callback
    // may start a new presentation. No failure text means the page was closed, not that something
    // went wrong.
    closed(std::move(failure));
  }

  // Ends the Chromium processes and removes the profile; the run file forgets the presentation.
  void stop() {
    if (showing_) updateRunFile(false);
    showing_ = false;
    // An empty profile means there is nothing to stop. That makes repeated calls harmless, such as
    // a dismissal followed by the destructor.
    if (chromium_.profile.empty()) return;
    stopChromium(chromium_);
    LiveChromiums::shared().remove(chromium_.pid);
    chromium_ = {};
  }

  void updateRunFile(bool presenting) {
    if (!settings_.runFileFolder) return;
    setRunFilePresentation(
        *settings_.runFileFolder,
        presenting ? std::optional(RunFilePresentation{endpoint_, url_}) : std::nullopt);
  }

  const ChromiumSettings settings_;
  asio::steady_timer timer_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer inbox_;
  // The front entry is the one being written; the rest wait in order.
  std::deque<std::string> outbox_;
  // Handlers awaiting an answer, by command id.
  std::map<int, Reply> replies_;
  int nextId_ = 1;
  ChromiumProcess chromium_;
  std::chrono::steady_clock::time_point started_;
  std::string url_;
  std::string endpoint_;
  std::string targetId_;
  std::string sessionId_;
  std::string lastHandedUrl_;
  // Empty once the end was reported or the app dismissed the page; readNext then stops reading.
  Closed closed_;
  bool dismissed_ = false;
  bool showing_ = false;
};

std::optional<fs::path> findOnPath(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    for (const auto& name : names) {
      // An empty entry in PATH means the current folder. The folder order counts before the name
      // order: with "/a:/b", a chromium-browser in /a is chosen over a chromium in /b.
      const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

ChromiumSettings chromiumSettingsOfProcess() {
  ChromiumSettings settings;
  // A path given this way is taken as it is and PATH is not searched. If neither yields one,
  // executable stays empty and startChromium logs that.
  if (const char* given = std::getenv("AUTHSHELL_CHROMIUM"); given && *given) {
    settings.executable = given;
  } else if (auto found = findOnPath({"chromium", "chromium-browser"})) {
    settings.executable = *found;
  }
  const char* mode = std::getenv("AUTHSHELL_IN_APP_BROWSER");
  const char* display = std::getenv("DISPLAY");
  // Without a display there is nowhere to open a window, so headless is used even when it was not
  // asked for.
  settings.headless = (mode && std::string_view(mode) == "headless") || !display || !*display;
  // Chromium refuses to start as root with its sandbox on.
  settings.noSandbox = ::geteuid() == 0;
  if (auto bundle = Bundle::main()) settings.appSchemes = bundle->urlSchemes();
  settings.openUrl = [](const std::string& url) {
    // The application is looked up when a URL arrives, not now; if there is none at that moment,
    // the URL is dropped.
    if (auto application = UIApplication::shared()) application->openURLContexts({{url, {}}});
  };
  const auto launch = launchSettings();
  if (!launch.dataFolder.empty()) settings.runFileFolder = launch.dataFolder;
  return settings;
}

std::shared_ptr<InAppBrowser> makeChromiumInAppBrowser(ChromiumSettings settings) {
  // The object must be owned by a shared pointer, because its handlers reach it through
  // weak_from_this(), which is empty otherwise.
  return std::make_shared<ChromiumInAppBrowser>(std::move(settings));
}

InAppBrowserFactory chromiumInAppBrowserFactory() {
  // The settings are gathered anew on each call, so a changed environment or bundle counts from
  // the next browser on.
  return [] { return makeChromiumInAppBrowser(chromiumSettingsOfProcess()); };
}

}  // namespace platform
