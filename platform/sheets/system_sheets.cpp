/*
 * Keeps each open sheet with its completion until it is answered, dismissed or reset.
 * `answerFromDevice` is the entry for providers: a scripted answer skips the sheets, otherwise
 * `present` stores one and sends it to the page. The page's reply comes back through `answer`,
 * which reads it in the provider's shape and runs the completion.
 */
#include "platform/sheets/system_sheets.h"

#include <charconv>
#include <variant>

#include "platform/main_queue.h"

namespace platform {

SystemSheets& SystemSheets::shared() {
  static SystemSheets sheets;
  return sheets;
}

std::optional<std::string> SystemSheets::present(SheetProvider provider, JSObject account,
                                                 std::string continueOutcome,
                                                 std::string cancelOutcome, Completion completion) {
  // With eight sheets open, the ninth is not stored: its cancel outcome is posted and the caller
  // gets no id.
  if (open_.size() >= kMaxOpenSheets) {
    ProviderAnswer cancelled{std::move(cancelOutcome)};
    postToMain([completion = std::move(completion), cancelled] { completion(cancelled); });
    return std::nullopt;
  }
  const std::uint64_t id = nextId_++;
  OpenSheet sheet{{std::to_string(id), provider, std::move(account), std::move(continueOutcome),
                   std::move(cancelOutcome)},
                  std::move(completion)};
  // The request has been moved into the map, so it is sent from there. The id is read from the
  // same entry afterwards, so the sender must not settle or dismiss the sheet during the call.
  auto& placed = open_.emplace(id, std::move(sheet)).first->second;
  if (sender_) sender_(placed.request);
  return placed.request.sheetId;
}

void SystemSheets::dismiss(const std::string& sheetId) {
  const auto it = find(sheetId);
  if (it == open_.end()) return;
  // Erased before the page is told, so the callback already sees the sheet as closed.
  open_.erase(it);
  if (dismissed_) dismissed_(sheetId);
}

void SystemSheets::attachPage(Sender sender, Dismisser dismissed) {
  sender_ = std::move(sender);
  dismissed_ = std::move(dismissed);
  if (!sender_) return;
  for (const auto& [id, sheet] : open_) sender_(sheet.request);
}

// The whole text must be a number that fits: "12" looks up 12, while "", "12a" and an overflowing
// number give the end. Numeric keys also keep opening order, where text would sort "10" before
// "2".
std::map<std::uint64_t, SystemSheets::OpenSheet>::iterator SystemSheets::find(
    const std::string& sheetId) {
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(sheetId.data(), sheetId.data() + sheetId.size(), id);
  if (error != std::errc() || end != sheetId.data() + sheetId.size()) return open_.end();
  return open_.find(id);
}

std::optional<std::string> SystemSheets::answer(const std::string& sheetId, const Json& value) {
  auto it = find(sheetId);
  if (it == open_.end()) return "No sheet \"" + sheetId + "\" is open.";
  auto read = readProviderAnswer(it->second.request.provider, value);
  if (!read) {
    if (sender_) sender_(it->second.request);
    return "The answer to sheet \"" + sheetId + "\" is not valid: " + read.error();
  }
  // Moved out and erased before it runs, because the completion may open another sheet or reset
  // the map. Its slot is then already free, and a second answer to the same id finds nothing.
  Completion completion = std::move(it->second.completion);
  open_.erase(it);
  completion(std::move(*read));
  return std::nullopt;
}

std::optional<std::string> answerFromDevice(SheetProvider provider, JSObject account,
                                            std::string continueOutcome, std::string cancelOutcome,
                                            SystemSheets::Completion completion) {
  if (auto scripted = DeviceProfile::current().answerFor(provider)) {
    // Posted and not called here, so a caller can store the returned value before its completion
    // runs.
    postToMain([completion = std::move(completion), answer = std::move(*scripted)] {
      completion(answer);
    });
    return std::nullopt;
  }
  return SystemSheets::shared().present(provider, std::move(account), std::move(continueOutcome),
                                        std::move(cancelOutcome), std::move(completion));
}

// The fallback's domain always stays. With a fallback code of 2, an answer with only code 3 gets
// code 3 and the generic text, not the fallback's; one with only a message keeps code 2 and
// changes the text.
SystemError failureOf(const ProviderAnswer& answer, const SystemError& fallback) {
  const auto code = answer.code();
  SystemError error = code ? SystemError::withCode(fallback.domain, *code) : fallback;
  if (auto message = answer.text("message")) error.localizedDescription = *message;
  return error;
}

void SystemSheets::reset() {
  open_.clear();
  // Numbering starts over, so an id kept from before a reset may name a new sheet.
  nextId_ = 1;
  sender_ = nullptr;
  dismissed_ = nullptr;
}

}  // namespace platform
