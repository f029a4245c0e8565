// The PPMd sub-allocator: one heap holding the model's text area (bytes of the input
// history that successors may point into) and its units (contexts, state lists).
// Every reference is a 32-bit offset from `base`, so the unit and state sizes, and
// with them the moment the heap runs out, are those of the 32-bit layout on every
// machine. The moment of exhaustion decides when the model restarts, which changes
// the decoded bytes: the sizes below are part of the format.
#pragma once
#include <string.h>

#include "platform/base.h"
#include "platform/byte_order.h"

constexpr uint32_t kPpmUnitSize = 12;
// Bytes past the heap that a search of a state list may read, eight states at a
// time (ppm_context_model.h): allocated and zeroed, never a unit.
constexpr uint32_t kPpmReadSlack = 48;
constexpr int kPpmIndexCount = 38;
constexpr int kPpmMaxUnits = 128;

// 6 bytes, two per unit. Byte fields only, so state lists may start at any even
// offset and be copied with memcpy.
struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint8_t successor[4];
  uint32_t Successor() const { return LoadLe32(successor); }
  void SetSuccessor(uint32_t ref) { StoreLe32(successor, ref); }
};
static_assert(sizeof(PpmState) == 6, "state layout");

// 12 bytes, one unit. A context with one state keeps that state inline, over the
// frequency sum and the state list reference (OneState()).
struct PpmContext {
  uint16_t numStats;
  uint16_t summFreq;
  uint8_t stats[4];
  uint8_t suffix[4];
  uint32_t Stats() const { return LoadLe32(stats); }
  void SetStats(uint32_t ref) { StoreLe32(stats, ref); }
  uint32_t Suffix() const { return LoadLe32(suffix); }
  void SetSuffix(uint32_t ref) { StoreLe32(suffix, ref); }
  PpmState* OneState() { return reinterpret_cast<PpmState*>(reinterpret_cast<uint8_t*>(this) + 2); }
};
static_assert(sizeof(PpmContext) == kPpmUnitSize, "context layout");

class PpmAllocator {
 public:
  PpmAllocator();
  ~PpmAllocator() { StopAllocator(); }
  PpmAllocator(const PpmAllocator&) = delete;
  PpmAllocator& operator=(const PpmAllocator&) = delete;

  // A heap of `megabytes` MB; an existing heap of that size is kept. Failure to
  // allocate is the program's memory error (does not return).
  void StartAllocator(uint32_t megabytes);
  void StopAllocator();
  bool HasHeap() const { return size != 0; }
  // Empties the heap: text area at the bottom, seven eighths of it (whole units) as
  // units at the top.
  void InitAllocator();

  // The common cases inline (a model update takes a unit for nearly every symbol);
  // the rest out of line.
  uint32_t AllocContext() {
    if (hiUnit != loUnit) return hiUnit -= kPpmUnitSize;
    if (freeList[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  uint32_t AllocUnits(uint32_t units) {
    int index = units2Index[units - 1];
    if (freeList[index] != 0) return RemoveNode(index);
    uint32_t bytes = index2Units[index] * kPpmUnitSize;
    if (hiUnit - loUnit >= bytes) {
      uint32_t block = loUnit;
      loUnit += bytes;
      return block;
    }
    return AllocUnitsRare(index);
  }
  // A list of `oldUnits` units grown by one unit; may move it. 0 when out of memory.
  uint32_t ExpandUnits(uint32_t ref, uint32_t oldUnits) {
    if (units2Index[oldUnits - 1] == units2Index[oldUnits]) return ref;
    return MoveToLarger(ref, oldUnits);
  }
  uint32_t ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t ref, uint32_t units) { InsertNode(ref, units2Index[units - 1]); }

  uint8_t* Ptr(uint32_t ref) const { return base + ref; }

  // The heap proper starts one unit into the allocation, so offset 0 is never a
  // valid reference and serves as null; that spare unit also heads the list of
  // blocks while they are glued.
  uint8_t* base = nullptr;
  uint32_t size = 0;       // heap size in bytes (n MB), 0 without a heap
  uint32_t heapStart = 0;  // offsets from base
  uint32_t heapEnd = 0;    // heap start + allocated size - one unit
  uint32_t text = 0;       // next free byte of the text area (grows up)
  // Start of the units area. With 12-byte units the text/units boundary that
  // decides exhaustion ("fake units start") and the true one always coincide, so
  // one field serves both.
  uint32_t unitsStart = 0;
  uint32_t loUnit = 0;  // the still unused middle region [loUnit, hiUnit)
  uint32_t hiUnit = 0;
  uint8_t glueCount = 0;
  // How often the rare paths ran (gluing, units taken from the text area); never
  // reset, for tests and measurements.
  uint32_t glueRuns = 0;
  uint32_t textBorrows = 0;

 private:
  uint32_t AllocUnitsRare(int index);
  uint32_t MoveToLarger(uint32_t ref, uint32_t oldUnits);
  void GlueFreeBlocks();
  void SplitBlock(uint32_t ref, int oldIndex, int newIndex);
  void InsertNode(uint32_t ref, int index) {
    StoreLe32(base + ref + 4, freeList[index]);
    freeList[index] = ref;
  }
  uint32_t RemoveNode(int index) {
    uint32_t ref = freeList[index];
    freeList[index] = LoadLe32(base + ref + 4);
    return ref;
  }

  uint32_t freeList[kPpmIndexCount];
  uint8_t index2Units[kPpmIndexCount];
  uint8_t units2Index[kPpmMaxUnits];
};
