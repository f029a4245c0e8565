// The PPMd var.H context model without its coder: the statistics, the procedures
// that update them after a symbol, and the model start and restart. The decoding and
// encoding loops (ppm_symbol_decoder.h, pack/ppm_symbol_encoder.h) are templates over
// the range coder and drive this model through its public fields.
#pragma once
#include "unpack/ppm_allocator.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int kPpmMaxOrder = 64;
constexpr int kPpmMaxFreq = 124;
constexpr int kPpmIntervalBits = 7;
constexpr int kPpmPeriodBits = 7;
constexpr int kPpmTotalBits = kPpmIntervalBits + kPpmPeriodBits;
constexpr uint32_t kPpmInterval = 1u << kPpmIntervalBits;
constexpr uint32_t kPpmBinScale = 1u << kPpmTotalBits;

// Secondary escape estimation: an adaptive escape frequency for masked contexts.
struct PpmSeeContext {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;

  void Init(uint32_t initValue) {
    shift = kPpmPeriodBits - 4;
    summ = static_cast<uint16_t>(initValue << shift);
    count = 4;
  }
  uint32_t Mean() {
    uint32_t mean = summ >> shift;
    summ = static_cast<uint16_t>(summ - mean);
    return mean + (mean == 0);
  }
  void Update() {
    if (shift < kPpmPeriodBits && --count == 0) {
      summ = static_cast<uint16_t>(summ + summ);
      count = static_cast<uint8_t>(3 << shift++);
    }
  }
};

// The first state at or after `p` that holds `symbol`, which the caller knows to be
// in the list. Eight states (48 bytes) at a time: one compare of all their bytes,
// kept at the symbol bytes (every sixth), so the place comes from the lowest set
// bit with no branch per state, whose exit the data makes hard to predict. It may
// read up to 47 bytes past the state it finds, still inside the heap's slack.
inline PpmState* FindState(PpmState* p, uint8_t symbol) {
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi8(static_cast<char>(symbol));
  for (;; p += 8) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
    // Symbol bytes at 0, 6, 12 | 18, 24, 30 | 36, 42: bits 6 * i of the 48.
    uint64_t hits =
        (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), key)) & 0x1041u) |
        static_cast<uint64_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)), key)) &
            0x4104u)
            << 16 |
        static_cast<uint64_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32)), key)) &
            0x0410u)
            << 32;
    if (hits != 0) return p + __builtin_ctzll(hits) / 6;
  }
#else
  while (p->symbol != symbol) p++;
  return p;
#endif
}

class PpmContextModel {
 public:
  PpmContextModel();

  // Model start with `maxOrder` (2..64) on the allocator's heap, which must exist.
  void StartModel(int maxOrder);
  void RestartModel();
  // Every symbol takes part again; after each symbol that needed an escape. Only
  // the masked symbols are touched, eight list entries at a time: entries past the
  // count name some symbol too (the list starts zeroed), and unmasking it is no
  // harm when all become unmasked. The loop then runs once for most escapes, and
  // its end no longer follows the data's varying count.
  void ClearMask() {
    for (uint32_t i = 0; i < maskedCount; i += 8) {
      for (uint32_t k = 0; k < 8; k++) keepMask[maskedSymbols[i + k]] = ~0u;
    }
    maskedCount = 0;
  }
  // Every symbol takes part, whatever the list says: at a model (re)start.
  void ResetMask() {
    memset(keepMask, 0xFF, sizeof(keepMask));
    maskedCount = 0;
  }
  // Masks `symbol` and lists it once, without a branch on whether it was masked
  // before: the list never holds more than the 256 symbols.
  void MaskSymbol(uint8_t symbol) {
    maskedSymbols[maskedCount] = symbol;
    maskedCount += keepMask[symbol] & 1;
    keepMask[symbol] = 0;
  }
  // MaskSymbol for the `n` states at `s`, with the count in a register: kept in
  // the member, each byte store to the list (which may alias it, as far as the
  // compiler knows) forced a store and a reload of the count for every state.
  void MaskStates(const PpmState* s, uint32_t n) {
    uint32_t count = maskedCount;
    uint8_t* list = maskedSymbols;
    uint32_t* keep = keepMask;
    for (uint32_t i = 0; i < n; i++) {
      uint8_t symbol = s[i].symbol;
      list[count] = symbol;
      count += keep[symbol] & 1;
      keep[symbol] = 0;
    }
    maskedCount = count;
  }

  // After a symbol was coded (foundState set): move to the next context, directly
  // when the successor is ready, otherwise by updating the model.
  void NextContext() {
    PpmState* found = State(foundState);
    uint32_t successor = found->Successor();
    if (orderFall == 0 && successor > alloc.text) {
      minContext = maxContext = successor;
    } else {
      UpdateModel();
    }
  }

