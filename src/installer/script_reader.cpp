// Reading the script: lines, keywords, fields, text blocks, and the parts of a
// program's or a shortcut's value.
#include "installer/dialog_host.h"
#include "installer/script.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

constexpr size_t kTextBlockSize = 65536;
// A block line is dropped once the text would pass this, leaving room for CR LF
// and the terminator.
constexpr size_t kTextBlockLimit = 65531;

// In the order they are compared.
const char* const kKeywords[] = {"Delete",  "Text",     "Title",   "Path",     "Silent",   "Overwrite",
                                 "Setup",   "TempMode", "License", "Presetup", "Shortcut", "SavePath"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* ReadLine(const char* src, char* key, char* value, size_t size, bool* truncated,
                     bool* hasEquals, bool expand) {
  *truncated = false;
  *hasEquals = false;
  if (src == nullptr || *src == 0 || size == 0) return nullptr;
  const char* p = src;
  size_t length = 0;     // characters in key
  size_t consumed = 0;   // characters of the line taken, the '=' included
  size_t valueAt = 0;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    if (c == '\r') {
      p++;
      // Expected to be followed by LF, which is skipped unseen; never past the end.
      if (*p != 0) p++;
      break;
    }
    if (c == '\n') {
      p++;
      break;
    }
    if (consumed >= size - 1) {
      // The rest of the physical line is read as a line of its own.
      *truncated = true;
      break;
    }
    p++;
    consumed++;
    if (c == '=' && value != nullptr && !*hasEquals) {
      *hasEquals = true;
      valueAt = length;
      continue;
    }
    key[length++] = c;
  }
  key[length] = 0;
  if (value != nullptr) {
    value[0] = 0;
    if (*hasEquals && expand) {
      char expanded[kScriptLineSize];
      // A value too long once expanded stays as written.
      Host().ExpandEnvironment(key + valueAt, expanded, sizeof(expanded));
      CopyTruncated(value, expanded, size);
      key[valueAt] = 0;
    } else if (*hasEquals) {
      CopyTruncated(value, key + valueAt, size);
      key[valueAt] = 0;
    }
  }
  return p;
}

}  // namespace

ScriptCommand FindScriptCommand(const char* key) {
  for (int i = 0; i < kNoCommand; i++)
    if (CompareNoCase(key, kKeywords[i]) == 0) return static_cast<ScriptCommand>(i);
  return kNoCommand;
}

const char* ScriptKeyword(ScriptCommand command) {
  return command >= 0 && command < kNoCommand ? kKeywords[command] : "";
}

const char* ReadScriptLine(const char* src, char* key, char* value, size_t size, bool* truncated,
                           bool* hasEquals) {
  return ReadLine(src, key, value, size, truncated, hasEquals, true);
}

const char* ReadScriptLineAsWritten(const char* src, char* key, char* value, size_t size,
                                    bool* truncated, bool* hasEquals) {
  return ReadLine(src, key, value, size, truncated, hasEquals, false);
}

const char* SplitField(const char* src, char* field, size_t size) {
  if (size == 0) return nullptr;
  field[0] = 0;
  if (src == nullptr || *src == 0) return nullptr;
  const char* p = src;
  size_t length = 0;
  bool quoted = false;
  auto put = [&](char c) {
    if (length < size - 1) field[length++] = c;
  };
  while (*p != 0) {
    char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // An empty quoted field: "" alone at the start of a field.
        if (!quoted && p == src && (p[2] == ',' || p[2] == 0)) {
          p += 2;
          continue;
        }
        put('"');
        p += 2;
        continue;
      }
      if (quoted) {
        quoted = false;
      } else if (FindChar(p + 1, '"') != nullptr) {
        quoted = true;
      } else {
        put('"');  // a lone quote is an ordinary character
      }
      p++;
      continue;
    }
    if (c == ',' && !quoted) {
      p++;
      while (IsBlank(*p)) p++;
      break;
    }
    put(c);
    p++;
  }
  field[length] = 0;
  return p;
}

char* ReadTextBlock(const char* src, TextBlockEnd* end, const char** stop) {
  char* text = static_cast<char*>(MemReallocOrFail(nullptr, kTextBlockSize));
  text[0] = 0;
  size_t length = 0;
  bool lineBreakAdded = false;
  char line[kScriptLineSize];
  bool truncated;
  bool hasEquals;
  TextBlockEnd how = TextBlockEnd::kScriptEnd;
  const char* p = src;
  while ((p = ReadScriptLine(p, line, nullptr, sizeof(line), &truncated, &hasEquals)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') {
      how = TextBlockEnd::kClosed;
      break;
    }
    size_t lineLength = StrLength(line);
    size_t counted = length - (lineBreakAdded ? 2 : 0);
    if (counted + lineLength > kTextBlockLimit) {
      how = TextBlockEnd::kFull;
      break;
    }
    CopyBytes(text + length, line, lineLength + 1);
    length += lineLength;
    lineBreakAdded = false;
    if (!truncated) {
      while (length > 0 && text[length - 1] == ' ') length--;
      text[length++] = '\r';
      text[length++] = '\n';
      text[length] = 0;
      lineBreakAdded = true;
    }
  }
  if (end != nullptr) {
    *end = how;
    *stop = p;
  }
  return text;
}

void UnescapeMessage(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

void AddTrailingSeparator(char* path) {
  size_t length = StrLength(path);
  if (length > 0 && path[length - 1] == '\\') return;
  if (length + 1 < kNameSize) {
    path[length] = '\\';
    path[length + 1] = 0;
  }
}

bool StaysInside(const char* path) {
  if (path[0] == '\\' || path[0] == '/' || FindChar(path, ':') != nullptr) return false;
  const char* part = path;
  for (;;) {
    const char* end = part;
    while (*end != 0 && !IsSeparator(*end)) end++;
    // Windows drops trailing dots and spaces, so "..." and ".. " climb as well.
    bool onlyDots = end - part >= 2;
    for (const char* c = part; c < end; c++)
      if (*c != '.' && *c != ' ') onlyDots = false;
    if (onlyDots && part[0] == '.' && part[1] == '.') return false;
    if (*end == 0) return true;
    part = end + 1;
  }
}

void SplitShortcutTarget(char* target, const char** arguments, NameExistsCheck exists,
                         void* context) {
  *arguments = "";
  if (target[0] == '"') {
    MoveBytes(target, target + 1, StrLength(target));
    if (target[0] == 0) return;
    char* close = leadByteTable.multiByte ? FindCharMb(target + 1, '"') : FindChar(target + 1, '"');
    if (close != nullptr) {
      *close = 0;
      *arguments = close + 1;
    }
    return;
  }
  if (exists(target, context)) return;
  // The longest leading part that names something is the target.
  char* cut = nullptr;
  for (char* p = target; *p != 0; p++) {
    if (*p != ' ' && *p != '/') continue;
    char saved = *p;
    *p = 0;
    bool found = target[0] != 0 && exists(target, context);
    *p = saved;
    if (found) cut = p;
  }
  if (cut == nullptr) return;
  if (*cut == ' ') {
    *cut = 0;
    const char* rest = cut + 1;
    while (*rest == ' ') rest++;
    *arguments = rest;
  } else {
    // The '/' starts the arguments; the target ends just before it, so the two
    // are moved apart by one character.
    size_t restLength = StrLength(cut);
    if (cut + restLength + 1 < target + kScriptLineSize) {
      MoveBytes(cut + 1, cut, restLength + 1);
      *cut = 0;
      *arguments = cut + 1;
    }
  }
}
