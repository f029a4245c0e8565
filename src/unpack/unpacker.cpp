// The LZ/Huffman decoder loop, block headers and window output.
#include "unpack/unpacker.h"

#include <string.h>

#include "platform/memory.h"
#include "unpack/ppm_model.h"

namespace {

inline void Copy16(uint8_t* d, const uint8_t* s) {
  uint8_t t[16];
  memcpy(t, s, 16);
  memcpy(d, t, 16);
}
inline void Copy8(uint8_t* d, const uint8_t* s) {
  uint64_t t;
  memcpy(&t, s, 8);
  memcpy(d, &t, 8);
}

// Copies `n` bytes between regions that do not overlap (s + n <= d): any order of
// reads and writes gives what a byte loop gives, so short copies are two fixed-size
// moves that overlap each other inside the destination, never past its end.
inline void CopyDisjoint(uint8_t* d, const uint8_t* s, uint32_t n) {
  if (n >= 16) {
    for (uint32_t i = 0; i + 16 < n; i += 16) Copy16(d + i, s + i);
    Copy16(d + n - 16, s + n - 16);
  } else if (n >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else {
    // 1..3 bytes
    uint8_t a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
}

// Copies a match inside the window. `pos` is the destination, already below the
// window size. Semantics are those of a forward byte-by-byte copy with every
// position wrapped; the fast paths below only apply where they give the same bytes.
// No path writes past the end of the match: the bytes after it may be unflushed
// output, or the oldest window bytes that a distance near the window size still
// reaches.
//
// bench/unpack_bench BM_DecodeMatches (whole decoder, CPU time): 564 MB/s with
// the masked byte loop for every copy, 710 MB/s with unmasked 8-byte chunks and a
// byte tail. On the corpus most matches are short and far: the two loads of a
// 4..15-byte disjoint copy are the hottest instructions of `quz t` (perf), and
// they are cache misses on the source, which no copy shape avoids.
inline void CopyWindowBytes(uint8_t* window, uint32_t& pos, uint32_t length, uint32_t distance) {
  uint32_t src = (pos - distance) & kWindowMask;
  // Neither side may reach the window end: 260 covers the longest LZ match and the
  // caller checks PPMd copies, which can be longer, against the end explicitly.
  if (QUZ_LIKELY(src < kWindowSize - 300 && pos < kWindowSize - 300)) {
    uint8_t* d = window + pos;
    const uint8_t* s = window + src;
    pos += length;
    if (s < d) {
      size_t gap = static_cast<size_t>(d - s);
      if (gap >= length) {
        CopyDisjoint(d, s, length);
      } else if (gap >= 8) {
        // Overlapping, length > gap >= 8. Each chunk reads bytes wholly before the
        // ones it writes, all final already, so it sees exactly what a byte loop
        // would. The last chunk ends at the match end and rewrites up to 15 (7)
        // bytes of the previous chunk with the values they already hold.
        if (gap >= 16) {
          for (uint32_t i = 0; i + 16 < length; i += 16) Copy16(d + i, s + i);
          Copy16(d + length - 16, s + length - 16);
        } else {
          for (uint32_t i = 0; i + 8 < length; i += 8) Copy8(d + i, s + i);
          Copy8(d + length - 8, s + length - 8);
        }
      } else if (gap == 1) {
        memset(d, *s, length);
      } else {
        while (length-- != 0) *d++ = *s++;
      }
    } else if (s > d) {
      // Source ahead of the destination (a distance that wrapped): a forward byte
      // copy never reads what it wrote, which is memmove.
      memmove(d, s, length);
    }
    // s == d: every byte is copied onto itself.
    return;
  }
  // Uncommon case: near the window end, or the source wraps behind position 0.
  while (length-- != 0) {
    window[pos] = window[src];
    pos = (pos + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
}

}  // namespace

Unpacker::Unpacker(UnpackStream* stream) : io(stream) {
  inputBuffer = static_cast<uint8_t*>(MemReallocOrFail(nullptr, kInputBufferSize + kBitReaderPadding));
  memset(inputBuffer, 0, kInputBufferSize + kBitReaderPadding);
  input.buffer = inputBuffer;
  // The PPMd range decoder reads the buffer directly up to where NextPpmByte
  // would refill it.
  directBytes = inputBuffer;
  directPosition = &input.bitOffset;
  directLast = kInputBufferSize - 30;
  ppm = NewObject<PpmModel>();
  ClearDecodeTable(&literalTable);
  ClearDecodeTable(&distanceTable);
  ClearDecodeTable(&lowDistTable);
  ClearDecodeTable(&repLengthTable);
  ClearDecodeTable(&bitLengthTable);
}

Unpacker::~Unpacker() {
  ResetFilters();
  filterCatalogue.Clear();
  pendingFilters.Clear();
  lastLengths.Clear();
  if (!windowIsExternal) MemFree(window);
  DeleteObject(ppm);
  MemFree(inputBuffer);
  MemFree(filterBodyBuffer);
  MemFree(filterCodeBuffer);
}

void Unpacker::PrepareWindow(uint8_t* externalWindow) {
  if (!windowIsExternal) MemFree(window);
  window = nullptr;
  if (externalWindow != nullptr) {
    window = externalWindow;
    windowIsExternal = true;
  } else {
    window = static_cast<uint8_t*>(MemAlloc(kWindowSize));
    if (window == nullptr) FailNoMemory();
    // Zero-filled so that a damaged stream that reads before the start of its
    // output decodes the same way every time.
    memset(window, 0, kWindowSize);
    windowIsExternal = false;
  }
  ResetDecoder(false);
}

void Unpacker::ResetDecoder(bool solid) {
  if (!solid) {
    tablesRead = false;
    memset(recentDistances, 0, sizeof(recentDistances));
    lastDistance = 0;
    lastLength = 0;
    memset(prevLengths, 0, sizeof(prevLengths));
    ClearDecodeTable(&literalTable);
    ClearDecodeTable(&distanceTable);
    ClearDecodeTable(&lowDistTable);
    ClearDecodeTable(&repLengthTable);
    ClearDecodeTable(&bitLengthTable);
    decodePos = 0;
    flushPos = 0;
    ppmEscape = 2;
    blockKind = kBlockLz;
    ResetFilters();
  }
  input.Rewind();
  writtenSize = 0;
  inputTop = 0;
  inputBorder = 0;
  inputOverrunFlag = false;
  inputEnded = false;
  SetRunBorder();
}

bool Unpacker::RefillInput() {
  int32_t unread = static_cast<int32_t>(inputTop) - static_cast<int32_t>(input.BytePosition());
  if (unread < 0) return false;
  if (input.BytePosition() > 16384) {
    memmove(inputBuffer, inputBuffer + input.BytePosition(), static_cast<size_t>(unread));
    input.bitOffset &= 7;
    inputTop = static_cast<uint32_t>(unread);
  }
  int want = static_cast<int>((kInputBufferSize - inputTop) & ~15u);
  // Once the packed data has ended, later reads give nothing either; a stream cut
  // short (or its last bytes) is decoded with a refill check before every byte,
  // and the end of each entry was asking the source again for every byte.
  int got = want > 0 && !inputEnded ? io->ReadPacked(inputBuffer + inputTop, want) : 0;
  if (got == 0 && want > 0) inputEnded = true;
  if (got > 0) inputTop += static_cast<uint32_t>(got > want ? want : got);
  inputBorder = static_cast<int32_t>(inputTop) - 30;
  SetRunBorder();
  return got >= 0;
}

uint8_t Unpacker::NextPpmByte() {
  if (input.BytePosition() > kInputBufferSize - 30) {
    if (!RefillInput()) inputOverrunFlag = true;
    SetRunBorder();
  }
  uint32_t pos = input.BytePosition();
  // Only a stream read past its end gets here without a refill having moved the
  // position back; the byte is made up and the decoder loop stops on the flag.
  if (pos >= kInputBufferSize) {
    inputOverrunFlag = true;
    SetRunBorder();
    return 0;
  }
  input.bitOffset += 8;
  return inputBuffer[pos];
}

bool Unpacker::LoadHuffmanTables() {
  if (static_cast<int32_t>(input.BytePosition()) > static_cast<int32_t>(inputTop) - 25) {
    if (!RefillInput()) return false;
  }
  input.AlignToByte();
  uint32_t v = input.PeekBits16();
  if ((v & 0x8000) != 0) {
    blockKind = kBlockPpm;
    return ppm->StartPpmBlock(*this, &ppmEscape);
  }
  blockKind = kBlockLz;
  lastLowDist = 0;
  lowDistRepeat = 0;
  if ((v & 0x4000) == 0) memset(prevLengths, 0, sizeof(prevLengths));
  input.SkipBits(2);

  uint8_t bitLengths[kBitLengthSymbols];
  for (uint32_t i = 0; i < kBitLengthSymbols;) {
    uint32_t length = input.ReadBits(4);
    if (length == 15) {
      uint32_t zeros = input.ReadBits(4);
      if (zeros == 0) {
        bitLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros != 0 && i < kBitLengthSymbols; --zeros) bitLengths[i++] = 0;
      }
    } else {
      bitLengths[i++] = static_cast<uint8_t>(length);
    }
  }
  BuildDecodeTable(bitLengths, kBitLengthSymbols, &bitLengthTable);

  uint8_t lengths[kLengthTableSize];
  for (uint32_t i = 0; i < kLengthTableSize;) {
    if (static_cast<int32_t>(input.BytePosition()) > static_cast<int32_t>(inputTop) - 5) {
      if (!RefillInput()) return false;
    }
    uint32_t s = DecodeSymbol(bitLengthTable, input);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + prevLengths[i]) & 15);
      ++i;
    } else if (s < 18) {
      uint32_t n = s == 16 ? input.ReadBits(3) + 3 : input.ReadBits(7) + 11;
      // A repeat at index 0 has nothing to repeat; it repeats a zero length.
      uint8_t previous = i > 0 ? lengths[i - 1] : 0;
      for (; n != 0 && i < kLengthTableSize; --n) lengths[i++] = previous;
    } else {
      uint32_t n = s == 18 ? input.ReadBits(3) + 3 : input.ReadBits(7) + 11;
      for (; n != 0 && i < kLengthTableSize; --n) lengths[i++] = 0;
    }
  }
  tablesRead = true;
  if (input.BytePosition() > inputTop) return false;
  BuildDecodeTable(lengths, kLiteralSymbols, &literalTable);
  BuildDecodeTable(lengths + kLiteralSymbols, kDistanceSymbols, &distanceTable);
  BuildDecodeTable(lengths + kLiteralSymbols + kDistanceSymbols, kLowDistSymbols, &lowDistTable);
  BuildDecodeTable(lengths + kLengthTableSize - kRepLengthSymbols, kRepLengthSymbols, &repLengthTable);
  memcpy(prevLengths, lengths, sizeof(prevLengths));
  return true;
}

