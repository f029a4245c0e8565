/*
 * Builds the PPMd context model's fixed tables, restarts it and updates it after each coded
 * symbol, with every context and state held as an offset into the allocator's heap. StartModel
 * records the order and calls RestartModel, which empties the heap, builds a root context listing
 * all 256 symbols and resets the binary and SEE statistics. Update1 and Update2 raise a found
 * state's frequency, calling Rescale when it passes kPpmMaxFreq. UpdateModel appends the symbol to
 * the text area, adds it to each context from maxContext down to minContext and uses
 * CreateSuccessors to grow child contexts. When UpdateModel's allocations fail, or the text
 * reaches the units, the model restarts and restartCount grows.
 */
#include "unpack/ppm_context_model.h"

const uint8_t PpmContextModel::kEscapeTable[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

namespace {

const uint16_t kInitialBinaryEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

inline void SwapStates(PpmState* a, PpmState* b) {
  PpmState t = *a;
  *a = *b;
  *b = t;
}

}  // namespace

PpmContextModel::PpmContextModel() {
  // Binary-context column by count: 0 gives 0, 1 gives 2, 2..10 give 4, 11..255 give 6.
  countToBinColumn[0] = 0;
  countToBinColumn[1] = 2;
  memset(countToBinColumn + 2, 4, 9);
  memset(countToBinColumn + 11, 6, 256 - 11);
  int i = 0;
  for (; i < 3; i++) countToSeeRow[i] = static_cast<uint8_t>(i);
  // From count 3 on, each row covers one count more than the last: 3 is row 3, 4..5 row 4, 6..8
  // row 5, and so on.
  for (int row = i, left = 1, step = 1; i < 256; i++) {
    countToSeeRow[i] = static_cast<uint8_t>(row);
    if (--left == 0) {
      left = ++step;
      row++;
    }
  }
  // Each row i scales the eight initial escapes down by i + 2; for example, row 0 column k is
  // kPpmBinScale minus kInitialBinaryEscape[k] / 2.
  for (int i = 0; i < 128; i++) {
    for (int k = 0; k < 8; k++) {
      initialBinSumm[i][k] = static_cast<uint16_t>(kPpmBinScale - kInitialBinaryEscape[k] / (i + 2));
    }
  }
  // Bytes below 0x40 map to 0, all others to 8.
  memset(highBitFlag, 0, 0x40);
  memset(highBitFlag + 0x40, 8, 0x100 - 0x40);
  ResetMask();
  dummySee.summ = 0;
  dummySee.shift = kPpmPeriodBits;
  dummySee.count = 64;
}

void PpmContextModel::StartModel(int order) {
  restartCount = 0;
  maxOrder = order;
  RestartModel();
}

void PpmContextModel::RestartModel() {
  ResetMask();
  fullOwner = 0;
  alloc.InitAllocator();
  // Run length starts at minus the order capped at 12, minus one: order 6 gives -7, order 16 gives
  // -13.
  initRunLength = -(maxOrder < 12 ? maxOrder : 12) - 1;
  minContext = maxContext = alloc.AllocContext();
  PpmContext* root = Ctx(minContext);
  root->SetSuffix(0);
  orderFall = maxOrder;
  root->numStats = 256;
  // Each of the 256 states starts at frequency 1, and the sum holds one more.
  root->summFreq = 256 + 1;
  // Two 6-byte states fill one 12-byte unit, so 256 states take 128 units.
  foundState = alloc.AllocUnits(256 / 2);
  root->SetStats(foundState);
  PpmState* states = State(foundState);
  for (int i = 0; i < 256; i++) {
    states[i].symbol = static_cast<uint8_t>(i);
    states[i].freq = 1;
    states[i].SetSuccessor(0);
  }
  runLength = initRunLength;
  prevSuccess = 0;
  for (int i = 0; i < 128; i++) {
    for (int k = 0; k < 8; k++) {
      // Each of the 64 columns takes the initial value of its column modulo 8.
      for (int m = 0; m < 64; m += 8) binSumm[i][k + m] = initialBinSumm[i][k];
    }
  }
  for (int i = 0; i < 25; i++) {
    // Row 0 starts at 10 and each row adds 5, up to 130 for row 24.
    for (int k = 0; k < 16; k++) seeContexts[i][k].Init(5 * i + 10);
  }
}

void PpmContextModel::Update1(PpmContext* context, PpmState* state) {
  foundState = Ref(state);
  state->freq += 4;
  context->summFreq += 4;
  // Reads state[-1], so the found state must not be first; a state that outgrows its predecessor
  // swaps one place toward the front.
  if (state[0].freq > state[-1].freq) {
    SwapStates(&state[0], &state[-1]);
    foundState = Ref(--state);
    // The context that owns fullIndex keeps its symbol-to-position map in step with the swap.
    if (Ref(context) == fullOwner) {
      uint8_t place = static_cast<uint8_t>(state - State(context->Stats()));
      fullIndex[state[0].symbol] = place;
      fullIndex[state[1].symbol] = static_cast<uint8_t>(place + 1);
    }
    if (state->freq > kPpmMaxFreq) Rescale(context);
  }
}

void PpmContextModel::Update2(PpmContext* context, PpmState* state) {
  foundState = Ref(state);
  state->freq += 4;
  context->summFreq += 4;
  if (state->freq > kPpmMaxFreq) Rescale(context);
  // Unlike Update1, also clears the mask and restarts the run length.
  ClearMask();
  runLength = initRunLength;
}

void PpmContextModel::Rescale(PpmContext* context) {
  // Positions are about to change, so the context stops owning fullIndex.
  if (Ref(context) == fullOwner) fullOwner = 0;
  int oldNumStats = context->numStats;
  int i = context->numStats - 1;
  PpmState* stats = State(context->Stats());
  PpmState* p = State(foundState);
  // The found state moves to the front.
  for (; p != stats; p--) SwapStates(&p[0], &p[-1]);
  stats->freq += 4;
  context->summFreq += 4;
  // Subtracting every frequency from the sum leaves escFreq as the escape share of the sum.
  int escFreq = context->summFreq - p->freq;
  // Halving rounds up only when orderFall is nonzero, so with orderFall 0 a frequency of 1 becomes
  // 0.
  int adder = orderFall != 0;
  p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
  context->summFreq = p->freq;
  // Runs over states 1..numStats-1, halving each and moving it forward by insertion while it beats
  // its predecessor, which keeps the list in descending order.
  do {
    escFreq -= (++p)->freq;
    p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
    context->summFreq += p->freq;
    if (p[0].freq > p[-1].freq) {
      PpmState moving = *p;
      PpmState* q = p;
      do {
        q[0] = q[-1];
      } while (--q != stats && moving.freq > q[-1].freq);
      *q = moving;
    }
  } while (--i);
  // Sorted order puts zero frequencies at the tail; the loop counts them into i and drops them,
  // adding their count to escFreq.
  if (p->freq == 0) {
    do {
      i++;
    } while ((--p)->freq == 0);
    escFreq += i;
    context->numStats = static_cast<uint16_t>(context->numStats - i);
    if (context->numStats == 1) {
      PpmState only = *stats;
      // A lone survivor moves inline; its frequency halves, rounding up, once for each halving of
      // escFreq until escFreq is at most 1.
      do {
        only.freq = static_cast<uint8_t>(only.freq - (only.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      alloc.FreeUnits(context->Stats(), (oldNumStats + 1) >> 1);
      *context->OneState() = only;
      foundState = Ref(context->OneState());
      return;
    }
  }
  // The escape share halves, rounding up: 5 becomes 3.
  escFreq -= escFreq >> 1;
  context->summFreq = static_cast<uint16_t>(context->summFreq + escFreq);
  int oldUnits = (oldNumStats + 1) >> 1, newUnits = (context->numStats + 1) >> 1;
  if (oldUnits != newUnits) context->SetStats(alloc.ShrinkUnits(context->Stats(), oldUnits, newUnits));
  foundState = context->Stats();
}

uint32_t PpmContextModel::CreateChild(uint32_t parent, uint32_t state, const PpmState& first) {
  // On failure returns 0 and leaves the state's successor untouched.
  uint32_t child = alloc.AllocContext();
  if (child != 0) {
    PpmContext* c = Ctx(child);
    c->numStats = 1;
    *c->OneState() = first;
    c->SetSuffix(parent);
    State(state)->SetSuccessor(child);
  }
  return child;
}

// Builds the chain of one-state contexts for the found symbol's successor, from the
// deepest context whose state already has a real successor upward. `suffixState` is
// the symbol's state in the minimum context's suffix, when the caller has it.
//
// The heap base is a local: every store here is a byte store, which the compiler
// must assume may change the allocator's fields, so through Ctx() and State() it
// reloaded the base after each of them.
uint32_t PpmContextModel::CreateSuccessors(bool skip, uint32_t suffixState) {
  uint8_t* const base = alloc.base;
  auto ctx = [base](uint32_t ref) { return reinterpret_cast<PpmContext*>(base + ref); };
  auto stateAt = [base](uint32_t ref) { return reinterpret_cast<PpmState*>(base + ref); };
  PpmState* found = stateAt(foundState);
  const uint8_t symbol = found->symbol;
  uint32_t context = minContext;
  // The found state's successor: the same value in a suffix state means that state's successor
  // context is still to be built.
  const uint32_t upBranch = found->Successor();
  // At most one state per order: the chain never exceeds the maximum order.
  uint32_t states[kPpmMaxOrder + 1];
  int count = 0;
  uint32_t state;
  if (!skip) {
    states[count++] = foundState;
    // Without a suffix there is nothing to walk: the chain is just the found state.
    if (ctx(context)->Suffix() == 0) goto chainDone;
  }
  if (suffixState != 0) {
    state = suffixState;
    context = ctx(context)->Suffix();
    goto haveState;
  }
  do {
    context = ctx(context)->Suffix();
    {
      PpmContext* c = ctx(context);
      if (c->numStats != 1) {
        state = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(FindState(stateAt(c->Stats()), symbol)) - base);
      } else {
        state = context + 2;  // OneState()
      }
    }
  haveState:
    {
      // The first suffix state whose successor differs from upBranch gives the existing context
      // the new chain hangs from.
      uint32_t successor = stateAt(state)->Successor();
      if (successor != upBranch) {
        context = successor;
        break;
      }
    }
    // More states than orders means the suffix chain is malformed, and 0 makes the caller restart.
    if (count == kPpmMaxOrder + 1) return 0;
    states[count++] = state;
  } while (ctx(context)->Suffix() != 0);
chainDone:
  if (count == 0) return context;

  {
    // The new contexts start with the symbol that followed in the text.
    PpmState up;
    up.symbol = base[upBranch];
    up.SetSuccessor(upBranch + 1);
    // The context must be a unit above the text area and within the heap; otherwise 0 triggers a
    // restart.
    if (context <= alloc.text || context > alloc.heapEnd) return 0;
    PpmContext* c = ctx(context);
    if (c->numStats != 1) {
      PpmState* p = FindState(stateAt(c->Stats()), up.symbol);
      uint32_t cf = p->freq - 1u;
      uint32_t s0 = c->summFreq - c->numStats - cf;
      // cf and s0 are the symbol's and the other states' counts above their minimums; for example,
      // cf 3 and s0 10 give 1 + (15 > 10) = 2, and cf 10 and s0 4 give 1 + 31 / 8 = 4.
      up.freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
      up.freq = c->OneState()->freq;
    }
    uint32_t bytes = static_cast<uint32_t>(count) * kPpmUnitSize;
    if (alloc.hiUnit - alloc.loUnit >= bytes) {
      // The whole chain fits in the free region: the units AllocContext would hand
      // out one by one, downward from its top, taken at once.
      // The first eight bytes of each (numStats 1 and the one state) are the same:
      // two words in registers. Copied from a context built on the stack, they were
      // stored there as bytes and halves and loaded back as one word, a load the
      // processor cannot forward from those stores, which waited for them to retire.
      uint32_t unit = alloc.hiUnit;
      alloc.hiUnit -= bytes;
      // Low half numStats 1, then the symbol and frequency at offsets 2 and 3, where OneState()
      // lies.
      const uint32_t headLow = 1u | static_cast<uint32_t>(up.symbol) << 16 | static_cast<uint32_t>(up.freq) << 24;
      const uint32_t headSuccessor = upBranch + 1;
      do {
        unit -= kPpmUnitSize;
        uint8_t* u = base + unit;
        StoreLe32(u, headLow);
        StoreLe32(u + 4, headSuccessor);
        StoreLe32(u + 8, context);
        // Offset 2 in a state is its successor field; states are linked from the lowest order up,
        // so each new unit's suffix is the one before.
        StoreLe32(base + states[--count] + 2, unit);
        context = unit;
      } while (count != 0);
    } else {
      do {
        context = CreateChild(context, states[--count], up);
        if (context == 0) return 0;
      } while (count != 0);
    }
  }
  return context;
}

// The heap base is a local here too (see CreateSuccessors).
void PpmContextModel::UpdateModel() {
  uint8_t* const base = alloc.base;
  auto ctx = [base](uint32_t ref) { return reinterpret_cast<PpmContext*>(base + ref); };
  auto stateAt = [base](uint32_t ref) { return reinterpret_cast<PpmState*>(base + ref); };
  PpmState fs = *stateAt(foundState);
  PpmState* p = nullptr;
  uint32_t suffix = ctx(minContext)->Suffix();
  // Only a state still below a quarter of the maximum frequency also lifts its symbol in the
  // suffix context.
  if (fs.freq < kPpmMaxFreq / 4 && suffix != 0) {
    PpmContext* c = ctx(suffix);
    if (c->numStats != 1) {
      p = FindState(stateAt(c->Stats()), fs.symbol);
      if (p != stateAt(c->Stats())) {
        // A symbol that reaches its predecessor's frequency moves up one place.
        if (p[0].freq >= p[-1].freq) {
          SwapStates(&p[0], &p[-1]);
          p--;
          if (suffix == fullOwner) {
            uint8_t place = static_cast<uint8_t>(p - stateAt(c->Stats()));
            fullIndex[p[0].symbol] = place;
            fullIndex[p[1].symbol] = static_cast<uint8_t>(place + 1);
          }
        }
      }
      if (p->freq < kPpmMaxFreq - 9) {
        p->freq += 2;
        c->summFreq += 2;
      }
    } else {
      p = c->OneState();
      p->freq += p->freq < 32;
    }
  }

  // Passing the suffix state spares CreateSuccessors a search of that context.
  uint32_t suffixState = p != nullptr ? static_cast<uint32_t>(reinterpret_cast<uint8_t*>(p) - base) : 0;
  // At maximum order no byte is appended: successors are built from the suffix, skipping the found
  // state itself.
  if (orderFall == 0) {
    minContext = maxContext = CreateSuccessors(true, suffixState);
    stateAt(foundState)->SetSuccessor(minContext);
    if (minContext == 0) goto restart;
    return;
  }

  {
    base[alloc.text++] = fs.symbol;
    uint32_t successor = alloc.text;
    // Text that reaches the units leaves no room, so the model restarts.
    if (alloc.text >= alloc.unitsStart) goto restart;

    uint32_t fsSuccessor = fs.Successor();
    if (fsSuccessor != 0) {
      // A successor at or below the text position is a text offset, not yet a context, so the
      // chain is built.
      if (fsSuccessor <= alloc.text) {
        fsSuccessor = CreateSuccessors(false, suffixState);
        if (fsSuccessor == 0) goto restart;
      }
      if (--orderFall == 0) {
        successor = fsSuccessor;
        // The appended byte is taken back when maxContext differs from minContext.
        alloc.text -= maxContext != minContext;
      }
    } else {
      stateAt(foundState)->SetSuccessor(successor);
      fsSuccessor = minContext;
    }

    uint32_t ns = ctx(minContext)->numStats;
    uint32_t s0 = ctx(minContext)->summFreq - ns - (fs.freq - 1u);
    for (uint32_t ref = maxContext; ref != minContext; ref = ctx(ref)->Suffix()) {
      PpmContext* c = ctx(ref);
      if (ref == fullOwner) fullOwner = 0;
      uint32_t ns1 = c->numStats;
      if (ns1 != 1) {
        // An even count fills its units exactly, two states each, so one more unit is needed: four
        // states in 2 units grow to 3.
        if ((ns1 & 1) == 0) {
          uint32_t stats = alloc.ExpandUnits(c->Stats(), ns1 >> 1);
          if (stats == 0) goto restart;
          c->SetStats(stats);
        }
        c->summFreq = static_cast<uint16_t>(c->summFreq + (2 * ns1 < ns) +
                                            2 * ((4 * ns1 <= ns) & (c->summFreq <= 8 * ns1)));
      } else {
        // A one-state context moves its inline state to a list of its own, doubling its frequency
        // or capping it at kPpmMaxFreq - 4.
        uint32_t stats = alloc.AllocUnits(1);
        if (stats == 0) goto restart;
        PpmState* first = stateAt(stats);
        *first = *c->OneState();
        c->SetStats(stats);
        if (first->freq < kPpmMaxFreq / 4 - 1) {
          first->freq = static_cast<uint8_t>(first->freq * 2);
        } else {
          first->freq = kPpmMaxFreq - 4;
        }
        c->summFreq = static_cast<uint16_t>(first->freq + initEsc + (ns > 3));
      }
      // Example: fs.freq 1, summFreq 10 and s0 20 give cf 32 and sf 30; 32 is below 180, so cf = 1
      // + (32 > 30) = 2 and summFreq gains 3.
      uint32_t cf = 2 * fs.freq * (c->summFreq + 6u);
      uint32_t sf = s0 + c->summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->summFreq += 3;
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
      }
      // The slot after the last state is always in allocated space, as the expansion above
      // ensures.
      PpmState* added = stateAt(c->Stats()) + ns1;
      added->SetSuccessor(successor);
      added->symbol = fs.symbol;
      added->freq = static_cast<uint8_t>(cf);
      c->numStats = static_cast<uint16_t>(ns1 + 1);
    }
    maxContext = minContext = fsSuccessor;
    return;
  }

// Every contextless failure lands here: all contexts and the text are dropped and the model starts
// again from the root.
restart:
  restartCount++;
  RestartModel();
}
