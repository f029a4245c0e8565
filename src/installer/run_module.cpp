#include "installer/run_module.h"

#include "installer/dialog_host.h"
#include "installer/session.h"
#include "installer/setup_program.h"
#include "installer/startup.h"
#include "platform/strings.h"
#include "runtime/messages.h"

void ShowSwitchHelp() {
  char text[kFormattedMessageSize];
  FormatStringN(text, sizeof(text), "%s\n\n%s", LoadMessage(kMsgUsageSwitches),
                LoadMessage(kMsgUsageExitCodes));
  Host().ShowMessageBox(text, LoadMessage(kMsgUsageCaption), MessageBoxStyle::kExclamation);
}

int32_t RunModule(void (*runStartDialog)()) {
  StartUp();
  if (session.showHelp) {
    // Asked for the switches: nothing is installed, and that is no failure.
    ShowSwitchHelp();
    return FinishRun();
  }
  runStartDialog();
  if (session.script.tempMode) RemoveTempFolder();
  int32_t code = FinishRun();
  if (session.elevatedProcess != nullptr) {
    // Its exit code is not taken over; the user sees its own report.
    Host().WaitForProcess(session.elevatedProcess);
    Host().CloseProcess(session.elevatedProcess);
    session.elevatedProcess = nullptr;
  }
  return code;
}
