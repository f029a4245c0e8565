// Decoding one symbol with the PPMd model, over any range decoder that offers
//   bool SetScale(uint32_t scale)          takes the step of a total; false when
//                                          the data is damaged
//   bool IsBelow(uint32_t count)           whether the coded value lies below
//                                          `count` (<= scale) steps, by a product
//   uint32_t Count()                       the coded value in steps, >= scale when
//                                          the data is damaged (a divide)
//   bool DecodeBinary(uint32_t size0)      14-bit binary decision: true for the
//                                          first sub-range [0, size0)
//   void Decode(uint32_t low, uint32_t size)
//   void Normalize()
// The product uses the carryless decoder (ppm_range_decoder.h); tests instantiate it
// with another coder to check the model against an independent implementation.
#pragma once
#include "unpack/ppm_context_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline void PpmPrefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

namespace ppm_detail {

// All ones for a state that takes part in masked coding, 0 for a masked one.
inline uint32_t UnmaskedBits(const PpmContextModel& m, const PpmState& s) { return m.keepMask[s.symbol]; }

// Masked coding when the context holds more unmasked states than the model counts:
// only the first `unmasked` of them take part. A rescale can drop from a suffix a
// symbol that a longer context still holds, so this happens on sound data too, but
// rarely.
template <class Decoder>
bool DecodeMaskedFirst(PpmContextModel& m, PpmContext* context, Decoder& coder, uint32_t unmasked,
                       PpmSeeContext* see, uint32_t escFreq) {
  PpmState* candidates[256];
  PpmState* p = m.State(context->Stats());
  uint32_t hiCnt = 0;
  for (uint32_t n = 0; n < unmasked; n++, p++) {
    while (m.keepMask[p->symbol] == 0) p++;
    hiCnt += p->freq;
    candidates[n] = p;
  }
  uint32_t scale = escFreq + hiCnt;
  if (!coder.SetScale(scale)) return false;
  if (coder.IsBelow(hiCnt)) {
    uint32_t count = coder.Count();
    PpmState** pick = candidates;
    uint32_t sum = (*pick)->freq;
    while (sum <= count) sum += (*++pick)->freq;
    PpmState* s = *pick;
    coder.Decode(sum - s->freq, s->freq);
    see->Update();
    m.Update2(context, s);
  } else {
    if (!coder.IsBelow(scale)) return false;
    coder.Decode(hiCnt, scale - hiCnt);
    for (uint32_t n = 0; n < unmasked; n++) m.MaskSymbol(candidates[n]->symbol);
    see->summ = static_cast<uint16_t>(see->summ + scale);
    m.numMasked = context->numStats;
  }
  return true;
}

// The sum of masked coding over the states of a context: the frequencies of the
// states that take part in its low 16 bits (at most 256 * 255), their number above.
// Each state adds its frequency plus 2^16, ANDed with its mask.
inline uint32_t MaskedSum(const PpmContextModel& m, const PpmState* stats, uint32_t numStats) {
  constexpr uint32_t kOne = 1u << 16;
  uint32_t sum = 0, sum2 = 0;
  uint32_t i = 0;
  for (; i + 1 < numStats; i += 2) {
    sum += (stats[i].freq | kOne) & UnmaskedBits(m, stats[i]);
    sum2 += (stats[i + 1].freq | kOne) & UnmaskedBits(m, stats[i + 1]);
  }
  if (i < numStats) sum += (stats[i].freq | kOne) & UnmaskedBits(m, stats[i]);
  return sum + sum2;
}

// The sum of the frequencies of eight states (48 bytes).
inline uint32_t GroupTotal(const PpmState* group) {
#if defined(__SSE2__)
  // In three 16-byte pieces the frequencies (offset 1 of each 6-byte state) sit at
  // these places, which do not overlap, so the masked pieces merge into one vector
  // whose bytes are summed at once.
  const __m128i freq0 = _mm_setr_epi8(0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0);
  const __m128i freq1 = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1);
  const __m128i freq2 = _mm_setr_epi8(0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(group);
  __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32));
  __m128i freqs =
      _mm_or_si128(_mm_and_si128(v0, freq0), _mm_or_si128(_mm_and_si128(v1, freq1), _mm_and_si128(v2, freq2)));
  __m128i sums = _mm_sad_epu8(freqs, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
  uint32_t total = 0;
  for (int i = 0; i < 8; i++) total += group[i].freq;
  return total;
#endif
}

// The sum of all frequencies of a full context (256 states).
inline uint32_t FullContextTotal(const PpmState* stats) {
  uint32_t total = 0;
  for (int g = 0; g < 256; g += 8) total += GroupTotal(stats + g);
  return total;
}

