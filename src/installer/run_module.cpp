#include "installer/run_module.h"

#include "installer/dialog_host.h"
#include "installer/session.h"
#include "installer/setup_program.h"
#include "installer/startup.h"

int32_t RunModule(void (*runStartDialog)()) {
  StartUp();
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
