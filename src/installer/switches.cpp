#include "installer/switches.h"

#include <string.h>

#include "installer/session.h"
#include "runtime/run_state.h"
#include "crypt/secure_wipe.h"
#include "platform/strings.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// Copies the rest of a switch into a field, cut to the field's size.
void CopyField(char* out, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length > size - 1) length = size - 1;
  memcpy(out, text, length);
  out[length] = 0;
}

void ApplySwitch(const char* token) {
  if (strcmp(token, "/?") == 0 || strcmp(token, "-?") == 0 || strcmp(token, "--help") == 0) {
    session.showHelp = true;
    return;
  }
  if (token[0] != '/' && token[0] != '-') return;
  switch (UpperOemChar(token[1])) {
    case 'D':
      // /D=PATH, as other installers take it, names PATH: no real folder
      // name starts with '='.
      CopyField(session.destinationArg, sizeof(session.destinationArg),
                token + (token[2] == '=' ? 3 : 2));
      break;
    case 'E':
      if (UpperOemChar(token[2]) == 'L' && token[3] == 0) session.elevatedRestart = true;
      break;
    case 'P':
      // Cut to 127 units like the field; the wide line, where there is one,
      // replaces it with the exact characters.
      AnsiToWide(token + 2, runState.passwordArg, kPasswordSize);
      break;
    case 'S': {
      char mode = UpperOemChar(token[2]);
      if (mode == 0 || mode == '1') {
        session.script.silentMode = 1;
        session.silentFromCommandLine = true;
      } else if (mode == '2') {
        session.script.silentMode = 2;
        session.silentFromCommandLine = true;
      } else if (mode == 'P') {
        CopyField(session.setupArgs, sizeof(session.setupArgs), token + 3);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void ParseSwitches(const char* commandLine) {
  if (commandLine == nullptr) return;
  char token[kNameSize];
  const char* p = commandLine;
  bool first = true;
  for (;;) {
    while (IsSeparator(*p)) p++;
    if (*p == 0) break;
    size_t length = 0;
    bool quoted = false;
    for (; *p != 0 && (quoted || !IsSeparator(*p)); p++) {
      if (*p == '"') {
        quoted = !quoted;
        continue;
      }
      // Characters past the limit are read and dropped.
      if (length < sizeof(token) - 1) token[length++] = *p;
    }
    token[length] = 0;
    if (first) {
      first = false;  // the program path
      continue;
    }
    ApplySwitch(token);
  }
  // The token may have held a password.
  SecureWipe(token, sizeof(token));
}

void ParsePasswordSwitch(const WChar* commandLine) {
  if (commandLine == nullptr) return;
  WChar token[kWideNameSize];
  const WChar* p = commandLine;
  bool first = true;
  for (;;) {
    while (*p == u' ' || *p == u'\t') p++;
    if (*p == 0) break;
    size_t length = 0;
    bool quoted = false;
    for (; *p != 0 && (quoted || (*p != u' ' && *p != u'\t')); p++) {
      if (*p == u'"') {
        quoted = !quoted;
        continue;
      }
      if (length < kWideNameSize - 1) token[length++] = *p;
    }
    token[length] = 0;
    if (first) {
      first = false;
      continue;
    }
    if ((token[0] == u'-' || token[0] == u'/') && (token[1] == u'p' || token[1] == u'P')) {
      size_t units = 0;
      for (; units < kPasswordSize - 1 && token[2 + units] != 0; units++)
        runState.passwordArg[units] = token[2 + units];
      runState.passwordArg[units] = 0;
    }
  }
  SecureWipe(token, sizeof(token));
}
