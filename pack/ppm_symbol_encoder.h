// Encoding one symbol with the PPMd model: the mirror of DecodePpmSymbol
// (unpack/ppm_symbol_decoder.h), over any range encoder that offers
//   void Encode(uint32_t low, uint32_t size, uint32_t scale)
//   void EncodeBinary(uint32_t size0, bool first)   14-bit binary decision
//   void Normalize()
#pragma once
#include "unpack/ppm_context_model.h"

namespace ppm_detail {

template <class Encoder>
inline void EncodeMasked(PpmContextModel& m, PpmContext* context, Encoder& coder, int symbol) {
  uint32_t unmasked = context->numStats - m.numMasked;
  uint32_t escFreq;
  PpmSeeContext* see = m.MakeEscFreq(context, unmasked, &escFreq);
  PpmState* p = m.State(context->Stats());
  PpmState* found = nullptr;
  uint32_t lowCount = 0, total = 0;
  for (uint32_t n = 0; n < unmasked; n++, p++) {
    while (m.keepMask[p->symbol] == 0) p++;
    if (p->symbol == symbol) {
      found = p;
      lowCount = total;
    }
    total += p->freq;
  }
  uint32_t scale = escFreq + total;
  if (found != nullptr) {
    coder.Encode(lowCount, found->freq, scale);
    see->Update();
    m.Update2(context, found);
    return;
  }
  coder.Encode(total, escFreq, scale);
  p = m.State(context->Stats());
  for (uint32_t n = 0; n < unmasked; n++, p++) {
    while (m.keepMask[p->symbol] == 0) p++;
    m.MaskSymbol(p->symbol);
  }
  see->summ = static_cast<uint16_t>(see->summ + scale);
  m.numMasked = context->numStats;
}

}  // namespace ppm_detail

// Codes `symbol` (0..255) and moves the model on. Every byte value is in the root
// context, so the escapes always end in a hit.
template <class Encoder>
void EncodePpmSymbol(PpmContextModel& m, Encoder& coder, int symbol) {
  PpmContext* context = m.Ctx(m.minContext);
  if (context->numStats != 1) {
    PpmState* p = m.State(context->Stats());
    uint32_t scale = context->summFreq;
    if (p->symbol == symbol) {
      coder.Encode(0, p->freq, scale);
      m.FirstStateHit(context, p);
    } else {
      m.prevSuccess = 0;
      uint32_t lowCount = p->freq;
      int left = context->numStats - 1;
      for (;;) {
        ++p;
        if (p->symbol == symbol) {
          coder.Encode(lowCount, p->freq, scale);
          m.Update1(context, p);
          break;
        }
        lowCount += p->freq;
        if (--left == 0) {
          coder.Encode(lowCount, scale - lowCount, scale);
          m.MaskAllStates(context);
          break;
        }
      }
    }
  } else {
    PpmState* only = context->OneState();
    uint16_t* summary = m.BinarySummary(context);
    bool hit = only->symbol == symbol;
    coder.EncodeBinary(*summary, hit);
    if (hit) {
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
      context = m.Ctx(m.minContext);
    } while (context->numStats == m.numMasked);
    ppm_detail::EncodeMasked(m, context, coder, symbol);
  }
  m.NextContext();
  coder.Normalize();
}
