// The LZ/Huffman decoder of unpack versions 29 and 36, with PPMd blocks and
// filters. One Unpacker serves a whole extraction and keeps its state across the
// entries of a solid archive.
#pragma once
#include "platform/base.h"
#include "unpack/bit_reader.h"
#include "platform/memory.h"
#include "unpack/decode_table.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_format.h"
#include "unpack/ppm_byte_source.h"
#include "unpack/unpack_stream.h"

class PpmModel;

constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kInputBufferSize = 32768;
constexpr uint32_t kMaxFilterCatalogue = 1025;

enum BlockKind : uint8_t { kBlockLz, kBlockPpm };

// What a run of decoding steps ends with.
enum StepResult : uint8_t {
  kStepSwitchBlock,  // the block kind changed: go on with the other decoder
  kStepStop,         // the entry ends: flush and return
  kStepAbandon,      // more than the expected size was written: return at once
};

// One catalogue filter or one pending application of it.
struct FilterEntry {
  uint32_t blockStart;
  uint32_t blockLength;
  uint32_t execCount;
  bool nextWindow;
  uint32_t parent;
  FilterProgram program;
};

class Unpacker : public PpmByteSource {
 public:
  explicit Unpacker(UnpackStream* io);
  ~Unpacker() override;
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Uses the caller's window (kWindowSize bytes, not freed here) or allocates one.
  void PrepareWindow(uint8_t* externalWindow);
  void SetExpectedSize(int64_t size) { expectedSize = size; }
  // Versions 29 and 36 decode one entry; any other version produces nothing.
  void DecodeEntry(int version, bool solid);

  // PPMd byte rule over the input buffer.
  uint8_t NextPpmByte() override;

  int64_t WrittenSize() const { return writtenSize; }

 private:
  void ResetDecoder(bool solid);
  bool RefillInput();
  bool LoadHuffmanTables();
  bool HandleBlockEnd();
  StepResult DecodeLzSteps();
  StepResult DecodePpmSteps();
  void CopyMatch(uint32_t length, uint32_t distance);
  void CopyPpmMatch(uint32_t length, uint32_t distance);

  // Output.
  void EmitBytes(const uint8_t* bytes, uint32_t count);
  void WriteWindowSpan(uint32_t from, uint32_t to);
  void FlushOutput();
  // A run of PPMd bytes stops after the byte whose code passes the refill border,
  // or at once after an overrun.
  void SetRunBorder() { runBorder = inputOverrunFlag ? -1 : inputBorder; }
  bool FreeSpaceLow() const {
    return ((flushPos - decodePos) & kWindowMask) < 260 && flushPos != decodePos;
  }

  // Filters (unpack_filters.cpp).
  bool ReadFilterFromLz();
  bool ReadFilterFromPpm();
  bool RegisterFilter(uint32_t first, const uint8_t* body, uint32_t bodyLength);
  void ResetFilters();
  void RunFilter(FilterProgram* program);
  void RunPendingFilter(FilterEntry* pending);
  void DestroyFilterEntry(FilterEntry* entry);

  UnpackStream* io;
  BitReader input;
  uint8_t* inputBuffer = nullptr;
  uint32_t inputTop = 0;
  int32_t inputBorder = 0;
  // Set when the PPMd byte source ran out of buffer with the packed data used up;
  // the decoder loop stops on it (an otherwise endless run on a damaged stream).
  bool inputOverrunFlag = false;
  // Set when a refill got no bytes: the entry's packed data has ended (ReadPacked
  // then gives 0 for good), so later refills skip the call.
  bool inputEnded = false;

  PpmModel* ppm = nullptr;
  int ppmEscape = 2;

  DecodeTable literalTable;
  DecodeTable distanceTable;
  DecodeTable lowDistTable;
  DecodeTable repLengthTable;
  DecodeTable bitLengthTable;

  bool tablesRead = false;
  uint32_t recentDistances[4] = {};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;
  uint32_t decodePos = 0;
  uint32_t flushPos = 0;
  uint8_t prevLengths[kLengthTableSize] = {};
  BlockKind blockKind = kBlockLz;
  uint8_t* window = nullptr;
  bool windowIsExternal = false;
  int64_t expectedSize = 0;
  int64_t writtenSize = 0;
  uint32_t lastLowDist = 0;
  uint32_t lowDistRepeat = 0;

  FilterMachine machine;
  // Elements are pointers: entries own heap lists and are never moved by value.
  GrowArray<FilterEntry*> filterCatalogue;
  GrowArray<FilterEntry*> pendingFilters;
  GrowArray<uint32_t> lastLengths;
  uint32_t lastFilterIndex = 0;
  uint8_t* filterBodyBuffer = nullptr;  // the private reader of a definition
  uint8_t* filterCodeBuffer = nullptr;  // bytecode of a new catalogue filter
};
