/*
 * Checks an installer script stored as an archive comment against the way the installer reads it,
 * and returns notes sorted by line. The comment is first turned into the ANSI text the installer
 * gets: a UTF-16 comment goes through the installer's own conversion, and the characters that do
 * not survive the trip back are recorded. Line starts are then indexed, and each line is read with
 * the installer's line reader and checked for its command. ArchiveNames tells whether a program or
 * shortcut target named in the script is among the archive's entries and suggests the nearest
 * name. blockEnd tracks Text and License blocks, so that their lines are not taken for commands.
 */
#include "cli/script_check.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>

#include "archive/comment.h"
#include "cli/engine_names.h"
#include "installer/script.h"
#include "pack/input_scan.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Fields split from each value; Shortcut reads the first three (place, target, folder).
constexpr int kFieldCount = 6;
// A text block is cut where it would pass this many characters.
constexpr size_t kTextBlockLimit = 65531;
// Script text quoted in a note is cut to this many characters.
constexpr size_t kQuoteLength = 60;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two
// texts, ignoring ASCII case: "Titel" is one from "Title".
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j characters of b,
  // so time and memory grow with n times m.
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; i++) d[i][0] = i;
  for (size_t j = 0; j <= m; j++) d[0][j] = j;
  for (size_t i = 1; i <= n; i++) {
    for (size_t j = 1; j <= m; j++) {
      size_t cost = FoldAscii(a[i - 1]) == FoldAscii(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of two neighbours costs one edit: "Titel" against "Title" reaches 1 here instead of
      // the 2 that two substitutions would cost.
      if (i > 1 && j > 1 && FoldAscii(a[i - 1]) == FoldAscii(b[j - 2]) &&
          FoldAscii(a[i - 2]) == FoldAscii(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::string WithSlashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The line (from 1) that position `at` of a text is on; LF, CR LF and a lone CR
// each end a line.
template <typename Text>
size_t LineOf(const Text& text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at; i++) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) line++;
  }
  return line;
}

std::string CodePointName(uint32_t c) {
  char text[16];
  // At least four hex digits, more beyond the basic plane: 0xE9 gives U+00E9 and 0x1F600 gives
  // U+1F600.
  FormatStringN(text, sizeof(text), c > 0xFFFF ? "U+%X" : "U+%04X", c);
  return text;
}

// Characters of the UTF-16 script that do not survive the conversion to the
// ANSI code page, per line: what each one becomes ("?", or a look-alike).
struct LostCharacter {
  // One UTF-16 unit, or two for a surrogate pair.
  std::u16string character;
  std::string becomes;  // UTF-8; empty when nothing is left of it
};

// The archive's names as the installer's file lookups see them in the
// destination: ANSI, '\' between folders, and every folder that a name implies.
class ArchiveNames {
 public:
  // Each '\' after the first character yields the prefix before it as a folder: "a\b\c.txt" adds
  // "a" and "a\b". Files keep their order and duplicates; folders are sorted and made unique.
  explicit ArchiveNames(const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) {
      std::string ansi = ToAnsi(name);
      for (size_t i = 0; i < ansi.size(); i++)
        if (ansi[i] == '\\' && i > 0) folders.push_back(ansi.substr(0, i));
      files.push_back(ansi);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  }

  // The match ignores case and is made on the Normal form of the name.
  bool Holds(const char* name) const { return Find(files, name) || Find(folders, name); }
  // "." is the destination itself.
  bool HoldsFolder(const char* name) const { return Normal(name) == "." || Find(folders, name); }

  // The name the author most likely meant: the same file name in a folder (the
  // shortest such path), else a name a few typing errors away. Empty when none.
  std::string Nearest(const char* name) const {
    // The first pass takes entries with the same final name, ignoring case; the shortest path
    // wins, and the earlier one wins a tie.
    std::string wanted = Normal(name);
    const char* last = NameStart(wanted.c_str());
    std::string best;
    for (const std::string& file : files) {
      if (CompareNoCase(NameStart(file.c_str()), last) == 0 &&
          (best.empty() || file.size() < best.size()))
        best = file;
    }
    if (!best.empty()) return best;
    size_t bestDistance = 0;
    for (const std::string& file : files) {
      // Lengths more than 3 apart cannot be within 3 edits, so the costly distance is skipped for
      // them.
      if (file.size() + 3 < wanted.size() || wanted.size() + 3 < file.size()) continue;
      size_t distance = EditDistance(wanted, file);
      // Also at most a third of the wanted length: "setpu.exe" (9 characters) against "setup.exe"
      // is 1 edit, and 3 ≤ 9, so it is suggested.
      if (distance <= 3 && distance * 3 <= wanted.size() &&
          (best.empty() || distance < bestDistance)) {
        best = file;
        bestDistance = distance;
      }
    }
    return best;
  }

  // '\' between folders, and no leading ".\", as a lookup relative to the
  // current folder resolves it.
  static std::string Normal(const char* name) {
    std::string normal = name;
    std::replace(normal.begin(), normal.end(), '/', '\\');
    while (normal.size() >= 2 && normal[0] == '.' && normal[1] == '\\') normal.erase(0, 2);
    return normal;
  }

  // Callbacks for SplitProgram and SplitShortcutTarget; the context must point to an ArchiveNames.
  static bool Exists(const char* name, void* context) {
    return static_cast<const ArchiveNames*>(context)->Holds(name);
  }
  static bool IsFolder(const char* name, void* context) {
    return static_cast<const ArchiveNames*>(context)->HoldsFolder(name);
  }

 private:
  static std::string ToAnsi(const std::u16string& name) {
    // Four bytes per unit plus one leave room for any multibyte form; characters with no ANSI form
    // become "?", and a failed conversion gives an empty name.
    std::string out(name.size() * 4 + 1, '\0');
    int length = OsWideCharToMultiByte(kCpAcp, 0, reinterpret_cast<const WChar*>(name.c_str()),
                                       static_cast<int>(name.size()), &out[0],
                                       static_cast<int>(out.size()), "?", nullptr);
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
  }

  static bool Find(const std::vector<std::string>& names, const char* name) {
    std::string wanted = Normal(name);
    // An empty name never matches, so "" or a bare ".\" is never found.
    if (wanted.empty()) return false;
    for (const std::string& known : names)
      if (CompareNoCase(known.c_str(), wanted.c_str()) == 0) return true;
    return false;
  }

  std::vector<std::string> files;    // every entry, folders too
  std::vector<std::string> folders;  // the folders that the names imply
};

class Checker {
 public:
  // text must be filled before FindLineStarts, which LineAt and every later note depend on.
  Checker(const CommentBytes& comment, const std::vector<std::u16string>& names) : archive(names) {
    if (comment.unicode)
      TakeUnicode(comment.bytes);
    else
      TakeAnsi(comment.bytes);
    FindLineStarts();
  }

  // Lost-character notes first, then line ends, then the lines; the stable sort keeps that order
  // among the notes of one line.
  std::vector<ScriptNote> Run() {
    for (const auto& lost : lostByLine) NoteLost(lost.first, lost.second);
    CheckLineEnds();
    ReadLines();
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ScriptNote& a, const ScriptNote& b) { return a.line < b.line; });
    return notes;
  }

 private:
  // --- The text as the installer gets it ---

  void TakeAnsi(const std::vector<uint8_t>& bytes) {
    // The installer's text stops at the first zero byte, and zeroLine records the line it is on.
    if (bytes.empty()) return;
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(bytes.data(), 0, bytes.size()));
    size_t length = zero != nullptr ? static_cast<size_t>(zero - bytes.data()) : bytes.size();
    text.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    if (zero != nullptr) zeroLine = LineOf(text, length);
  }

  void TakeUnicode(const std::vector<uint8_t>& bytes) {
    // Fewer than two bytes leave the text empty. Units are read little-endian, and an odd last
    // byte is dropped.
    if (bytes.size() < 2) return;
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    size_t zero = units.find(u'\0');
    if (zero != std::u16string::npos) {
      // The text is cut at the first zero unit before the lost characters are looked for.
      zeroLine = LineOf(units, zero);
      units.resize(zero);
    }
    FindLostCharacters(units);
    // The installer's own conversion, so that the lines read below are its lines.
    ByteArray converted;
    // UnicodeCommentToAnsi works on the buffer it is given and returns the ANSI length, so it gets
    // a copy of the whole comment.
    converted.Create(bytes.size());
    if (!bytes.empty()) memcpy(converted.Data(), bytes.data(), bytes.size());
    size_t length = UnicodeCommentToAnsi(converted);
    text.assign(reinterpret_cast<const char*>(converted.Data()), length);
  }

  void FindLostCharacters(const std::u16string& units) {
    // Lines are counted as in LineOf; ASCII always survives, so only units from 0x80 on are
    // tested.
    size_t line = 1;
    for (size_t i = 0; i < units.size(); i++) {
      char16_t c = units[i];
      if (c == u'\n' || (c == u'\r' && (i + 1 >= units.size() || units[i + 1] != u'\n'))) line++;
      if (c < 0x80) continue;
      // A valid surrogate pair is tested as one character; a lone surrogate is tested alone.
      bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                  units[i + 1] <= 0xDFFF;
      size_t count = pair ? 2 : 1;
      std::u16string character = units.substr(i, count);
      i += count - 1;
      char ansi[8];
      // A character is lost unless converting it to ANSI and back gives the same units.
      int bytes = OsWideCharToMultiByte(kCpAcp, 0, reinterpret_cast<const WChar*>(character.data()),
                                        static_cast<int>(count), ansi, sizeof(ansi), nullptr, nullptr);
      WChar back[4];
      int backUnits = bytes > 0 ? OsMultiByteToWideChar(kCpAcp, 0, ansi, bytes, back, 4) : 0;
      if (backUnits == static_cast<int>(count) &&
          memcmp(back, character.data(), count * sizeof(WChar)) == 0)
        continue;
      // Each distinct character is listed once per line.
      std::vector<LostCharacter>& lost = lostByLine[line];
      bool seen = false;
      for (const LostCharacter& known : lost) seen = seen || known.character == character;
      if (!seen) lost.push_back({character, bytes > 0 ? AnsiToUtf8(ansi, static_cast<size_t>(bytes)) : ""});
    }
  }

  void FindLineStarts() {
    // lineStarts[k] is the offset where line k+1 begins, so the count of starts not after an
    // offset is its line number. Example: with starts {0, 4, 9}, offset 5 gives 2.
    lineStarts.push_back(0);
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
        lineStarts.push_back(i + 1);
    }
  }

  size_t LineAt(size_t offset) const {
    return static_cast<size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) -
                               lineStarts.begin());
  }

  // --- Notes ---

  void Note(size_t line, const std::string& what) { notes.push_back({line, what}); }

  // Script text for a note: UTF-8, cut when long.
  static std::string Quote(const char* ansi) {
    // The cut is made on the ANSI bytes before conversion, and "..." marks it.
    size_t length = strlen(ansi);
    bool cut = length > kQuoteLength;
    std::string shown = AnsiToUtf8(ansi, cut ? kQuoteLength : length);
    return cut ? shown + "..." : shown;
  }

  void NoteLost(size_t line, const std::vector<LostCharacter>& lost) {
    std::string list;
    for (size_t i = 0; i < lost.size(); i++) {
      const LostCharacter& c = lost[i];
      uint32_t code = c.character[0];
      // A pair decodes as 0x10000 + (high - 0xD800) * 1024 + (low - 0xDC00): D83D DE00 gives
      // 0x1F600.
      if (c.character.size() == 2) code = 0x10000 + ((code - 0xD800) << 10) + (c.character[1] - 0xDC00);
      // Separators give "a", "a and b", "a, b and c".
      list += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ");
      list += "'" + ToUtf8(c.character) + "' (" + CodePointName(code) + ") becomes " +
              (c.becomes.empty() ? std::string("nothing") : "'" + c.becomes + "'");
    }
    Note(line, "not in the ANSI code page the installer reads the script in (" +
                   std::to_string(OsGetACP()) + " on this computer): " + list);
  }

  void CheckLineEnds() {
    if (zeroLine != 0) {
      Note(zeroLine, "the script holds a zero character here; the installer reads nothing after "
                     "it (a UTF-16 file needs its byte-order mark)");
    }
    // Only the first lone CR gets a note, since the note speaks for every such line.
    for (size_t i = 0; i + 1 < text.size(); i++) {
      if (text[i] == '\r' && text[i + 1] != '\n') {
        Note(LineAt(i), "a carriage return without a line feed: the installer expects CR LF or "
                        "LF line ends and skips the character after a CR, here and on every such "
                        "line");
        return;
      }
    }
  }

  // --- Lines and commands ---

  struct Line {
    // Buffers for one line as the installer reads it.
    char key[kScriptLineSize];
    char value[kScriptLineSize];
    char fields[kFieldCount][kScriptLineSize];
    bool hasEquals;
    bool truncated;
    const char* next;
    size_t number;
  };

  void ReadLines() {
    // On the heap, since the line holds eight buffers of kScriptLineSize.
    std::unique_ptr<Line> line(new Line);
    const char* start = text.c_str();
    const char* p = start;
    size_t lastTruncatedLine = 0;
    bool continuation = false;  // the rest of a cut line
    for (;;) {
      // Returns where the next line starts, or null at the end of the text.
      const char* next = ReadScriptLineAsWritten(p, line->key, line->value, kScriptLineSize,
                                                 &line->truncated, &line->hasEquals);
      if (next == nullptr) break;
      line->next = next;
      line->number = LineAt(static_cast<size_t>(p - start));
      const char* field = line->value;
      // Each call returns the rest of the value after one field.
      for (int i = 0; i < kFieldCount; i++) field = SplitField(field, line->fields[i], kScriptLineSize);
      // A long line yields several reads that all start on the same script line, so
      // lastTruncatedLine lets only the first one add a note.
      if (line->truncated && line->number != lastTruncatedLine) {
        lastTruncatedLine = line->number;
        Note(line->number, "longer than " + std::to_string(kScriptLineSize - 1) +
                               " characters: the installer cuts the line there and reads the "
                               "rest as a line of its own");
      }
      // The rest of a cut line is a line of its own to the installer: it matters
      // only when it happens to be a command.
      if (!continuation || FindScriptCommand(line->key) != kNoCommand)
        CheckLine(*line, static_cast<size_t>(p - start));
      // The next read is the rest of this line when this one was cut.
      continuation = line->truncated;
      p = next;
    }
  }

  void CheckLine(Line& line, size_t offset) {
    ScriptCommand command = FindScriptCommand(line.key);
    // blockEnd comes from an earlier CheckBlock; the lines before it are the text of that block.
    bool inBlock = offset < blockEnd;
    if (inBlock) {
      // A block that never closes has been reported once for all its lines.
      if (command != kNoCommand && !blockOpen) {
        Note(line.number, "this line of the " + std::string(ScriptKeyword(blockCommand)) +
                              " block (line " + std::to_string(blockLine) +
                              ") is also carried out as a " + ScriptKeyword(command) + " command");
      }
      if (command == kNoCommand || blockOpen) return;
    }
    switch (command) {
      case kNoCommand:
        CheckUnknown(line);
        break;
      case kCommandPath: {
        // A leading quote does not count toward the length.
        const char* path = line.value[0] == '"' ? line.value + 1 : line.value;
        size_t length = strlen(path);
        if (length >= kNameSize) {
          Note(line.number, "the installer skips this Path: it has " + std::to_string(length) +
                                " characters, and a path may have " +
                                std::to_string(kNameSize - 1) + " at most");
        }
        break;
      }
      case kCommandSetup:
      case kCommandPresetup:
        CheckProgram(line, command == kCommandPresetup);
        break;
      case kCommandSilent:
        CheckSilent(line);
        break;
      case kCommandOverwrite:
        // An empty value passes, and only the first character is judged.
        if (line.value[0] != 0 && line.value[0] != '0' && line.value[0] != '1' && line.value[0] != '2') {
          Note(line.number, "the installer skips Overwrite=" + Quote(line.value) +
                                ": the value must start with 0 (ask), 1 (replace) or 2 (keep)");
        }
        break;
      case kCommandText:
        // Text with '=' is a one-line value; without it a block follows, while License always
        // takes a block.
        if (!line.hasEquals) CheckBlock(line, command);
        break;
      case kCommandLicense:
        CheckBlock(line, command);
        break;
      case kCommandDelete:
        if (line.value[0] != 0 && !StaysInside(line.value)) {
          Note(line.number, "the installer skips Delete=" + Quote(line.value) +
                                ": only names inside the destination folder are deleted");
        }
        break;
      case kCommandShortcut:
        CheckShortcut(line);
        break;
      case kCommandTitle:
      case kCommandTempMode:
      case kCommandSavePath:
        break;
    }
  }

  void CheckUnknown(const Line& line) {
    const char* key = line.key;
    const char* first = key;
    while (IsBlank(*first)) first++;
    // Blank lines and remarks (";", "#", "//" ...) are meant to be skipped.
    if (!IsAsciiLetter(*first)) return;
    std::string word(first);
    while (!word.empty() && IsBlank(word.back())) word.pop_back();
    std::string shown = Quote(key);
    // Without '=', only "keyword word" gets a note. Example: "Title Setup" is noted with
    // Title=Setup, while "Title My Setup" is prose and passes.
    if (!line.hasEquals && word.find_first_of(" \t") != std::string::npos) {
      // Words without '=' are prose unless they read as a keyword and a value.
      size_t blank = word.find_first_of(" \t");
      std::string keyword = word.substr(0, blank);
      // word is trimmed at its end and holds a blank, so a non-blank always follows that blank.
      std::string rest = word.substr(word.find_first_not_of(" \t", blank));
      ScriptCommand meant = FindScriptCommand(keyword.c_str());
      if (meant == kNoCommand || rest.find_first_of(" \t") != std::string::npos) return;
      Note(line.number, "'" + shown + "' is no command and the installer ignores the line; a "
                        "value follows an equals sign: " + ScriptKeyword(meant) + "=" +
                        AnsiToUtf8(rest.c_str(), rest.size()));
      return;
    }
    std::string what = "'" + shown + "' is no command and the installer ignores the line";
    // A keyword with blanks around it, as in " Title =x", is not matched by the installer, yet
    // trimmed it names a command.
    ScriptCommand meant = FindScriptCommand(word.c_str());
    if (meant != kNoCommand) {
      const char* value = line.value;
      while (IsBlank(*value)) value++;
      Note(line.number, what + ": no space may stand around the keyword; write " +
                            ScriptKeyword(meant) + (line.hasEquals ? "=" + Quote(value) : ""));
      return;
    }
    ScriptCommand nearest = kNoCommand;
    size_t nearestDistance = 0;
    // At most 2 edits, and twice the distance below the keyword's length: "Seup" against "Setup"
    // is 1 edit and 2 < 5, while 2 edits never match a 4-letter keyword.
    for (int i = 0; i < kNoCommand; i++) {
      std::string keyword = ScriptKeyword(static_cast<ScriptCommand>(i));
      size_t distance = EditDistance(word, keyword);
      if (distance <= 2 && distance * 2 < keyword.size() &&
          (nearest == kNoCommand || distance < nearestDistance)) {
        nearest = static_cast<ScriptCommand>(i);
        nearestDistance = distance;
      }
    }
    if (nearest != kNoCommand) what += std::string("; did you mean ") + ScriptKeyword(nearest) + "?";
    Note(line.number, what);
  }

  void CheckSilent(const Line& line) {
    char c = line.value[0];
    if (c == 0 || c == '0' || c == '1' || c == '2') return;
    if (IsDigitChar(c)) {
      Note(line.number, std::string("Silent=") + c + " is no mode of the installer: 0 (dialogs), "
                        "1 (hidden) or 2 (unattended)");
    } else {
      Note(line.number, "the installer reads Silent=" + Quote(line.value) +
                            " as Silent=2 (unattended): only a first digit 0, 1 or 2 chooses "
                            "the mode");
    }
  }

  void CheckBlock(const Line& line, ScriptCommand command) {
    TextBlockEnd end;
    const char* stop;
    // The installer's own block reader is used for where and how the block ends; the text itself
    // is freed at once.
    char* block = ReadTextBlock(line.next, &end, &stop);
    MemFree(block);
    // Where the block's lines end: at the end of the script, or after the line
    // that ended the block (its '}', or the line that did not fit).
    size_t stopOffset = stop != nullptr ? static_cast<size_t>(stop - text.c_str()) : text.size();
    std::string keyword = ScriptKeyword(command);
    // An unclosed block with text after its line: blockOpen then silences every later line.
    if (end == TextBlockEnd::kScriptEnd && *line.next != 0) {
      Note(line.number, "the block of this " + keyword + " never closes: every line to the end "
                        "of the script is part of its text (a line starting with } ends it)");
      if (stopOffset > blockEnd) blockOpen = true;
    } else if (end == TextBlockEnd::kFull) {
      // Lines beyond the limit are dropped, and the lines up to the '}' are skipped so that
      // blockEnd covers them too.
      Note(line.number, "the block of this " + keyword + " passes " + FormatCount(kTextBlockLimit) +
                            " characters: the installer leaves out its lines from line " +
                            std::to_string(LineAt(stopOffset - 1)) + " on");
      // The lines left out up to the '}' are still the author's text, no commands.
      char skipped[kScriptLineSize];
      bool truncated;
      bool hasEquals;
      const char* p = stop;  // after the line left out
      const char* next;
      while ((next = ReadScriptLineAsWritten(p, skipped, nullptr, sizeof(skipped), &truncated,
                                             &hasEquals)) != nullptr &&
             skipped[0] != '}')
        p = next;
      // blockEnd lands at the start of the '}' line, which is then read as an ordinary line;
      // CheckUnknown passes it because it does not start with a letter.
      stopOffset = static_cast<size_t>(p - text.c_str());
    }
    // blockEnd only grows, so a block inside an already covered range changes nothing.
    if (stopOffset > blockEnd) {
      blockEnd = stopOffset;
      blockCommand = command;
      blockLine = line.number;
    }
  }

  void CheckProgram(const Line& line, bool presetup) {
    const char* keyword = presetup ? "Presetup" : "Setup";
    size_t length = strlen(line.value);
    if (length >= kProgramCommandLimit) {
      Note(line.number, std::string("the installer skips this ") + keyword + ": it has " +
                            std::to_string(length) + " characters, and may have " +
                            std::to_string(kProgramCommandLimit - 1) + " at most");
      return;
    }
    char command[kScriptLineSize];
    // SplitProgram gets a writable copy of the value.
    CopyString(command, line.value);
    const char* parameters;
    const char* program = SplitProgram(command, &parameters, ArchiveNames::IsFolder, &archive);
    size_t programLength = strlen(program);
    // A parameters pointer inside the program's own text means a '/' started the parameters
    // without ending the name.
    if (parameters != nullptr && parameters > program && parameters < program + programLength) {
      // A '/' after a name that is no folder starts the parameters but does not
      // end the name, so the program is not found.
      Note(line.number, "the installer looks for the program " + Quote(program) +
                            ", with the parameters '" + Quote(parameters) +
                            "': a '/' after a file's name starts the parameters but stays in "
                            "the name; put a space before them");
      return;
    }
    // A name that is found once ".exe" is added needs no note.
    std::string withExe = std::string(program) + ".exe";
    if (archive.Holds(withExe.c_str())) return;  // found as the name with ".exe"
    CheckName(line.number, std::string(keyword) + " program", program,
              presetup ? "unless the destination holds it already, the installer skips it"
                       : "the installer then looks for it in the destination and on the "
                         "user's computer, and fails when it finds none");
  }

  void CheckShortcut(Line& line) {
    // An empty place is allowed; any other place is judged by its upper-cased first character.
    char where = UpperOemChar(line.fields[0][0]);
    if (where != 0 && where != 'D' && where != 'P' && where != 'S' && where != 'T') {
      Note(line.number, "the shortcut's place '" + Quote(line.fields[0]) +
                            "' starts with none of D (desktop), P (programs menu), S (start "
                            "menu) or T (startup): it goes on the desktop");
    }
    if (line.fields[2][0] != 0 && !StaysInside(line.fields[2])) {
      Note(line.number, "the installer skips this Shortcut: its folder '" + Quote(line.fields[2]) +
                            "' leaves the special folder");
    }
    const char* arguments;
    // SplitShortcutTarget runs on fields[1] before CheckName reads that field.
    SplitShortcutTarget(line.fields[1], &arguments, ArchiveNames::Exists, &archive);
    CheckName(line.number, "Shortcut target", line.fields[1],
              "unless the destination holds it already, the shortcut leads nowhere");
  }

  // A program or target named relative to the destination must come from the
  // archive. Names with variables, absolute ones and ones that climb out of the
  // destination name something of the user's computer, unknown here.
  void CheckName(size_t lineNumber, const std::string& what, const char* name,
                 const char* otherwise) {
    // Empty names, names with '%', and names that leave the destination are not checked.
    if (name[0] == 0 || FindChar(name, '%') != nullptr || !StaysInside(name)) return;
    if (archive.Holds(name)) return;
    std::string note = what + " " + Quote(name) + " is not in the archive";
    std::string nearest = archive.Nearest(name);
    if (nearest.empty()) {
      note += std::string(" (") + otherwise + ")";
    } else {
      note += "; " + AnsiToUtf8(WithSlashes(nearest).c_str(), nearest.size()) + " is";
      // The common slip: a folder added whole where its contents were meant.
      std::string normal = ArchiveNames::Normal(name);
      // The hint is given when the suggestion has exactly one '\' and its part after that matches
      // the name: "bin\setup.exe" for "setup.exe" suggests storing the contents of bin.
      size_t slash = nearest.find('\\');
      if (slash != std::string::npos && nearest.find('\\', slash + 1) == std::string::npos &&
          CompareNoCase(nearest.c_str() + slash + 1, normal.c_str()) == 0) {
        std::string folder = AnsiToUtf8(nearest.c_str(), slash);
        note += " (quz a -C " + folder + " . stores the contents of " + folder + " at the top)";
      }
    }
    Note(lineNumber, note);
  }

  // Thousands are grouped from the right: 65531 gives "65,531".
  static std::string FormatCount(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
  }

  ArchiveNames archive;
  std::string text;  // ANSI, as the installer holds it
  std::vector<size_t> lineStarts;
  // Keyed by line, so the lost-character notes come out in line order.
  std::map<size_t, std::vector<LostCharacter>> lostByLine;
  // 0 when the script holds no zero character.
  size_t zeroLine = 0;
  // The text block that the lines up to blockEnd belong to.
  size_t blockEnd = 0;
  bool blockOpen = false;  // it runs to the end of the script
  ScriptCommand blockCommand = kNoCommand;
  size_t blockLine = 0;
  std::vector<ScriptNote> notes;
};

}  // namespace

// Each call builds a new Checker and runs it once.
std::vector<ScriptNote> CheckScript(const CommentBytes& comment,
                                    const std::vector<std::u16string>& archiveNames) {
  return Checker(comment, archiveNames).Run();
}