bool Unpacker::HandleBlockEnd() {
  uint32_t v = input.PeekBits16();
  bool newTables;
  bool entryEnds;
  if ((v & 0x8000) != 0) {
    input.SkipBits(1);
    newTables = true;
    entryEnds = false;
  } else {
    input.SkipBits(2);
    newTables = (v & 0x4000) != 0;
    entryEnds = true;
  }
  tablesRead = !newTables;
  if (entryEnds) return false;
  return LoadHuffmanTables();
}

void Unpacker::CopyMatch(uint32_t length, uint32_t distance) {
  CopyWindowBytes(window, decodePos, length, distance);
  decodePos &= kWindowMask;
}

// PPMd copies reach 287 bytes, past the 260-byte margin the loop keeps before
// unwritten output: flush first when the copy would reach it.
void Unpacker::CopyPpmMatch(uint32_t length, uint32_t distance) {
  uint32_t room = (flushPos - decodePos) & kWindowMask;
  if (flushPos != decodePos && room < length) FlushOutput();
  CopyMatch(length, distance);
}

void Unpacker::DecodeEntry(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (window == nullptr) PrepareWindow(nullptr);
  ResetDecoder(solid);
  if (!RefillInput()) return;
  if ((!solid || !tablesRead) && !LoadHuffmanTables()) return;
  for (;;) {
    StepResult result = blockKind == kBlockPpm ? DecodePpmSteps() : DecodeLzSteps();
    if (result == kStepAbandon) return;
    if (result == kStepStop) break;
  }
  FlushOutput();
}

