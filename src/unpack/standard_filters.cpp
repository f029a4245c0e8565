// Native versions of the seven standard filter programs. Each must leave memory
// exactly as the bytecode would; every address they touch stays inside the
// machine's memory whatever the registers say.
#include <string.h>

#include "unpack/audio_predictor.h"
#include "unpack/filter_machine.h"
#include "platform/byte_order.h"

namespace {

// First position in [i, end) holding 0xE8 (or 0xE9 when `jumpsToo`), else end.
// Eight bytes per test: (b & mask) ^ 0xE8 is zero exactly at the wanted bytes, and
// the zero-byte test below has no false answer for "some byte is zero". On the
// corpus's -m3 -s archive the byte-at-a-time scan was 11% of `quz t` (perf), 2.4%
// with this one; bench/unpack_bench BM_X86CallFilter (a call byte in 60): 1.1 ->
// 7.4 GB/s CPU.
inline uint32_t FindCallByte(const uint8_t* mem, uint32_t i, uint32_t end, bool jumpsToo) {
  const uint64_t mask = jumpsToo ? 0xFEFEFEFEFEFEFEFEull : ~0ull;
  const uint8_t mask8 = static_cast<uint8_t>(mask);
  for (; end - i >= 8; i += 8) {
    uint64_t x;
    memcpy(&x, mem + i, 8);
    x = (x & mask) ^ 0xE8E8E8E8E8E8E8E8ull;
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) break;
  }
  for (; i < end; ++i) {
    if ((mem[i] & mask8) == 0xE8) return i;
  }
  return end;
}

void RunX86Filter(uint8_t* mem, uint32_t n, uint32_t fileOffset, bool jumpsToo) {
  if (n >= kFilterGlobalAddress || n < 4) return;
  for (uint32_t i = 0; i < n - 4;) {
    i = FindCallByte(mem, i, n - 4, jumpsToo);
    if (i >= n - 4) break;
    ++i;
    uint32_t offset = i + fileOffset;
    int32_t address = static_cast<int32_t>(LoadLe32(mem + i));
    if (address < 0) {
      if (static_cast<int32_t>(static_cast<uint32_t>(address) + offset) >= 0) {
        StoreLe32(mem + i, static_cast<uint32_t>(address) + 0x1000000u);
      }
    } else if (address < 0x1000000) {
      StoreLe32(mem + i, static_cast<uint32_t>(address) - offset);
    }
    i += 4;
  }
}

void RunIa64Filter(uint8_t* mem, uint32_t n, uint32_t fileOffset) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n >= kFilterGlobalAddress || n < 21) return;
  uint32_t f = fileOffset >> 4;
  for (uint32_t p = 0; p < n - 21; p += 16, ++f) {
    int32_t t = static_cast<int32_t>(mem[p] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t m = kSlotMasks[t];
    for (uint32_t j = 0; j < 3; ++j) {
      if ((m & (1u << j)) == 0) continue;
      uint32_t s = 41 * j + 5;
      uint32_t opPos = s + 37;
      uint32_t op = (LoadLe32(mem + p + opPos / 8) >> (opPos % 8)) & 0xF;
      if (op != 5) continue;
      uint32_t fieldPos = s + 13;
      uint8_t* at = mem + p + fieldPos / 8;
      uint32_t word = LoadLe32(at);
      uint32_t shift = fieldPos % 8;
      uint32_t value = (word >> shift) & 0xFFFFF;
      value = (value - f) & 0xFFFFF;
      word = (word & ~(0xFFFFFu << shift)) | (value << shift);
      StoreLe32(at, word);
    }
  }
}

inline int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

