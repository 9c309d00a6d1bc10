/*
 * Keeps the JSON file through which a second start finds the running app, and makes the HTTP
 * requests that hand that app a URL. Both writers go through one routine that replaces the file by
 * a rename, so a reader finds either the old content or the new, not a mixture.
 * openUrlInRunningApp() reads the file, lets the process on the recorded port prove that it knows
 * the token, and only then sends the token and the URL.
 */
#include "platform/transport/run_file.h"

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <sstream>
#include <variant>

#include "platform/bridge/logger.h"
#include "platform/json.h"
#include "platform/transport/launch_token.h"

namespace platform {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// write() may take only part of the text: after 40 of 100 bytes, the next call starts at offset 40
// with 60 left.
bool writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      // A signal came before anything was written, so the same call is simply repeated.
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

fs::path runFilePath(const fs::path& dataDir) { return dataDir / "run.json"; }

namespace {

// Writes `json` as the run file: a temporary file first, then renamed over the old one.
bool writeRunFileJson(const fs::path& dataDir, const Json& json) {
  std::error_code error;
  if (!fs::exists(dataDir, error)) {
    fs::create_directories(dataDir, error);
    // Only a folder created here has its mode set; an existing one keeps its own.
    if (!error) fs::permissions(dataDir, fs::perms::owner_all, error);
  }
  const fs::path target = runFilePath(dataDir);
  // The temporary file sits beside the target because rename() does not cross file systems; the
  // pid keeps two processes from sharing a name.
  const fs::path temporary = target.string() + ".tmp-" + std::to_string(::getpid());
  // Invalid UTF-8 in a string is replaced; the library's default handler would throw.
  const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";

  ::unlink(temporary.c_str());  // a leftover of an earlier start with the same pid
  // O_EXCL fails if the name exists again after the unlink, and O_NOFOLLOW refuses a symbolic
  // link, so the token is written only to a file created here.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // fchmod() sets the exact mode whatever the umask took away in open(). The data is synced before
  // the rename, so that the final name does not come to stand for content that never reached the
  // disk.
  bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  // close() stands first so that it runs even after a failed step; it can also report a write
  // error itself.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    Logger::shared().log("[bridge] Could not write the run file in " + dataDir.string() + ".");
  }
  return ok;
}

}  // namespace

bool writeRunFile(const fs::path& dataDir, const RunFile& runFile) {
  return writeRunFileJson(dataDir,
                          Json{{"port", runFile.port}, {"token", runFile.token}, {"pid", runFile.pid}});
}

bool setRunFilePresentation(const fs::path& dataDir,
                            const std::optional<RunFilePresentation>& presentation) {
  auto runFile = readRunFile(dataDir);
  if (!runFile) return false;
  // Only these three values are carried over, so earlier presentation keys disappear unless they
  // are set again below.
  Json json{{"port", runFile->port}, {"token", runFile->token}, {"pid", runFile->pid}};
  if (presentation) {
    json["inAppBrowser"] = presentation->inAppBrowser;
    json["presentedURL"] = presentation->presentedURL;
  }
  return writeRunFileJson(dataDir, json);
}

std::optional<RunFile> readRunFile(const fs::path& dataDir) {
  std::ifstream file(runFilePath(dataDir));
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  Json json = platform::parseBoundedJson(text.str());
  if (!json.is_object()) return std::nullopt;
  auto port = json.find("port");
  auto token = json.find("token");
  // A negative or fractional number is not unsigned and is refused. The range is checked before
  // the value is narrowed to 16 bits, where 65616 would turn into port 80.
  if (port == json.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
      port->get<std::uint64_t>() > 65535 || token == json.end() || !token->is_string()) {
    return std::nullopt;
  }
  RunFile runFile;
  runFile.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  runFile.token = token->get<std::string>();
  auto pid = json.find("pid");
  // The pid may be missing; it then stays 0, which processAlive() counts as not running.
  if (pid != json.end() && pid->is_number_integer()) runFile.pid = pid->get<long>();
  return runFile;
}

void removeRunFile(const fs::path& dataDir, const std::string& token) {
  auto runFile = readRunFile(dataDir);
  if (runFile && runFile->token == token) {
    std::error_code ignored;
    fs::remove(runFilePath(dataDir), ignored);
  }
}

