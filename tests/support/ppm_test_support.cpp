/*
 * Helpers for PPMd tests: reproducible sample data from a seed, round trips of our context model
 * through the oracle range coder, runs of the python3 ppmd module through temporary files and a
 * shell, and a decoder for a whole PPM entry. Availability of the module is probed once and cached
 * for the process. The reference helpers take the model memory in bytes, while the oracle-coder
 * helpers pass megabytes to StartAllocator.
 */
#include "support/ppm_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "pack/ppm_symbol_encoder.h"
#include "support/ppm_oracle_coder.h"
#include "unpack/ppm_model.h"
#include "unpack/ppm_symbol_decoder.h"

namespace {

// Each call advances *state and returns the new value, so one state variable yields one fixed
// sequence.
uint32_t NextRandom(uint32_t* state) {
  // xorshift32: fixed sequences without depending on the standard library's engines.
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Word pool for text samples, indexed by NextRandom modulo its 36 entries.
const char* const kWords[] = {
    "the",     "archive", "entry",  "of",      "and",    "to",     "volume", "header", "a",
    "is",      "data",    "in",     "packed",  "window", "filter", "model",  "block",  "for",
    "context", "symbol",  "with",   "install", "folder", "file",   "that",   "when",   "it",
    "size",    "order",   "memory", "escape",  "range",  "decoder", "table", "state",  "units"};

// The name holds the process id and the tag, so parallel test processes do not share files; within
// one process the same tag gives the same path and the file is overwritten.
std::string TempPath(const char* tag) {
  const char* dir = getenv("TMPDIR");
  std::ostringstream name;
  name << (dir != nullptr ? dir : "/tmp") << "/quz_ppm_" << getpid() << "_" << tag;
  return name.str();
}

// False when the file cannot be opened or the write fails, taken from the stream state after
// writing.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

// Reads the whole file; false only when it cannot be opened.
bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  data->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

const char kPython[] = "/usr/bin/python3";

// Arguments: source path, destination path, model order and memory in bytes; the encoder is
// flushed so its final bytes reach the file.
const char kEncodeScript[] =
    "import sys, ppmd\n"
    "src, dst, order, mem = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
    "data = open(src, 'rb').read()\n"
    "with open(dst, 'wb') as f:\n"
    "    e = ppmd.Ppmd7Encoder(f, order, mem)\n"
    "    e.encode(data)\n"
    "    e.flush()\n";

// The byte count comes from the caller because the decode call is given the exact output size.
const char kDecodeScript[] =
    "import sys, ppmd\n"
    "src, dst, order, mem, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])\n"
    "with open(src, 'rb') as f:\n"
    "    d = ppmd.Ppmd7Decoder(f, order, mem)\n"
    "    out = d.decode(size)\n"
    "open(dst, 'wb').write(out)\n";

// Writes the script to a temporary file, runs it with stderr discarded and deletes it; true only
// when the command's exit status is 0.
bool RunScript(const char* script, const std::string& args) {
  std::string scriptPath = TempPath("script.py");
  {
    std::ofstream f(scriptPath);
    f << script;
  }
  std::string command = std::string(kPython) + " " + scriptPath + " " + args + " 2>/dev/null";
  int status = system(command.c_str());
  remove(scriptPath.c_str());
  return status == 0;
}

}  // namespace

const char* SampleName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kText: return "text";
    case SampleKind::kBinary: return "binary";
    case SampleKind::kRandom: return "random";
    case SampleKind::kRepetitive: return "repetitive";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::vector<uint8_t> MakePpmSample(SampleKind kind, size_t size, uint32_t seed) {
  std::vector<uint8_t> out;
  out.reserve(size + 32);
  // Multiplying and adding 1 spreads nearby seeds apart, and seed 0 starts at state 1.
  uint32_t state = seed * 2654435761u + 1;
  switch (kind) {
    case SampleKind::kText:
      // Each pass adds one word and one separator: '.', ',' or a newline with 1 chance in 16 each,
      // otherwise a space.
      while (out.size() < size) {
        const char* word = kWords[NextRandom(&state) % (sizeof(kWords) / sizeof(kWords[0]))];
        out.insert(out.end(), word, word + strlen(word));
        uint32_t r = NextRandom(&state) % 16;
        out.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
      }
      break;
    case SampleKind::kBinary: {
      // Records of little-endian counters, small deltas and flag bytes, as in
      // executables and tables.
      uint32_t counter = 0x00401000;
      while (out.size() < size) {
        // Each 8-byte record: a little-endian counter rising by 4 to 67, a byte 0..3, a zero, a
        // byte 0xE8..0xEA and one random byte.
        counter += 4 + NextRandom(&state) % 64;
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        out.push_back(static_cast<uint8_t>(NextRandom(&state) % 4));
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(0xE8 + NextRandom(&state) % 3));
        out.push_back(static_cast<uint8_t>(NextRandom(&state)));
      }
      break;
    }
    case SampleKind::kRandom:
      while (out.size() < size) out.push_back(static_cast<uint8_t>(NextRandom(&state) >> 24));
      break;
    case SampleKind::kRepetitive: {
      const char pattern[] = "abcabcabd";
      while (out.size() < size) {
        // About one pass in 512 adds a single random byte; every other pass adds the 9-character
        // pattern.
        if (NextRandom(&state) % 512 == 0) {
          out.push_back(static_cast<uint8_t>(NextRandom(&state)));
        } else {
          out.insert(out.end(), pattern, pattern + sizeof(pattern) - 1);
        }
      }
      break;
    }
  }
  // Every generator can overshoot by up to one word, record or pattern, which the reserve of size
  // + 32 covers; the resize cuts to exactly size.
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeWithReferenceCoder(const std::vector<uint8_t>& data, int order, uint32_t memoryMb,
                                              PpmRunStats* stats) {
  std::vector<uint8_t> out;
  PpmContextModel model;
  // The allocator is started before the model, which builds its contexts in that memory.
  model.alloc.StartAllocator(memoryMb);
  model.StartModel(order);
  OracleRangeEncoder coder(&out);
  for (uint8_t b : data) EncodePpmSymbol(model, coder, b);
  // Flush shifts out five bytes, emitting the cached byte, any pending 0xFF bytes and the rest of
  // low.
  coder.Flush();
  if (stats != nullptr) {
    stats->restarts = model.restartCount;
    stats->glueRuns = model.alloc.glueRuns;
    stats->textBorrows = model.alloc.textBorrows;
  }
  return out;
}

// Stops early when DecodePpmSymbol returns a negative value, so the result can be shorter than
// size.
std::vector<uint8_t> DecodeWithReferenceCoder(const std::vector<uint8_t>& packed, size_t size, int order,
                                              uint32_t memoryMb) {
  std::vector<uint8_t> out;
  PpmContextModel model;
  model.alloc.StartAllocator(memoryMb);
  model.StartModel(order);
  OracleRangeDecoder coder(packed.data(), packed.size());
  while (out.size() < size) {
    int c = DecodePpmSymbol(model, coder);
    if (c < 0) break;
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

bool ReferencePpmAvailable(std::string* why) {
  // The probe checks that the interpreter is executable and that it can import ppmd; `why` is
  // filled only when it cannot.
  static int cached = -1;
  if (cached < 0) {
    std::string command = std::string(kPython) + " -c 'import ppmd' 2>/dev/null";
    cached = access(kPython, X_OK) == 0 && system(command.c_str()) == 0;
  }
  if (!cached && why != nullptr) {
    *why = "python3-ppmd reference not available (needs /usr/bin/python3 with the module ppmd)";
  }
  return cached != 0;
}

bool ReferenceEncode(const std::vector<uint8_t>& data, int order, uint32_t memoryBytes, std::vector<uint8_t>* out) {
  std::string in = TempPath("ref_in"), result = TempPath("ref_out");
  if (!WriteFile(in, data)) return false;
  std::ostringstream args;
  args << in << " " << result << " " << order << " " << memoryBytes;
  // The temporary files are removed whether the script or the read succeeded or not.
  bool ok = RunScript(kEncodeScript, args.str()) && ReadFile(result, out);
  remove(in.c_str());
  remove(result.c_str());
  return ok;
}

bool ReferenceDecode(const std::vector<uint8_t>& packed, size_t size, int order, uint32_t memoryBytes,
                     std::vector<uint8_t>* out) {
  std::string in = TempPath("ref_in"), result = TempPath("ref_out");
  if (!WriteFile(in, packed)) return false;
  std::ostringstream args;
  args << in << " " << result << " " << order << " " << memoryBytes << " " << size;
  bool ok = RunScript(kDecodeScript, args.str()) && ReadFile(result, out);
  remove(in.c_str());
  remove(result.c_str());
  return ok;
}

// Decodes bytes with the escape mechanism: the escape byte (2 until a block header changes it)
// introduces a command byte. Output stops at `limit`, though a final match can run past it.
std::vector<uint8_t> DecodePpmEntryForTest(const std::vector<uint8_t>& packed, bool* cleanEnd, size_t limit) {
  std::vector<uint8_t> out;
  *cleanEnd = false;
  PpmModel model;
  MemoryPpmSource source(packed);
  int escape = 2;
  if (!model.StartPpmBlock(source, &escape)) return out;
  while (out.size() < limit) {
    int c = model.DecodePpmByte();
    if (c < 0) break;
    if (c != escape) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int command = model.DecodePpmByte();
    // Command 0 starts a new block; decoding continues only when the next packed byte carries the
    // PPM block flag and that block starts.
    if (command == 0) {
      // Only PPMd blocks follow in these tests.
      if (source.pos < source.size && (source.data[source.pos] & kPpmBlockFlag) != 0 &&
          model.StartPpmBlock(source, &escape)) {
        continue;
      }
      break;
    }
    // Command 2 ends the entry; cleanEnd is set only when the source never read past its data.
    if (command == 2) {
      *cleanEnd = source.overrun == 0;
      break;
    }
    if (command < 0 || command == 3) break;
    if (command == 4 || command == 5) {
      uint32_t distance = 1, length = 0;
      int b[4];
      int n = command == 4 ? 4 : 1;
      for (int i = 0; i < n; i++) b[i] = model.DecodePpmByte();
      bool bad = false;
      for (int i = 0; i < n; i++) bad |= b[i] < 0;
      if (bad) break;
      // Command 4 reads a 24-bit distance plus 2 and a length plus 32: bytes 0,0,1,5 give distance
      // 3 and length 37. Command 5 reads only a length plus 4 and repeats the last byte.
      if (command == 4) {
        distance = (b[0] << 16) + (b[1] << 8) + b[2] + 2;
        length = b[3] + 32;
      } else {
        length = b[0] + 4;
      }
      // A distance beyond the bytes decoded so far stops decoding.
      if (distance > out.size()) break;
      // Copying one byte at a time lets a match overlap its own output, e.g. distance 1 repeats a
      // single byte.
      for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
      continue;
    }
    // Any other command, such as 1, stands for the escape byte itself as a literal.
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}