void RunRgbFilter(uint8_t* mem, uint32_t n, uint32_t r0, uint32_t r1) {
  if (n >= 0x1E000 || static_cast<int32_t>(r1) < 0) return;
  const uint8_t* src = mem;
  uint8_t* dest = mem + n;
  // The width comes from the stream; positions derived from it are wrapped into
  // the machine's memory like every access the bytecode makes.
  int32_t width = static_cast<int32_t>(r0 - 3);
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; ++c) {
    uint32_t previous = 0;
    for (uint32_t i = c; i < n; i += 3) {
      int32_t u = static_cast<int32_t>(static_cast<uint32_t>(i) - static_cast<uint32_t>(width));
      uint32_t predicted = previous;
      if (u >= 3) {
        int32_t above = mem[(n + static_cast<uint32_t>(u)) & kFilterMemoryMask];
        int32_t aboveLeft = mem[(n + static_cast<uint32_t>(u) - 3) & kFilterMemoryMask];
        int32_t p = static_cast<int32_t>(previous);
        int32_t estimate = above + p - aboveLeft;
        int32_t pa = Abs32(estimate - p);
        int32_t pb = Abs32(estimate - above);
        int32_t pc = Abs32(estimate - aboveLeft);
        if (pa <= pb && pa <= pc)
          predicted = static_cast<uint32_t>(p);
        else if (pb <= pc)
          predicted = static_cast<uint32_t>(above);
        else
          predicted = static_cast<uint32_t>(aboveLeft);
      }
      previous = (predicted - src[s++]) & 0xFF;
      dest[i] = static_cast<uint8_t>(previous);
    }
  }
  for (uint32_t i = r1; n >= 2 && i < n - 2; i += 3) {
    uint8_t g = dest[i + 1];
    dest[i] = static_cast<uint8_t>(dest[i] + g);
    dest[i + 2] = static_cast<uint8_t>(dest[i + 2] + g);
  }
}

void RunAudioFilter(uint8_t* mem, uint32_t n, uint32_t channels) {
  if (n >= 0x1E000) return;
  const uint8_t* src = mem;
  uint8_t* dest = mem + n;
  uint32_t s = 0;
  // Channels past the block length have no bytes; stopping there keeps a huge
  // channel count from spinning through empty passes.
  uint32_t used = channels < n ? channels : n;
  for (uint32_t c = 0; c < used; ++c) {
    AudioPredictor lane;
    for (uint64_t i = c; i < n; i += channels) {
      uint32_t predicted = lane.Predict();
      dest[i] = lane.Step(predicted, src[s++]);
    }
  }
}

void RunDeltaFilter(uint8_t* mem, uint32_t n, uint32_t channels) {
  if (n >= 0x1E000) return;
  uint32_t s = 0;
  uint32_t used = channels < n ? channels : n;
  for (uint32_t c = 0; c < used; ++c) {
    uint32_t previous = 0;
    for (uint64_t q = n + c; q < 2 * n; q += channels) {
      previous = (previous - mem[s++]) & 0xFF;
      mem[q] = static_cast<uint8_t>(previous);
    }
  }
}

}  // namespace

void FilterMachine::RunStandardFilter(uint32_t number) {
  uint8_t* mem = memory;
  uint32_t n = registers[4];
  switch (number) {
    case kFilterX86Call:
    case kFilterX86CallJmp:
      RunX86Filter(mem, n, registers[6], number == kFilterX86CallJmp);
      break;
    case kFilterIa64:
      RunIa64Filter(mem, n, registers[6]);
      break;
    case kFilterRgb:
      WriteWord(kFilterGlobalAddress + kGlobalOutputAddress, n);
      RunRgbFilter(mem, n, registers[0], registers[1]);
      break;
    case kFilterAudio:
      WriteWord(kFilterGlobalAddress + kGlobalOutputAddress, n);
      RunAudioFilter(mem, n, registers[0]);
      break;
    case kFilterDelta:
      WriteWord(kFilterGlobalAddress + kGlobalOutputAddress, n);
      RunDeltaFilter(mem, n, registers[0]);
      break;
    case kFilterUpperCase: {
      if (n >= 0x1E000) break;
      uint32_t s = 0;
      uint32_t q = n;
      while (s < n) {
        uint8_t b = mem[s++];
        if (b == 2) {
          b = mem[s++];
          if (b != 2) b = static_cast<uint8_t>(b - 32);
        }
        mem[q++] = b;
      }
      WriteWord(kFilterGlobalAddress + kGlobalBlockLength, q - n);
      WriteWord(kFilterGlobalAddress + kGlobalOutputAddress, n);
      break;
    }
    default:
      break;
  }
}