// Lists each symbol's place in the full context `ref`, and makes it the owner of
// the list when its states hold every symbol once. The model update does not check
// that a symbol it adds is new to a context, so one may in principle hold a symbol
// twice; the sum by the masked symbols would then count one state of two, so such
// a context is summed state by state.
inline bool RebuildFullIndex(PpmContextModel& m, const PpmContext* context, uint32_t ref, const PpmState* stats) {
  m.fullExcess = static_cast<uint16_t>(context->summFreq - FullContextTotal(stats));
  uint32_t seen[8] = {};
  for (uint32_t i = 0; i < 256; i++) {
    uint8_t symbol = stats[i].symbol;
    m.fullIndex[symbol] = static_cast<uint8_t>(i);
    seen[symbol >> 5] |= 1u << (symbol & 31);
  }
  uint32_t all = ~0u;
  for (uint32_t w : seen) all &= w;
  m.fullOwner = all == ~0u ? ref : 0;
  return m.fullOwner != 0;
}

// The sum of masked coding in the full context `ref` (256 states, mostly the
// root): every symbol has a state there, so the states that take part are all of
// them less the masked symbols, a few after most escapes. Their states are found
// through fullIndex, checked at each use and rebuilt when a state has moved; the
// total of all 256 follows from the context's sum (fullExcess). Returns false when
// the context holds some symbol twice; the caller then sums state by state.
inline bool FullContextSum(PpmContextModel& m, const PpmContext* context, uint32_t ref, const PpmState* stats,
                           uint32_t* sum) {
  bool rebuilt = false;
  if (m.fullOwner != ref) {
    if (!RebuildFullIndex(m, context, ref, stats)) return false;
    rebuilt = true;
  }
  uint32_t less = 0;
  for (uint32_t k = 0; k < m.maskedCount; k++) {
    uint8_t symbol = m.maskedSymbols[k];
    const PpmState* s = &stats[m.fullIndex[symbol]];
    if (QUZ_UNLIKELY(s->symbol != symbol)) {
      if (rebuilt || !RebuildFullIndex(m, context, ref, stats)) return false;
      rebuilt = true;
      s = &stats[m.fullIndex[symbol]];
    }
    less += s->freq | (1u << 16);
  }
  *sum = (256u << 16) + static_cast<uint16_t>(context->summFreq - m.fullExcess) - less;
  return true;
}

// Masked coding after an escape: the symbol among the states not yet masked.
// Returns false when the data is damaged.
//
// Which states are masked follows the data, so a loop that skips them mispredicts
// about once per state; with roots of 256 states after every novel symbol that loop
// took 38% of `quz t` of an -mc6 archive of text (perf, 5,814 man pages and
// headers). Here the passes over the states carry no branch on the mask: the sum
// adds each frequency ANDed with its state's mask, the search stops on the running
// sum alone, and an escape marks every state (a masked one already carries the
// mark). No list of candidates is stored, whose stores at a data-dependent index
// held up the loads of the next states. A full context (mostly the root) is summed
// by its masked symbols instead, and searched eight states at a time.
template <class Decoder>
inline bool DecodeMasked(PpmContextModel& m, PpmContext* context, Decoder& coder) {
  uint32_t numStats = context->numStats;
  uint32_t unmasked = numStats - static_cast<uint32_t>(m.numMasked);
  // A sound model never has more masked symbols than its suffix has states; a
  // context read from damaged data may, and then names no SEE row.
  if (unmasked > numStats || !m.IsStateList(context->Stats(), numStats)) return false;
  uint32_t escFreq;
  PpmSeeContext* see = m.MakeEscFreq(context, unmasked, &escFreq);
  PpmState* stats = m.State(context->Stats());
  constexpr uint32_t kOne = 1u << 16;
  uint32_t sum;
  bool full = numStats == 256 && FullContextSum(m, context, m.Ref(context), stats, &sum);
  if (!full) sum = MaskedSum(m, stats, numStats);
  uint32_t hiCnt = sum & (kOne - 1), found = sum >> 16;
  if (QUZ_UNLIKELY(found != unmasked)) {
    if (found < unmasked) return false;
    return DecodeMaskedFirst(m, context, coder, unmasked, see, escFreq);
  }
  uint32_t scale = escFreq + hiCnt;
  if (!coder.SetScale(scale)) return false;
  // An escape needs no count, only the test against the sum: one divide less.
  if (coder.IsBelow(hiCnt)) {
    // The running sum passes `count` on an unmasked state, before the list ends.
    uint32_t count = coder.Count();
    PpmState* s = stats;
    uint32_t before = 0;
    if (full) {
      // Whole groups of eight states first: their totals less the frequencies of
      // the masked states among them (whose places FullContextSum has checked).
      uint32_t maskedFreq[256 / 8] = {};
      for (uint32_t k = 0; k < m.maskedCount; k++) {
        uint32_t place = m.fullIndex[m.maskedSymbols[k]];
        maskedFreq[place / 8] += stats[place].freq;
      }
      for (uint32_t g = 0; g + 1 < 256 / 8; g++, s += 8) {
        uint32_t groupSum = GroupTotal(s) - maskedFreq[g];
        if (before + groupSum > count) break;
        before += groupSum;
      }
      // The total came from the context's sum, not from these states: should the
      // two disagree (a context made of damaged data), the search stops at the
      // last state instead of reading past it.
      const PpmState* last = stats + 255;
      uint32_t sum = before + (s->freq & UnmaskedBits(m, *s));
      while (sum <= count) {
        if (s == last) return false;
        s++;
        sum += s->freq & UnmaskedBits(m, *s);
      }
      coder.Decode(sum - s->freq, s->freq);
      see->Update();
      m.Update2(context, s);
      return true;
    }
    uint32_t sum = before + (s->freq & UnmaskedBits(m, *s));
    while (sum <= count) {
      s++;
      sum += s->freq & UnmaskedBits(m, *s);
    }
    coder.Decode(sum - s->freq, s->freq);
    see->Update();
    m.Update2(context, s);
  } else {
    if (!coder.IsBelow(scale)) return false;
    coder.Decode(hiCnt, scale - hiCnt);
    m.MaskStates(stats, numStats);
    see->summ = static_cast<uint16_t>(see->summ + scale);
    m.numMasked = context->numStats;
  }
  return true;
}

}  // namespace ppm_detail

