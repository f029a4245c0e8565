// Decoding one symbol with the PPMd model, over any range decoder that offers
//   uint32_t GetCount(uint32_t scale)      count in [0, scale) of the coded value,
//                                          or >= scale when the data is damaged
//   bool DecodeBinary(uint32_t size0)      14-bit binary decision: true for the
//                                          first sub-range [0, size0)
//   void Decode(uint32_t low, uint32_t size)
//   void Normalize()
// The product uses the carryless decoder (ppm_range_decoder.h); tests instantiate it
// with another coder to check the model against an independent implementation.
#pragma once
#include "unpack/ppm_context_model.h"

namespace ppm_detail {

// Masked coding after an escape: the symbol among the states not yet masked.
// Returns false when the data is damaged.
template <class Decoder>
inline bool DecodeMasked(PpmContextModel& m, PpmContext* context, Decoder& coder) {
  uint32_t numStats = context->numStats;
  uint32_t unmasked = numStats - static_cast<uint32_t>(m.numMasked);
  // A sound model never has more masked symbols than its suffix has states; a
  // context read from damaged data may, and then names no SEE row.
  if (unmasked > numStats || !m.IsStateList(context->Stats(), numStats)) return false;
  uint32_t escFreq;
  PpmSeeContext* see = m.MakeEscFreq(context, unmasked, &escFreq);
  // One pass over every state without a branch on the mask: which states are
  // masked follows the data, so a loop that skips them mispredicts about once per
  // state (it took 38% of `quz t` of a text archive; this form a fifth of that).
  PpmState* candidates[256];
  PpmState* p = m.State(context->Stats());
  const uint8_t* mask = m.charMask;
  const uint8_t escCount = m.escCount;
  uint32_t found = 0, hiCnt = 0;
  for (uint32_t i = 0; i < numStats; i++) {
    uint32_t keep = mask[p[i].symbol] != escCount;
    candidates[found] = p + i;
    hiCnt += p[i].freq & (0u - keep);
    found += keep;
  }
  if (found < unmasked) return false;
  if (QUZ_UNLIKELY(found > unmasked)) {
    // Only the first `unmasked` unmasked states take part (a rescale may have
    // dropped from the suffix a symbol that a longer context still holds).
    hiCnt = 0;
    for (uint32_t n = 0; n < unmasked; n++) hiCnt += candidates[n]->freq;
  }
  uint32_t scale = escFreq + hiCnt;
  uint32_t count = coder.GetCount(scale);
  if (count >= scale) return false;
  if (count < hiCnt) {
    PpmState** pick = candidates;
    uint32_t sum = (*pick)->freq;
    while (sum <= count) sum += (*++pick)->freq;
    PpmState* s = *pick;
    coder.Decode(sum - s->freq, s->freq);
    see->Update();
    m.Update2(context, s);
  } else {
    coder.Decode(hiCnt, scale - hiCnt);
    for (uint32_t n = 0; n < unmasked; n++) m.charMask[candidates[n]->symbol] = escCount;
    see->summ = static_cast<uint16_t>(see->summ + scale);
    m.numMasked = context->numStats;
  }
  return true;
}

}  // namespace ppm_detail

// The next symbol (0..255), or -1 when the data is damaged. Each check below guards a
// step that would otherwise follow a reference or a count taken from bad data.
template <class Decoder>
int DecodePpmSymbol(PpmContextModel& m, Decoder& coder) {
  if (!m.IsUnitRef(m.minContext)) return -1;
  PpmContext* context = m.Ctx(m.minContext);
  if (context->numStats != 1) {
    uint32_t statsRef = context->Stats();
    if (!m.IsStateList(statsRef, context->numStats)) return -1;
    PpmState* p = m.State(statsRef);
    uint32_t scale = context->summFreq;
    uint32_t count = coder.GetCount(scale);
    if (count >= scale) return -1;
    uint32_t hiCnt = p->freq;
    if (count < hiCnt) {
      // The most probable symbol; the common case.
      coder.Decode(0, hiCnt);
      m.FirstStateHit(context, p);
    } else {
      if (m.foundState == 0) return -1;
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
    do {
      m.orderFall++;
      m.minContext = context->Suffix();
      if (!m.IsUnitRef(m.minContext)) return -1;
      context = m.Ctx(m.minContext);
    } while (context->numStats == m.numMasked);
    if (context->numStats != 256 && !m.IsUnitRef(context->Suffix())) return -1;
    if (!ppm_detail::DecodeMasked(m, context, coder)) return -1;
  }
  int symbol = m.State(m.foundState)->symbol;
  m.NextContext();
  coder.Normalize();
  return symbol;
}
