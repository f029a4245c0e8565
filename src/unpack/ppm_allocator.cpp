#include "unpack/ppm_allocator.h"

#include "platform/memory.h"

namespace {

// Free blocks while they are glued: a stamp (0xFFFF marks a free block), the number
// of units, and the links of a circular list headed by the spare unit at offset 0.
// Outside gluing only the link at offset 4 is used (singly linked free lists).
constexpr uint16_t kFreeStamp = 0xFFFF;
constexpr uint32_t kGlueHead = 0;

inline uint16_t& Stamp(uint8_t* base, uint32_t ref) { return *reinterpret_cast<uint16_t*>(base + ref); }
inline uint16_t& UnitCount(uint8_t* base, uint32_t ref) { return *reinterpret_cast<uint16_t*>(base + ref + 2); }
inline uint32_t NextBlock(uint8_t* base, uint32_t ref) { return LoadLe32(base + ref + 4); }
inline uint32_t PrevBlock(uint8_t* base, uint32_t ref) { return LoadLe32(base + ref + 8); }
inline void SetNextBlock(uint8_t* base, uint32_t ref, uint32_t next) { StoreLe32(base + ref + 4, next); }
inline void SetPrevBlock(uint8_t* base, uint32_t ref, uint32_t prev) { StoreLe32(base + ref + 8, prev); }

}  // namespace

PpmAllocator::PpmAllocator() {
  // Size classes: 4 stepping by 1, 4 by 2, 4 by 3, 26 by 4 (1..4, 6..12, 15..24, 28..128).
  int i = 0, units = 1;
  for (; i < 4; i++, units += 1) index2Units[i] = static_cast<uint8_t>(units);
  for (units++; i < 8; i++, units += 2) index2Units[i] = static_cast<uint8_t>(units);
  for (units++; i < 12; i++, units += 3) index2Units[i] = static_cast<uint8_t>(units);
  for (units++; i < kPpmIndexCount; i++, units += 4) index2Units[i] = static_cast<uint8_t>(units);
  for (int k = 0, index = 0; k < kPpmMaxUnits; k++) {
    index += index2Units[index] < k + 1;
    units2Index[k] = static_cast<uint8_t>(index);
  }
  memset(freeList, 0, sizeof(freeList));
}

void PpmAllocator::StartAllocator(uint32_t megabytes) {
  uint32_t newSize = megabytes << 20;
  if (size == newSize && base != nullptr) return;
  StopAllocator();
  uint32_t allocSize = newSize / kPpmUnitSize * kPpmUnitSize + kPpmUnitSize;
  base = static_cast<uint8_t*>(MemAlloc(kPpmUnitSize + allocSize + kPpmReadSlack));
  if (base == nullptr) FailNoMemory();
  size = newSize;
  heapStart = kPpmUnitSize;
  heapEnd = heapStart + allocSize - kPpmUnitSize;
  // The bytes past the last unit are read as the stamp of the block that follows
  // the topmost free block while gluing; keep them from ever looking free.
  memset(base + heapStart + size, 0, allocSize - size + kPpmReadSlack);
}

void PpmAllocator::StopAllocator() {
  if (base != nullptr) MemFree(base);
  base = nullptr;
  size = 0;
  heapStart = heapEnd = text = unitsStart = loUnit = hiUnit = 0;
}

void PpmAllocator::InitAllocator() {
  memset(freeList, 0, sizeof(freeList));
  text = heapStart;
  uint32_t unitsPart = kPpmUnitSize * (size / 8 / kPpmUnitSize * 7);
  unitsStart = loUnit = heapStart + (size - unitsPart);
  hiUnit = heapStart + size;
  glueCount = 0;
}

void PpmAllocator::SplitBlock(uint32_t ref, int oldIndex, int newIndex) {
  uint32_t diff = index2Units[oldIndex] - index2Units[newIndex];
  uint32_t piece = ref + index2Units[newIndex] * kPpmUnitSize;
  int index = units2Index[diff - 1];
  if (index2Units[index] != diff) {
    index--;
    InsertNode(piece, index);
    piece += index2Units[index] * kPpmUnitSize;
    diff -= index2Units[index];
  }
  InsertNode(piece, units2Index[diff - 1]);
}