namespace {

using Response = http::response<http::string_body>;

// One request to the app on `port`; the response, or a message saying why there is none.
std::variant<Response, std::string> exchange(std::uint16_t port,
                                             http::request<http::string_body> request,
                                             std::chrono::milliseconds timeout) {
  // The context serves this one exchange: run() blocks until the chain of connect, write and read
  // has nothing pending, so the locals that the handlers capture by reference outlive them.
  asio::io_context context;
  beast::tcp_stream stream(context);
  beast::flat_buffer buffer;
  Response response;
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.prepare_payload();
  beast::error_code failure;
  // One deadline covers all three steps, as it is not renewed between them. When it passes, the
  // pending step fails with a time-out and run() returns.
  stream.expires_after(timeout);
  stream.async_connect(
      asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port),
      [&](beast::error_code error) {
        if (error) {
          failure = error;
          return;
        }
        http::async_write(stream, request, [&](beast::error_code writeError, std::size_t) {
          if (writeError) {
            failure = writeError;
            return;
          }
          http::async_read(stream, buffer, response,
                           [&](beast::error_code readError, std::size_t) { failure = readError; });
        });
      });
  context.run();
  if (failure) return "The running app did not answer: " + failure.message() + ".";
  return response;
}

bool processAlive(long pid) {
  // For kill(), zero and negative numbers address groups of processes, so they must not get that
  // far.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does
  // but may not be signalled by this user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether the app on the run file's port knows the run file's token (it proves it without either
// side sending the token). A message when it does not.
std::optional<std::string> checkIdentity(const RunFile& runFile, std::chrono::milliseconds timeout,
                                         const fs::path& dataDir) {
  const std::string stale = "No running app found: the run file in " + dataDir.string() +
                            " is stale (its app is gone).";
  // This spares a request when the process is gone. A live pid proves little, since the system
  // reuses pids, so the challenge below decides.
  if (!processAlive(runFile.pid)) return stale;
  auto challenge = newLaunchToken();
  if (!challenge) return std::string("Could not draw a challenge for the running app.");
  // Beast writes HTTP/1.1 as 11.
  http::request<http::string_body> request{http::verb::get,
                                           "/system/identity?challenge=" + *challenge, 11};
  auto answer = exchange(runFile.port, std::move(request), timeout);
  if (auto* failure = std::get_if<std::string>(&answer)) return *failure;
  const auto& response = std::get<Response>(answer);
  Json body = platform::parseBoundedJson(response.body());
  // For a body that is not an object this is only a placeholder; the condition below tests
  // is_object() before it looks at the proof.
  auto proof = body.is_object() ? body.find("proof") : body.end();
  if (response.result() != http::status::ok || !body.is_object() || proof == body.end() ||
      !proof->is_string() ||
      !tokensEqual(proof->get<std::string>(), tokenProof(runFile.token, *challenge))) {
    return stale;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> openUrlInRunningApp(const fs::path& dataDir, const std::string& url,
                                               std::chrono::milliseconds timeout) {
  auto runFile = readRunFile(dataDir);
  if (!runFile) return "No running app found: there is no run file in " + dataDir.string() + ".";
  // A stale file's port may belong to anybody now: it gets neither the token nor the URL.
  if (auto stranger = checkIdentity(*runFile, timeout, dataDir)) return stranger;

  http::request<http::string_body> request{http::verb::post, "/system/open-url", 11};
  request.set(http::field::authorization, "Bearer " + runFile->token);
  request.set(http::field::content_type, "application/json");
  request.body() = Json{{"url", url}}.dump();
  auto answer = exchange(runFile->port, std::move(request), timeout);
  if (auto* failure = std::get_if<std::string>(&answer)) return *failure;
  const unsigned status = std::get<Response>(answer).result_int();
  // The division leaves the class of the status: 204 gives 2 and counts as success, while 302
  // gives 3 and is reported as a refusal.
  if (status / 100 == 2) return std::nullopt;
  if (status == 401)
    return std::string("The running app refused the launch token of the run file.");
  return "The running app refused the URL (HTTP " + std::to_string(status) + ").";
}

}  // namespace platform
