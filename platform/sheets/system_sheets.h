// The system's sign-in sheets, as the provider stand-ins show them: the page runtime draws each
// open sheet as an overlay over the page (the provider's name, an account the person can edit,
// Continue and Cancel) and sends back the person's answer. A sheet opened while no page is
// connected waits; every open sheet is sent again to each newly connected page until it is
// answered. Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/device/device_profile.h"
#include "platform/json.h"
#include "platform/system_error.h"

namespace platform {

// What the page is asked to draw.
struct SheetRequest {
  std::string sheetId;
  SheetProvider provider;
  JSObject account = JSObject::object();  // the fields the person may edit, with their defaults
  std::string continueOutcome;            // the answer's outcome for Continue
  std::string cancelOutcome;              // and for Cancel
};

class SystemSheets {
 public:
  using Sender = std::function<void(const SheetRequest& request)>;
  using Dismisser = std::function<void(const std::string& sheetId)>;
  using Completion = std::function<void(const ProviderAnswer& answer)>;

  // More open sheets than this are answered at once with their cancel outcome.
  static constexpr std::size_t kMaxOpenSheets = 8;

  static SystemSheets& shared();

  // Opens a sheet and returns its id; `completion` runs once, with the person's answer read as the
  // provider's profile entry. Nothing when too many are open (answered with the cancel outcome).
  std::optional<std::string> present(SheetProvider provider, JSObject account,
                                     std::string continueOutcome, std::string cancelOutcome,
                                     Completion completion);
  // Takes an open sheet away unanswered (its completion never runs), and off the page.
  void dismiss(const std::string& sheetId);

  // The page that draws sheets from now on (a new page replaces the old one); each open sheet is
  // sent to it at once, and `dismissed` hears of a sheet taken away. The sender may find no page;
  // the sheet then waits for the next one.
  void attachPage(Sender sender, Dismisser dismissed = {});

  // The page's answer to sheet `sheetId`. Nothing when it settled the sheet; otherwise what is
  // wrong (unknown sheet, or an answer that is not the provider's shape, which leaves the sheet
  // open and sends it to the page again).
  std::optional<std::string> answer(const std::string& sheetId, const Json& answer);

  std::size_t openCount() const { return open_.size(); }
  // Forgets every open sheet and the page (tests).
  void reset();

 private:
  struct OpenSheet {
    SheetRequest request;
    Completion completion;
  };

  // The open sheet `sheetId` names, or the end.
  std::map<std::uint64_t, OpenSheet>::iterator find(const std::string& sheetId);

  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, OpenSheet> open_;  // in the order they were opened
  Sender sender_;
  Dismisser dismissed_;
};

}  // namespace platform

namespace platform {

// The device's answer for `provider`: the profile's entry when it has one (delivered on the main
// queue, as a library's completion is), else the person's answer to a sheet, whose id it returns.
std::optional<std::string> answerFromDevice(SheetProvider provider, JSObject account,
                                            std::string continueOutcome, std::string cancelOutcome,
                                            SystemSheets::Completion completion);

// The error a "fail" answer reports: its "code" and "message" where given, else `fallback`'s.
SystemError failureOf(const ProviderAnswer& answer, const SystemError& fallback);

}  // namespace platform
