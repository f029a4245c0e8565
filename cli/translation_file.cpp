/*
 * Builds and checks translation tables for the installer module. TemplateEntries lists every
 * replaceable text: the direction, each dialog's scale and texts, then the message table. Each
 * text is keyed by the eight-hex-digit TranslationKey of its kind, context and original.
 * TranslationTemplate prints these texts as commented KEY="TEXT" lines. BuildTranslationBlock
 * validates an edited file line by line against the same keys, then wraps it with the marker and a
 * closing zero byte. CheckModuleForTranslation makes sure the module holds no marker and fits in
 * the range its loader searches.
 */
#include "cli/translation_file.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <set>

#include "runtime/messages.h"
#include "runtime/translation.h"

namespace {

// The dialog texts of the module, read from its resource script when quz is built.
struct DialogText {
  const char* dialog;
  const char* text;
};
const DialogText kDialogTexts[] = {
#include "dialog_texts.inc"
};

// The line that starts the table; BuildTranslationBlock puts it first, and
// CheckModuleForTranslation refuses a module already containing it.
const char kMarker[] = "***messages**";
// The length without the array's terminating zero: 13 characters.
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;
// The module searches 64 chunks of 8192 bytes that overlap by 16 for the marker.
constexpr size_t kMarkerReach = 64 * (8192 - 16);

// kDirection is the single LTR/RTL entry, kScale one WIDTH*HEIGHT entry per dialog, kDialog a
// dialog text and kMessage a message-table text; the kind picks the translation kind and the check
// CheckValue applies.
enum class EntryKind { kDirection, kScale, kDialog, kMessage };

struct TemplateEntry {
  EntryKind kind;
  const char* context;   // the dialog name; null for messages and the direction
  std::string original;  // the untranslated text
  // The id from the message table, printed in the template's comment; zero for the other kinds.
  int messageId;
  // Eight lower-case hex digits from KeyText, the form CheckLine requires.
  std::string key;
};

std::string KeyText(uint32_t key) {
  char text[16];
  // %08x gives eight digits for any 32-bit key, e.g. 0x1a2b becomes 00001a2b.
  snprintf(text, sizeof(text), "%08x", key);
  return text;
}

TemplateEntry MakeEntry(EntryKind kind, const char* context, const std::string& original,
                        int messageId = 0) {
  // Only messages use the message kind. The direction is keyed under the context "LTR" with the
  // original "LTR". A scale entry is keyed under its dialog name with an empty original.
  int translationKind = kind == EntryKind::kMessage ? kTranslateMessage : kTranslateDialog;
  const char* keyContext = kind == EntryKind::kDirection ? "LTR" : context;
  TemplateEntry entry{kind, context, original, messageId,
                      KeyText(TranslationKey(translationKind, keyContext, original.c_str()))};
  return entry;
}

// Every text a translation can replace, in the template's order: the direction,
// then each dialog (its size first), then the messages.
std::vector<TemplateEntry> TemplateEntries() {
  std::vector<TemplateEntry> entries;
  entries.push_back(MakeEntry(EntryKind::kDirection, nullptr, "LTR"));
  std::vector<std::string> dialogs;
  for (const DialogText& text : kDialogTexts) {
    // Collects dialog names in table order, skipping a name equal to the one before, so rows
    // grouped by dialog give each name once.
    if (dialogs.empty() || dialogs.back() != text.dialog) dialogs.push_back(text.dialog);
  }
  for (const std::string& dialog : dialogs) {
    const char* name = nullptr;
    std::set<std::string> seen;
    for (const DialogText& text : kDialogTexts) {
      if (dialog != text.dialog) continue;
      // The first text of a dialog also emits its scale entry, so the size comes before that
      // dialog's texts.
      if (name == nullptr) {
        name = text.dialog;
        entries.push_back(MakeEntry(EntryKind::kScale, name, ""));
      }
      // A text twice in one dialog has one key: one entry covers both.
      if (seen.insert(text.text).second) entries.push_back(MakeEntry(EntryKind::kDialog, name, text.text));
    }
  }
  int id = 0;
  // Walks the message table until MessageTableEntry returns null, each message's number coming
  // back through id.
  for (size_t i = 0; const char* text = MessageTableEntry(i, &id); i++) {
    entries.push_back(MakeEntry(EntryKind::kMessage, nullptr, text, id));
  }
  return entries;
}

// The value as written between the quotes: the module reads \n \r \t \" \\ back.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The printf conversions of a message ("%s", "%d", ...) in order; "%%" is none.
std::vector<std::string> Conversions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      i++;
      continue;
    }
    // Skips flags, width, precision and length letters, then takes one more character as the
    // conversion: "%-5ld" stops at d and yields "%-5ld".
    size_t end = i + 1;
    while (end < text.size() && strchr("-+ #0123456789.lhz", text[end]) != nullptr) end++;
    found.push_back(text.substr(i, end + 1 - i));
    // Resumes after the conversion letter, since the loop's i++ steps past end.
    i = end;
  }
  return found;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "WIDTH*HEIGHT" in percent, each 1..10000.
