// `quz lang template [INSTALLER]`: the texts of the installer to translate, on
// standard output; with an installer, filled in with the translations it carries.
#include <stdio.h>

#include "cli/commands.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "cli/translation_file.h"
#include "runtime/error_state.h"
#include "runtime/translation.h"

int RunLangTemplate(const CommandLine& line, TerminalUi& ui) {
  int code = 0;
  TranslationTable table = {};
  if (!line.archive.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(line.archive, bytes)) {
      ui.Warn(ShownPath(ArgToWide(line.archive)) + ": cannot read the installer");
      return kExitOpenFailed;
    }
    // The module's own loader: the template shows what the installer would.
    LoadTranslations(table, line.archive.c_str(), false);
    if (table.blockText == nullptr) {
      ui.Warn(ShownPath(ArgToWide(line.archive)) +
              ": holds no translation table; the template shows the original texts");
      code = kExitWarning;
    }
  }
  std::string text = TranslationTemplate(table.blockText != nullptr ? &table : nullptr);
  FreeTranslations(table);
  if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
    ui.Warn("cannot write the template to standard output");
    return kExitWriteFailed;
  }
  return code;
}
