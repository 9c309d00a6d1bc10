/*
 * Carries sheets between `SystemSheets` and the page as JSON text. Going out, the callbacks
 * attached at each page-ready step serialize a request or a dismissal and send it. Coming in, the
 * "sheetAnswer" handler checks the message's outer shape and passes the answer on to
 * `SystemSheets::answer`, which decides whether it settles the sheet.
 */
#include "platform/sheets/sheet_messages.h"

#include "platform/bridge/logger.h"
#include "platform/transport/bridge_messages.h"
#include "platform/transport/page_transport.h"

namespace platform {

std::string sheetMessage(const SheetRequest& request) {
  const JSObject message = {{"type", "sheet"},
                            {"sheetId", request.sheetId},
                            {"provider", profileKey(request.provider)},
                            {"title", displayName(request.provider)},
                            {"account", request.account},
                            {"continueOutcome", request.continueOutcome},
                            {"cancelOutcome", request.cancelOutcome}};
  // With `replace`, invalid UTF-8 in a string such as an account field becomes a replacement
  // character; the default mode would throw. The indent of -1 keeps the message on one line.
  return message.dump(-1, ' ', false, JSObject::error_handler_t::replace);
}

std::string sheetDismissedMessage(const std::string& sheetId) {
  const JSObject message = {{"type", "sheetDismissed"}, {"sheetId", sheetId}};
  return message.dump(-1, ' ', false, JSObject::error_handler_t::replace);
}

// The handler holds `sheets` by reference, so the object must outlive it; the shared instance
// does.
PageMessageHandler sheetAnswerMessageType(SystemSheets& sheets) {
  return [&sheets](const std::shared_ptr<PageChannel>& page, const CallbackId& callbackId,
                   JSObject message) {
    auto sheetId = message.find("sheetId");
    auto answer = message.find("answer");
    // Each end check comes before its iterator is read. The fields inside "answer" are left to
    // `SystemSheets::answer`, which knows the provider.
    if (sheetId == message.end() || !sheetId->is_string() || answer == message.end() ||
        !answer->is_object()) {
      page->send(errorMessage(callbackId,
                              "The \"sheetAnswer\" message needs \"sheetId\" as a string and "
                              "\"answer\" as an object."));
      return;
    }
    // A returned text means the sheet was not settled; it is logged and sent back under the same
    // callback id. A settled sheet sends no reply from here.
    if (auto problem = sheets.answer(sheetId->get<std::string>(), Json(*answer))) {
      Logger::shared().log("[bridge] " + *problem);
      page->send(errorMessage(callbackId, *problem));
    }
  };
}

void registerSystemSheetMessages() {
  registerPageMessageType("sheetAnswer", sheetAnswerMessageType(SystemSheets::shared()));
  // Runs per page, not once: attaching again makes `SystemSheets` resend what is still open, so a
  // sheet opened before this page connected is drawn too.
  registerPageReadyStep([] {
    SystemSheets::shared().attachPage(
        [](const SheetRequest& request) { sendToPage(sheetMessage(request)); },
        [](const std::string& sheetId) { sendToPage(sheetDismissedMessage(sheetId)); });
  });
}

}  // namespace platform