bool IsScale(const std::string& text) {
  // "120*110" splits at the star into 120 and 110, both in range; "0*100" fails, and so does
  // "100*" with its empty digits.
  size_t star = text.find('*');
  if (star == std::string::npos) return false;
  auto percent = [](const std::string& digits) {
    // Five digits at most keep atoi well inside int before the range check.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    int value = atoi(digits.c_str());
    return value >= 1 && value <= 10000;
  };
  return percent(text.substr(0, star)) && percent(text.substr(star + 1));
}

// One line of a translation file. Empty when it is fine; an entry's key and
// unescaped text go to *key and *text.
std::string CheckLine(const std::string& line, std::string* key, std::string* text) {
  // Cleared first so that a blank, comment or marker line hands the caller no key, which the
  // caller takes as a line to skip.
  key->clear();
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) first++;
  if (first == line.size() || line[first] == '#') return std::string();
  // The marker line, as the template writes it, passes like a comment.
  if (line.compare(0, kMarkerLength, kMarker) == 0) return std::string();
  if (first != 0) return "an entry must start at the beginning of the line";
  size_t digits = 0;
  while (digits < line.size() && digits < 8 && IsHexDigit(line[digits])) digits++;
  if (digits < 8) {
    return "expected an entry KEY=\"TEXT\", a comment starting with # or an empty line";
  }
  // Upper case is refused because keys are matched as text against KeyText's lower-case form.
  for (size_t i = 0; i < 8; i++) {
    if (line[i] >= 'A' && line[i] <= 'F') return "the key must be written in lower-case hexadecimal";
  }
  if (line.size() < 10 || line[8] != '=' || line[9] != '"') return "expected =\" after the key";
  std::string value;
  bool closed = false;
  for (size_t i = 10; i < line.size(); i++) {
    char c = line[i];
    // Only the five escapes that Escaped writes are decoded; any other backslash is kept as
    // written.
    if (c == '\\' && i + 1 < line.size() && strchr("nrt\"\\", line[i + 1]) != nullptr) {
      char next = line[++i];
      value += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
      continue;
    }
    // A quote ends the text only when nothing but blanks follows it. An inner quote is kept
    // literally: for the text a"b" (first quote not escaped), the value read is a"b.
    if (c == '"') {
      size_t rest = i + 1;
      while (rest < line.size() && IsBlank(line[rest])) rest++;
      if (rest == line.size()) {
        closed = true;
        break;
      }
    }
    value += c;
  }
  if (!closed) return "the text has no closing quote (\\\" is a quote inside the text)";
  // The limit leaves room for the terminating zero in a kTranslationTextSize buffer, the size
  // TranslationTemplate reads translations into.
  if (value.size() > kTranslationTextSize - 1) {
    return "the text is " + std::to_string(value.size()) + " characters; the installer shows at most " +
           std::to_string(kTranslationTextSize - 1);
  }
  *key = line.substr(0, 8);
  *text = value;
  return std::string();
}

