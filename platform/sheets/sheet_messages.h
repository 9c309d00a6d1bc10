// The system sheets on the page bridge: the app asks the page to draw a sheet with
//   {"type":"sheet","sheetId":…,"provider":…,"title":…,"account":{…},"continueOutcome":…,
//    "cancelOutcome":…}
// and the page answers with
//   {"type":"sheetAnswer","sheetId":…,"answer":{"outcome":…,…}}
// whose "answer" is shaped like the provider's device-profile entry.
#pragma once

#include <string>

#include "platform/sheets/system_sheets.h"
#include "platform/transport/page_message_type.h"

namespace platform {

std::string sheetMessage(const SheetRequest& request);
// Tells the page that sheet `sheetId` was taken away unanswered:
//   {"type":"sheetDismissed","sheetId":…}
std::string sheetDismissedMessage(const std::string& sheetId);

// The page message type "sheetAnswer": settles the open sheet, or answers the page with an error
// result saying what is wrong.
PageMessageHandler sheetAnswerMessageType(SystemSheets& sheets);

// Puts the system sheets on the page bridge of the app's page server: "sheetAnswer" settles a
// sheet, and the sheets open now are drawn by each page that connects (main thread, at start-up).
void registerSystemSheetMessages();

}  // namespace platform