void PpmAllocator::GlueFreeBlocks() {
  // The unused middle region must not be mistaken for a free neighbour.
  if (loUnit != hiUnit) Stamp(base, loUnit) = 0;

  // Collect every free block into one list, newest first.
  SetNextBlock(base, kGlueHead, kGlueHead);
  SetPrevBlock(base, kGlueHead, kGlueHead);
  for (int i = 0; i < kPpmIndexCount; i++) {
    while (freeList[i] != 0) {
      uint32_t block = RemoveNode(i);
      uint32_t next = NextBlock(base, kGlueHead);
      SetPrevBlock(base, block, kGlueHead);
      SetNextBlock(base, block, next);
      SetPrevBlock(base, next, block);
      SetNextBlock(base, kGlueHead, block);
      Stamp(base, block) = kFreeStamp;
      UnitCount(base, block) = index2Units[i];
    }
  }

  // Merge each block with the free blocks that directly follow it, while the unit
  // count still fits in 16 bits.
  for (uint32_t block = NextBlock(base, kGlueHead); block != kGlueHead; block = NextBlock(base, block)) {
    for (;;) {
      uint32_t follower = block + UnitCount(base, block) * kPpmUnitSize;
      if (Stamp(base, follower) != kFreeStamp ||
          static_cast<uint32_t>(UnitCount(base, block)) + UnitCount(base, follower) >= 0x10000) {
        break;
      }
      uint32_t prev = PrevBlock(base, follower), next = NextBlock(base, follower);
      SetNextBlock(base, prev, next);
      SetPrevBlock(base, next, prev);
      UnitCount(base, block) = static_cast<uint16_t>(UnitCount(base, block) + UnitCount(base, follower));
    }
  }

  // Hand the merged blocks back to the lists in pieces of at most 128 units.
  uint32_t block;
  while ((block = NextBlock(base, kGlueHead)) != kGlueHead) {
    uint32_t next = NextBlock(base, block);
    SetNextBlock(base, kGlueHead, next);
    SetPrevBlock(base, next, kGlueHead);
    uint32_t units = UnitCount(base, block);
    for (; units > kPpmMaxUnits; units -= kPpmMaxUnits, block += kPpmMaxUnits * kPpmUnitSize) {
      InsertNode(block, kPpmIndexCount - 1);
    }
    int index = units2Index[units - 1];
    if (index2Units[index] != units) {
      uint32_t rest = units - index2Units[--index];
      InsertNode(block + (units - rest) * kPpmUnitSize, static_cast<int>(rest) - 1);
    }
    InsertNode(block, index);
  }
}

uint32_t PpmAllocator::AllocUnitsRare(int index) {
  if (glueCount == 0) {
    glueCount = 255;
    glueRuns++;
    GlueFreeBlocks();
    if (freeList[index] != 0) return RemoveNode(index);
  }
  int i = index;
  do {
    if (++i == kPpmIndexCount) {
      // Last resort: take the block from the top of the text area.
      glueCount--;
      uint32_t bytes = index2Units[index] * kPpmUnitSize;
      if (unitsStart - text > bytes) {
        unitsStart -= bytes;
        textBorrows++;
        return unitsStart;
      }
      return 0;
    }
  } while (freeList[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

// Unit by unit, inline: the lists moved are short (a few units mostly), and a
// call to the library's copy of any length cost more than the copy.
static inline void CopyUnits(uint8_t* to, const uint8_t* from, uint32_t units) {
  for (uint32_t i = 0; i < units; i++) memcpy(to + i * kPpmUnitSize, from + i * kPpmUnitSize, kPpmUnitSize);
}

uint32_t PpmAllocator::MoveToLarger(uint32_t ref, uint32_t oldUnits) {
  int oldIndex = units2Index[oldUnits - 1];
  uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved != 0) {
    CopyUnits(base + moved, base + ref, oldUnits);
    InsertNode(ref, oldIndex);
  }
  return moved;
}

uint32_t PpmAllocator::ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits) {
  int oldIndex = units2Index[oldUnits - 1];
  int newIndex = units2Index[newUnits - 1];
  if (oldIndex == newIndex) return ref;
  if (freeList[newIndex] != 0) {
    uint32_t moved = RemoveNode(newIndex);
    CopyUnits(base + moved, base + ref, newUnits);
    InsertNode(ref, oldIndex);
    return moved;
  }
  SplitBlock(ref, oldIndex, newIndex);
  return ref;
}