// What a known key's translation must respect.
std::string CheckValue(const TemplateEntry& entry, const std::string& text) {
  switch (entry.kind) {
    case EntryKind::kDirection:
      if (text != "LTR" && text != "RTL") return "the text direction must be LTR or RTL";
      break;
    case EntryKind::kScale:
      if (!IsScale(text)) {
        return std::string("the size of ") + entry.context +
               " must be WIDTH*HEIGHT in percent (1..10000), like 120*110";
      }
      break;
    case EntryKind::kMessage:
      // The installer fills the message in with these: one missing, added or
      // of another type would print garbage or crash it.
      if (Conversions(text) != Conversions(entry.original)) {
        return "the translation must keep the placeholders of \"" + Escaped(entry.original) +
               "\" (such as %s) in the same order";
      }
      break;
    // Dialog texts take anything; only the length and quoting checks in CheckLine apply to them.
    case EntryKind::kDialog: break;
  }
  return std::string();
}

}  // namespace

std::string TranslationTemplate(const TranslationTable* current) {
  std::string out;
  // The marker heads the template, so the file can be given back unchanged.
  out += kMarker;
  out += " quzsfx translation table\n"
         "#\n"
         "# The texts of the installer, to translate. Put the file into an installer:\n"
         "#   quz a -sfx [MODULE] -l THIS-FILE -z SCRIPT setup.exe FILES...\n"
         "#\n"
         "# Each text has a comment with the original, then its entry:\n"
         "#   KEY=\"TEXT\"\n"
         "# Change only the TEXT between the quotes; the KEY names the original text\n"
         "# and must stay as it is. An entry left unchanged or deleted shows the\n"
         "# original. In the text \\n is a line break, \\t a tab, \\\" a quote and \\\\ a\n"
         "# backslash. In dialog texts & marks the next letter as the control's\n"
         "# keyboard shortcut. Messages must keep their placeholders (%s) in order.\n"
         "# A text is at most 255 characters, written in the Windows code page of the\n"
         "# users' systems. Lines starting with # are comments.\n"
         "#\n"
         "# Text direction: LTR for left to right, RTL for right to left (every\n"
         "# dialog is mirrored, for Arabic or Hebrew).\n";
  const char* dialog = nullptr;
  bool messages = false;
  for (const TemplateEntry& entry : TemplateEntries()) {
    std::string value = entry.original;
    // Scale entries have no original text; 100*100 is the unchanged size.
    if (entry.kind == EntryKind::kScale) value = "100*100";
    if (current != nullptr) {
      char translated[kTranslationTextSize];
      int kind = entry.kind == EntryKind::kMessage ? kTranslateMessage : kTranslateDialog;
      // The same kind and context as MakeEntry uses, so Translate looks the text up under the key
      // printed next to it.
      const char* context = entry.kind == EntryKind::kDirection ? "LTR" : entry.context;
      if (Translate(*current, entry.original.c_str(), translated, sizeof(translated), context, kind))
        value = translated;
    }
    // Each dialog's heading is printed once, at its scale entry, which TemplateEntries puts before
    // that dialog's texts; the messages get one heading before the first of them.
    if (entry.kind == EntryKind::kScale && entry.context != dialog) {
      dialog = entry.context;
      out += std::string("\n# ---- Dialog ") + dialog + " ----\n"
             "# Size in percent of the original, WIDTH*HEIGHT: 120*110 makes the dialog\n"
             "# 20 % wider and 10 % taller and moves and resizes its controls to match.\n";
    } else if (entry.kind == EntryKind::kMessage && !messages) {
      messages = true;
      out += "\n# ---- Messages ----\n";
    }
    if (entry.kind == EntryKind::kDialog) out += "# " + Escaped(entry.original) + "\n";
    if (entry.kind == EntryKind::kMessage) {
      out += "# " + std::to_string(entry.messageId) + ": " + Escaped(entry.original) + "\n";
    }
    out += entry.key + "=\"" + Escaped(value) + "\"\n";
  }
  return out;
}