// The hot loop: one symbol per step, literals first, rare symbols last.
//
// The decoder state lives in locals for the whole loop and goes back to the members
// only around the out-of-line calls (refill, flush, block end, filter definition).
// Working on the members directly made every window store a possible write to them
// (a byte store may alias anything), so the compiler reloaded and stored the bit
// offset, window position and distances on each step.
//
// Bits come from one unaligned 64-bit load per step (at least 57 valid bits). A
// quick-table literal then leaves enough bits for further literal look-ups without
// a new load, while the per-step checks (refill border, flush margin) still run on
// registers before each of them, so refills and flushes happen at exactly the steps
// where the one-symbol-per-step loop does them (flush timing is visible to filters).
// A match reloads once after its literal-table symbol: length extra bits (5),
// distance symbol (15), distance extra bits (14) and low-distance symbol (15) fit
// in the 57.
//
// Measured against the previous loop (members, one 32-bit peek per field, 8-byte
// copy chunks with a byte tail), CPU time in the same run on the shared machine:
// bench/unpack_bench BM_DecodeLiterals 204 -> 379 MB/s, BM_DecodeMatches 747 ->
// 1073 MB/s; `quz t` of the corpus's -m3 -s archive 0.32 -> 0.22 s together with
// the table build and call-filter scan changes (bench/corpus_bench.sh). An 11-bit
// quick table measured the same as 10 bits on the corpus (0.21-0.22 s both).
StepResult Unpacker::DecodeLzSteps() {
  uint8_t* const win = window;
  const uint8_t* const buf = inputBuffer;
  const DecodeTable& lit = literalTable;

  uint32_t off, pos, flush, refillAt;
  uint32_t rep0, rep1, rep2, rep3, lastDist, lastLen, lowRepeat, lowLast;
  auto load = [&] {
    off = input.bitOffset;
    pos = decodePos;
    flush = flushPos;
    // (off >> 3) > inputBorder  <=>  off >= refillAt
    refillAt = inputBorder < 0 ? 0 : (static_cast<uint32_t>(inputBorder) + 1) * 8;
    rep0 = recentDistances[0];
    rep1 = recentDistances[1];
    rep2 = recentDistances[2];
    rep3 = recentDistances[3];
    lastDist = lastDistance;
    lastLen = lastLength;
    lowRepeat = lowDistRepeat;
    lowLast = lastLowDist;
  };
  auto save = [&] {
    input.bitOffset = off;
    decodePos = pos;
    recentDistances[0] = rep0;
    recentDistances[1] = rep1;
    recentDistances[2] = rep2;
    recentDistances[3] = rep3;
    lastDistance = lastDist;
    lastLength = lastLen;
    lowDistRepeat = lowRepeat;
    lastLowDist = lowLast;
  };
  // The free-space test of every step, kept exact: it decides when the window is
  // flushed, and so whether a pending filter runs (flushPos may equal the
  // window size after an entry that ended on the window's last byte).
  auto spaceLow = [&] { return ((flush - pos) & kWindowMask) < 260 && flush != pos; };
  load();

  for (;;) {
    pos &= kWindowMask;
    if (QUZ_UNLIKELY(off >= refillAt)) {
      save();
      bool ok = RefillInput();
      load();
      if (!ok) return kStepStop;
    }
    if (QUZ_UNLIKELY(spaceLow())) {
      save();
      FlushOutput();
      load();
      if (writtenSize > expectedSize) return kStepAbandon;
    }

    uint64_t bits = PeekBits64At(buf, off);
    uint32_t valid = 64 - (off & 7);
    uint32_t entry = lit.quick[bits >> (64 - kQuickBits)];
    // Run of short literals on the loaded bits. Each pass is one step: the checks
    // of the next step run before its look-up, and any that fires (or too few
    // bits left) sends the step back to the top, which redoes it in full.
    while (QUZ_LIKELY(entry - 1 < kQuickLiteralEnd)) {
      uint32_t length = entry & 15;
      win[pos++] = static_cast<uint8_t>(entry >> 4);
      off += length;
      bits <<= length;
      valid -= length;
      pos &= kWindowMask;
      if (QUZ_UNLIKELY(valid < 16 || off >= refillAt || spaceLow())) goto next_step;
      entry = lit.quick[bits >> (64 - kQuickBits)];
    }
    {
      uint32_t symbol, length;
      if (QUZ_LIKELY(entry != 0)) {
        symbol = entry >> 4;
        length = entry & 15;
      } else {
        // uncommon case: a code longer than the quick table
        symbol = DecodeCascadePeek(lit, static_cast<uint32_t>(bits >> 48), &length);
      }
      off += length;
      if (symbol < 256) {
        win[pos++] = static_cast<uint8_t>(symbol);
        continue;
      }
      bits = PeekBits64At(buf, off);
      // Takes n <= 16 bits off the top of `bits`.
      auto take = [&](uint32_t n) {
        uint32_t v = static_cast<uint32_t>(bits >> 48) >> (16 - n);
        bits <<= n;
        off += n;
        return v;
      };
      auto decode = [&](const DecodeTable& table) {
        uint32_t n;
        uint32_t v = DecodeFromBits(table, bits, &n);
        bits <<= n;
        off += n;
        return v;
      };
      if (symbol >= kSymbolMatch) {
        uint32_t index = symbol - kSymbolMatch;
        uint32_t matchLength = kLengthBase[index] + kMatchMinLength + take(kLengthBits[index]);
        uint32_t slot = decode(distanceTable);
        uint32_t extra = kDistanceSlots.bits[slot];
        uint32_t distance = kDistanceSlots.base[slot] + 1;
        if (slot <= kLastPlainSlot) {
          distance += take(extra);
        } else {
          if (extra > 4) distance += take(extra - 4) << 4;
          if (lowRepeat > 0) {
            --lowRepeat;
            distance += lowLast;
          } else {
            uint32_t low = decode(lowDistTable);
            if (low == kLowDistRepeat) {
              lowRepeat = 15;
              distance += lowLast;
            } else {
              distance += low;
              lowLast = low;
            }
          }
        }
        matchLength += LengthBonus(distance);
        PushRecentDistance(rep0, rep1, rep2, rep3, distance);
        lastDist = distance;
        lastLen = matchLength;
        CopyWindowBytes(win, pos, matchLength, distance);
        continue;
      }
      if (symbol >= kSymbolShort) {
        uint32_t index = symbol - kSymbolShort;
        uint32_t distance = kShortBase[index] + 1u + take(kShortBits[index]);
        PushRecentDistance(rep0, rep1, rep2, rep3, distance);
        lastDist = distance;
        lastLen = 2;
        CopyWindowBytes(win, pos, 2, distance);
        continue;
      }
      if (symbol >= kSymbolRecent) {
        uint32_t distance = UseRecentDistance(symbol - kSymbolRecent, rep0, rep1, rep2, rep3);
        uint32_t r = decode(repLengthTable);
        uint32_t matchLength = kLengthBase[r] + kRecentMinLength + take(kLengthBits[r]);
        lastDist = distance;
        lastLen = matchLength;
        CopyWindowBytes(win, pos, matchLength, distance);
        continue;
      }
      if (symbol == kSymbolRepeatLast) {
        if (lastLen != 0) CopyWindowBytes(win, pos, lastLen, lastDist);
        continue;
      }
      // Uncommon cases: end of block and filter definitions.
      save();
      bool ok = symbol == kSymbolBlockEnd ? HandleBlockEnd() : ReadFilterFromLz();
      load();
      if (!ok) return kStepStop;
      if (blockKind == kBlockPpm) return kStepSwitchBlock;
    }
  next_step:;
  }
}