// The next symbol (0..255), or -1 when the data is damaged. Each check below guards a
// step that would otherwise follow a reference or a count taken from bad data.
template <class Decoder>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int DecodePpmSymbol(PpmContextModel& m, Decoder& coder) {
  if (!m.IsUnitRef(m.minContext)) return -1;
  PpmContext* context = m.Ctx(m.minContext);
  if (context->numStats != 1) {
    uint32_t statsRef = context->Stats();
    if (!m.IsStateList(statsRef, context->numStats)) return -1;
    PpmState* p = m.State(statsRef);
    uint32_t scale = context->summFreq;
    uint32_t hiCnt = p->freq;
    // The update procedures keep the sum above each frequency; a model that breaks
    // that is damaged.
    if (hiCnt > scale || !coder.SetScale(scale)) return -1;
    if (coder.IsBelow(hiCnt)) {
      // The most probable symbol; the common case, found by a product against
      // the first frequency, with no divide for the count.
      coder.Decode(0, hiCnt);
      m.FirstStateHit(context, p);
    } else {
      uint32_t count = coder.Count();
      if (count >= scale || m.foundState == 0) return -1;
      m.prevSuccess = 0;
      int left = context->numStats - 1;
      for (;;) {
        hiCnt += (++p)->freq;
        if (hiCnt > count) {
          coder.Decode(hiCnt - p->freq, p->freq);
          m.Update1(context, p);
          break;
        }
        if (--left == 0) {
          // Escape: every state of this context is masked.
          coder.Decode(hiCnt, scale - hiCnt);
          m.MaskAllStates(context);
          break;
        }
      }
    }
  } else {
    if (m.foundState == 0 || !m.IsUnitRef(context->Suffix())) return -1;
    PpmState* only = context->OneState();
    uint16_t* summary = m.BinarySummary(context);
    if (coder.DecodeBinary(*summary)) {
      m.BinaryHit(only, summary);
    } else {
      m.BinaryEscape(only, summary);
    }
  }

  while (m.foundState == 0) {
    coder.Normalize();
    // Down the suffixes to one with unmasked states, in registers (the heap's
    // byte stores would make the members reload).
    {
      uint32_t ref = m.minContext;
      int fall = m.orderFall;
      const uint32_t masked = static_cast<uint32_t>(m.numMasked);
      const uint32_t text = m.alloc.text, heapEnd = m.alloc.heapEnd;
      uint8_t* const base = m.alloc.base;
      bool sound = true;
      do {
        fall++;
        ref = context->Suffix();
        if (!(ref > text && ref <= heapEnd)) {
          sound = false;
          break;
        }
        context = reinterpret_cast<PpmContext*>(base + ref);
      } while (context->numStats == masked);
      m.minContext = ref;
      m.orderFall = fall;
      if (!sound) return -1;
    }
    if (context->numStats != 256 && !m.IsUnitRef(context->Suffix())) return -1;
    if (!ppm_detail::DecodeMasked(m, context, coder)) return -1;
  }
  PpmState* found = m.State(m.foundState);
  int symbol = found->symbol;
  // The next symbol starts in the found state's successor, mostly a context not
  // yet in the cache (its load is a third of the decoding time on long text): ask
  // for it now, so that the model update and the caller's work overlap the miss.
  // A prefetch never faults, whatever the reference holds.
  PpmPrefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(m.alloc.base) + found->Successor()));
  m.NextContext();
  coder.Normalize();
  return symbol;
}