std::string BuildTranslationBlock(const std::vector<uint8_t>& file, std::vector<uint8_t>& block,
                                  size_t* lineNumber) {
  *lineNumber = 0;
  // Maps each key to its template entry; the pointers point into entries, which stays unchanged
  // until the function returns.
  std::map<std::string, const TemplateEntry*> known;
  std::vector<TemplateEntry> entries = TemplateEntries();
  for (const TemplateEntry& entry : entries) known[entry.key] = &entry;
  // Maps each key to the line where it first appeared, for the duplicate error.
  std::map<std::string, size_t> given;

  size_t start = 0;
  // A byte order mark is no text of the table; an editor may write one.
  if (file.size() >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) start = 3;
  std::string text(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
  size_t number = 0;
  for (size_t pos = 0; pos < text.size();) {
    number++;
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end;
    // Accepts \n, \r\n and a lone \r as line ends: \r\n advances by two, any other by one, and
    // each counts as one line.
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    *lineNumber = number;
    if (line.find('\0') != std::string::npos) {
      return "a zero byte, which would end the table there: the file must be text";
    }
    std::string key, value;
    std::string problem = CheckLine(line, &key, &value);
    if (!problem.empty()) return problem;
    // Blank, comment and marker lines carry no key.
    if (key.empty()) continue;
    auto earlier = given.find(key);
    if (earlier != given.end()) {
      return "the key " + key + " was already given on line " + std::to_string(earlier->second) +
             " (the installer would use that one)";
    }
    given[key] = number;
    auto entry = known.find(key);
    // Keys that the template does not list are kept without a value check.
    if (entry != known.end()) {
      problem = CheckValue(*entry->second, value);
      if (!problem.empty()) return problem;
    }
  }

  block.clear();
  // The marker is added only when the text does not already begin with it, so a template file is
  // kept as it is.
  if (text.compare(0, kMarkerLength, kMarker) != 0) {
    block.insert(block.end(), kMarker, kMarker + kMarkerLength);
    block.push_back('\n');
  }
  block.insert(block.end(), text.begin(), text.end());
  // Ensures the last line ends before the zero byte; block is never empty here, since an empty
  // text gets the marker line.
  if (block.back() != '\n' && block.back() != '\r') block.push_back('\n');
  // The limit is checked before the closing zero byte is appended.
  if (block.size() > kTranslationBlockSize) {
    *lineNumber = 0;
    return "the table is " + std::to_string(block.size()) + " bytes; the installer reads at most " +
           std::to_string(kTranslationBlockSize);
  }
  // The archive follows: a zero byte ends the table before its bytes.
  block.push_back('\0');
  *lineNumber = 0;
  return std::string();
}

std::string CheckModuleForTranslation(const std::vector<uint8_t>& module) {
  // Tries every offset, comparing the first byte before calling memcmp.
  for (size_t i = 0; i + kMarkerLength <= module.size(); i++) {
    if (module[i] == '*' && memcmp(module.data() + i, kMarker, kMarkerLength) == 0) {
      return "the module already holds a translation table, which the installer would "
             "read instead of the one given";
    }
  }
  // The loader's reach works out to 64 × (8192 − 16) = 523264 bytes; a module larger than that is
  // refused.
  if (module.size() > kMarkerReach) {
    return "the module is " + std::to_string(module.size()) +
           " bytes; the installer looks for its translation table within the first " +
           std::to_string(kMarkerReach) + " bytes only";
  }
  return std::string();
}