// The checks before each decoded byte (overrun, refill, room in the window) are
// made once per run of bytes: the run stops where one of them could next give
// another answer, so they act at the same bytes as they would one by one.
StepResult Unpacker::DecodePpmSteps() {
  for (;;) {
    decodePos &= kWindowMask;
    if (inputOverrunFlag) return kStepStop;
    // The same refill as in LZ steps: with short reads (volume ends, decryption
    // chunks) the buffer would otherwise run dry in the middle of a PPMd block.
    // A run stops after the byte whose code passes the border (RunGoesOn).
    if (QUZ_UNLIKELY(static_cast<int32_t>(input.BytePosition()) > inputBorder)) {
      if (!RefillInput()) return kStepStop;
    }
    if (FreeSpaceLow()) {
      FlushOutput();
      if (writtenSize > expectedSize) return kStepAbandon;
    }
    // Up to the window's end, and while the room before unwritten output stays at
    // least 260 bytes (FreeSpaceLow); one byte when a flush left less.
    uint32_t run = kWindowSize - decodePos;
    if (flushPos != decodePos) {
      uint32_t room = (flushPos - decodePos) & kWindowMask;
      uint32_t untilLow = room >= 260 ? room - 259 : 1;
      if (untilLow < run) run = untilLow;
    }
    uint32_t stored;
    int c = ppm->DecodePpmRun(window + decodePos, run, ppmEscape, &stored);
    decodePos += stored;
    if (c == PpmModel::kPpmRunPaused) continue;
    if (c == -1) {
      ppm->ResetPpmAfterError();
      blockKind = kBlockLz;
      return kStepStop;
    }
    int escape = ppm->DecodePpmByte();
    switch (escape) {
      case 0:
        if (!LoadHuffmanTables()) return kStepStop;
        if (blockKind == kBlockLz) return kStepSwitchBlock;
        break;
      case 2:
      case -1:
        return kStepStop;
      case 3:
        if (!ReadFilterFromPpm()) return kStepStop;
        break;
      case 4: {
        uint32_t distance = 0;
        for (int i = 0; i < 3; ++i) {
          int b = ppm->DecodePpmByte();
          if (b == -1) return kStepStop;
          distance = (distance << 8) | static_cast<uint32_t>(b);
        }
        int b = ppm->DecodePpmByte();
        if (b == -1) return kStepStop;
        CopyPpmMatch(static_cast<uint32_t>(b) + 32, distance + 2);
        break;
      }
      case 5: {
        int b = ppm->DecodePpmByte();
        if (b == -1) return kStepStop;
        CopyPpmMatch(static_cast<uint32_t>(b) + 4, 1);
        break;
      }
      default:
        window[decodePos++] = static_cast<uint8_t>(c);
        break;
    }
  }
}

void Unpacker::EmitBytes(const uint8_t* bytes, uint32_t count) {
  if (writtenSize >= expectedSize) return;
  int64_t room = expectedSize - writtenSize;
  size_t give = static_cast<int64_t>(count) < room ? count : static_cast<size_t>(room);
  io->WriteUnpacked(bytes, give);
  writtenSize += count;
}

void Unpacker::WriteWindowSpan(uint32_t from, uint32_t to) {
  if (from <= to) {
    EmitBytes(window + from, to - from);
  } else {
    EmitBytes(window + from, kWindowSize - from);
    EmitBytes(window, to);
  }
}
