#include "installer/html_text.h"

#include "platform/memory.h"
#include "platform/strings.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `text` begins with `tag` (lower case) in any case.
bool StartsWithTag(const char* text, const char* tag) {
  for (; *tag != 0; text++, tag++) {
    if (LowerAscii(*text) != *tag) return false;
  }
  return true;
}

// The first place where `tag` starts in `text`, in any case, or null.
const char* FindTag(const char* text, const char* tag) {
  for (; *text != 0; text++) {
    if (StartsWithTag(text, tag)) return text;
  }
  return nullptr;
}

const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const char kUtf8Head[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

}  // namespace

bool IsHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    // The '>' may come 2 to 19 characters after the '<', never past the end.
    for (int offset = 2; offset <= 19; offset++) {
      char c = p[offset];
      if (c == 0) break;
      if (c == '>') return true;
    }
  }
  return false;
}

bool PlainToHtml(char* text, size_t capacity) {
  size_t length = StrLength(text);
  // Only a space after a space grows (by five bytes, into "&nbsp;").
  size_t doubled = 0;
  for (size_t i = 1; i < length; i++) doubled += text[i] == ' ' && text[i - 1] == ' ';
  size_t needed = (sizeof(kStyle) - 1) + length + 5 * doubled + 1;
  if (capacity < needed) return false;
  // The input moves to the end of the buffer and the output is written from the
  // start. After n input bytes with d doubled spaces among them the writer is at
  // style + n + 5d and the reader at capacity - length - 1 + n: with the room
  // checked above the writer never passes bytes not yet read.
  char* input = text + capacity - length - 1;
  MoveBytes(input, text, length + 1);
  char* out = text;
  CopyBytes(out, kStyle, sizeof(kStyle) - 1);
  out += sizeof(kStyle) - 1;
  char previous = 0;
  while (*input != 0) {
    char c = *input;
    if (c == '\r' && input[1] == '\n' && input[2] == '\r' && input[3] == '\n') {
      // n consecutive CR LF pairs (n >= 2) become n - 1 line breaks.
      input += 2;
      while (input[0] == '\r' && input[1] == '\n') {
        CopyBytes(out, "<br>", 4);
        out += 4;
        input += 2;
      }
      previous = '\n';
      continue;
    }
    input++;
    if (c == ' ' && previous == ' ') {
      CopyBytes(out, "&nbsp;", 6);
      out += 6;
    } else {
      *out++ = c;
    }
    previous = c;
  }
  *out = 0;
  return true;
}

char* HtmlToPlain(const char* text) {
  size_t length = StrLength(text);
  char* plain = static_cast<char*>(MemAlloc(length + 1));
  if (plain == nullptr) return nullptr;
  bool html = IsHtml(text);
  char* out = plain;
  const char* p = text;
  while (*p != 0) {
    if (*p != '<') {
      char c = *p;
      if (html && (c == '\r' || c == '\n')) {
        if (out == plain || out[-1] != ' ') *out++ = ' ';
        p++;
        continue;
      }
      if (html && c == '&') {
        const char* semicolon = nullptr;
        for (int offset = 0; offset <= 19 && p[offset] != 0; offset++) {
          if (p[offset] == ';') {
            semicolon = p + offset;
            break;
          }
        }
        if (semicolon != nullptr) {
          p = semicolon + 1;
          continue;
        }
      }
      p++;
      if (c == ' ' && out != plain && out[-1] == ' ') continue;
      *out++ = c;
      continue;
    }
    // A tag. The line breaks it stands for are never longer than the tag itself,
    // so the output stays within length + 1 bytes.
    if (StartsWithTag(p, "</p>")) {
      CopyBytes(out, "\r\n\r\n", 4);
      out += 4;
    } else if (StartsWithTag(p, "<br>")) {
      CopyBytes(out, "\r\n", 2);
      out += 2;
    } else if (StartsWithTag(p, "<style>")) {
      const char* end = FindTag(p, "</style>");
      p = end != nullptr ? end + 8 : p + StrLength(p);
      continue;
    }
    const char* close = FindChar(p, '>');
    p = close != nullptr ? close + 1 : p + StrLength(p);
  }
  *out = 0;
  return plain;
}

size_t BuildHtmlDocument(const char* text, bool utf8Form, char* out) {
  bool html = IsHtml(text);
  const char* body = text;
  const char* afterSpaces = text;
  while (*afterSpaces == ' ') afterSpaces++;
  bool ownFrame = StartsWithTag(afterSpaces, "<html>");
  if (ownFrame) body = afterSpaces + 6;

  char* p = out;
  p = CopyString(p, "<html>");
  if (utf8Form) p = CopyString(p, kUtf8Head);
  p = CopyString(p, body);
  if (!ownFrame) p = CopyString(p, "</html>");
  if (!html) PlainToHtml(out, HtmlBufferSize(StrLength(text)));
  return StrLength(out);
}
