// Translation files for installers: `quz lang template` writes one listing every
// text the module shows, with its key; `quz a -sfx -l FILE` checks an edited one
// and places it before the archive, where the module looks for its table.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct TranslationTable;

// The template: a header explaining the format, then for the text direction, each
// dialog's size and every message and dialog text a comment with the original and
// the entry `key="text"`. With `current` (a table loaded from an installer) the
// values are that table's translations; without, the originals, so the template
// as it stands changes nothing.
std::string TranslationTemplate(const TranslationTable* current);

// Checks a translation file and turns it into the block the module reads (the
// marker line first). Empty on success; otherwise the reason, with the 1-based
// line in *line (0 when it concerns the whole file).
std::string BuildTranslationBlock(const std::vector<uint8_t>& file, std::vector<uint8_t>& block,
                                  size_t* line);

// Why `module` cannot carry a translation table right after it, or empty when it
// can: the module's loader searches a limited prefix and stops at its first marker.
std::string CheckModuleForTranslation(const std::vector<uint8_t>& module);