  // The steps shared by decoding and encoding; the coder has taken the sub-range
  // before each of them.
  // Hit on the first (most probable) state of a multi-state context.
  void FirstStateHit(PpmContext* context, PpmState* first) {
    uint32_t freq = first->freq;
    prevSuccess = 2 * freq > context->summFreq;
    AddToRunLength(prevSuccess);
    foundState = Ref(first);
    first->freq = static_cast<uint8_t>(freq + 4);
    context->summFreq += 4;
    if (freq + 4 > kPpmMaxFreq) Rescale(context);
  }
  // Escape from a multi-state context: all its states become masked.
  void MaskAllStates(PpmContext* context) {
    hiBitsFlag = highBitFlag[State(foundState)->symbol];
    numMasked = context->numStats;
    MaskStates(State(context->Stats()), context->numStats);
    foundState = 0;
  }
  void BinaryHit(PpmState* only, uint16_t* summary) {
    uint32_t bs = *summary;
    foundState = Ref(only);
    only->freq += only->freq < 128;
    *summary = static_cast<uint16_t>(bs + kPpmInterval - ((bs + 32) >> 7));
    prevSuccess = 1;
    AddToRunLength(1);
  }
  void BinaryEscape(PpmState* only, uint16_t* summary) {
    uint32_t bs = *summary;
    bs = static_cast<uint16_t>(bs - ((bs + 32) >> 7));
    *summary = static_cast<uint16_t>(bs);
    initEsc = kEscapeTable[bs >> 10];
    numMasked = 1;
    MaskSymbol(only->symbol);
    prevSuccess = 0;
    foundState = 0;
  }
  // The run length only grows on predictable data; past 2^31 successes in a row it
  // wraps like a 32-bit register (its sign bit selects a binary summary column).
  void AddToRunLength(uint32_t n) { runLength = static_cast<int32_t>(static_cast<uint32_t>(runLength) + n); }

  // Hit on a state other than the first of a multi-state context.
  void Update1(PpmContext* context, PpmState* state);
  // Hit after an escape (masked coding).
  void Update2(PpmContext* context, PpmState* state);
  void Rescale(PpmContext* context);

  // The binary summary that predicts the only state of `context`.
  uint16_t* BinarySummary(PpmContext* context) {
    PpmState* only = context->OneState();
    hiBitsFlag = highBitFlag[State(foundState)->symbol];
    return &binSumm[only->freq - 1][prevSuccess + countToBinColumn[Ctx(context->Suffix())->numStats - 1] +
                                   hiBitsFlag + 2 * highBitFlag[only->symbol] + ((runLength >> 26) & 0x20)];
  }
  // The SEE context for masked coding in `context` with `unmasked` states left;
  // stores the escape frequency estimate in `*escFreq`.
  PpmSeeContext* MakeEscFreq(PpmContext* context, uint32_t unmasked, uint32_t* escFreq) {
    uint32_t numStats = context->numStats;
    if (numStats != 256) {
      PpmSeeContext* see = &seeContexts[countToSeeRow[unmasked - 1]]
                                       [(static_cast<int>(unmasked) <
                                         static_cast<int>(Ctx(context->Suffix())->numStats) - static_cast<int>(numStats)) +
                                        2 * (context->summFreq < 11 * numStats) +
                                        4 * (static_cast<uint32_t>(numMasked) > unmasked) + hiBitsFlag];
      *escFreq = see->Mean();
      return see;
    }
    *escFreq = 1;
    return &dummySee;
  }

  PpmContext* Ctx(uint32_t ref) { return reinterpret_cast<PpmContext*>(alloc.base + ref); }
  PpmState* State(uint32_t ref) { return reinterpret_cast<PpmState*>(alloc.base + ref); }
  uint32_t Ref(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - alloc.base);
  }
  // Whether `ref` may be a context or a state list: inside the units, above the text.
  bool IsUnitRef(uint32_t ref) const { return ref > alloc.text && ref <= alloc.heapEnd; }
  // Whether `ref` may be a list of `numStats` states: above the text and wholly
  // inside the heap, with no more states than there are symbols.
  bool IsStateList(uint32_t ref, uint32_t numStats) const {
    return ref > alloc.text && numStats <= 256 && ref + numStats * sizeof(PpmState) <= alloc.heapEnd + kPpmUnitSize;
  }

  PpmAllocator alloc;
  uint32_t minContext = 0;
  uint32_t maxContext = 0;
  uint32_t foundState = 0;
  int numMasked = 0;
  int initEsc = 0;
  int orderFall = 0;
  int maxOrder = 0;
  int32_t runLength = 0;
  int initRunLength = 0;
  // Restarts because the heap ran out, for tests and measurements.
  uint32_t restartCount = 0;
  uint8_t prevSuccess = 0;
  uint8_t hiBitsFlag = 0;
  // All ones for a symbol that takes part in masked coding, 0 for one that a longer
  // context of the same symbol already ruled out. As a mask rather than a mark it
  // lets masked coding AND a frequency with it, with no compare per state; 32 bits
  // wide so that one AND also counts the state (ppm_symbol_decoder.h).
  uint32_t keepMask[256];
  // The masked symbols, each once, in the order they were masked; one spare entry
  // for the store of MaskSymbol when all 256 are listed, and up to a whole group
  // of eight for ClearMask.
  uint8_t maskedSymbols[256 + 8] = {};
  uint32_t maskedCount = 0;
  // Where each symbol's state is in the full (256-state) context fullOwner, for
  // masked coding (ppm_symbol_decoder.h); checked at each use. Swaps in the owner
  // keep it; a change of the owner's states other than a move drops the owner.
  uint8_t fullIndex[256] = {};
  uint32_t fullOwner = 0;
  // The owner's frequency sum less the sum of its states' frequencies, taken when
  // the owner is chosen. Every step that raises a frequency raises the sum by as
  // much, and a rescale drops the owner, so the owner's total follows from its sum
  // without adding 256 frequencies at each escape to it.
  uint16_t fullExcess = 0;
  uint8_t countToSeeRow[256];
  uint8_t countToBinColumn[256];
  uint8_t highBitFlag[256];
  uint16_t binSumm[128][64];
  // Their values at a model start, worked out once: a model starts for every entry
  // of an archive that is not solid, and the 1,024 divides were 0.4% of decoding
  // small text files.
  uint16_t initialBinSumm[128][8];
  PpmSeeContext seeContexts[25][16];
  PpmSeeContext dummySee;

  static const uint8_t kEscapeTable[16];

 private:
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint32_t suffixState);
  uint32_t CreateChild(uint32_t parent, uint32_t state, const PpmState& first);
};
