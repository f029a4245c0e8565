// Filter definitions, the catalogue and pending applications, and the output
// flush that runs filters over completed blocks.
#include <string.h>

#include "unpack/ppm_model.h"
#include "unpack/unpacker.h"

namespace {

// Reads filter definitions from either the LZ bit stream or the PPMd byte stream and turns them
// into two lists. The catalogue holds one compiled program per filter number, together with the
// persistent data that successive runs pass on. The pending list holds one application per
// definition: a window block, initial registers and global data, and the index of its catalogue
// slot. FlushOutput walks the pending list in order. It writes window bytes up to each block, runs
// the filter and any chain over its output, and writes the result. A block not yet fully decoded
// holds back everything from it onward.
constexpr uint32_t kFilterBodySize = 32768;

// Little-endian store with no bounds check; every call here comes after the global data has been
// sized to at least kFilterFixedGlobalSize.
void StoreWord(ByteArray& data, uint32_t offset, uint32_t value) {
  uint8_t* p = data.Data() + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Counters and flags start at zero and parent at slot 0; the program member stays as NewObject
// leaves it.
FilterEntry* NewFilterEntry() {
  FilterEntry* entry = NewObject<FilterEntry>();
  entry->blockStart = 0;
  entry->blockLength = 0;
  entry->execCount = 0;
  entry->nextWindow = false;
  entry->parent = 0;
  return entry;
}

}  // namespace

// A null entry is ignored; the program is freed before the object itself.
void Unpacker::DestroyFilterEntry(FilterEntry* entry) {
  if (entry == nullptr) return;
  entry->program.Free();
  DeleteObject(entry);
}

// lastFilterIndex returns to 0, so the next definition without an explicit number targets slot 0.
void Unpacker::ResetFilters() {
  lastLengths.Resize(0);
  lastFilterIndex = 0;
  for (size_t i = 0; i < filterCatalogue.Size(); ++i) DestroyFilterEntry(filterCatalogue[i]);
  for (size_t i = 0; i < pendingFilters.Size(); ++i) DestroyFilterEntry(pendingFilters[i]);
  filterCatalogue.Resize(0);
  pendingFilters.Resize(0);
}

// The body goes straight into the private reader's buffer; bytes past the first
// 32,768 are consumed but not kept.
bool Unpacker::ReadFilterFromLz() {
  // Allocated once and kept; the padding lets the bit reader look past the 32,768 body bytes.
  if (filterBodyBuffer == nullptr) {
    filterBodyBuffer = static_cast<uint8_t*>(MemReallocOrFail(nullptr, kFilterBodySize + kBitReaderPadding));
  }
  uint32_t first = input.ReadBits(8);
  // The low three bits plus one give the length; 7 means an extra byte plus 7 follows (7..262),
  // and 8 means a 16-bit length follows. For example, first = 0x05 gives length 6.
  uint32_t length = (first & 7) + 1;
  if (length == 7)
    length = input.ReadBits(8) + 7;
  else if (length == 8)
    length = input.ReadBits(16);
  for (uint32_t i = 0; i < length; ++i) {
    // A failed refill aborts only when bytes after this one are still needed; the last byte is
    // read from the buffer regardless.
    if (static_cast<int32_t>(input.BytePosition()) >= static_cast<int32_t>(inputTop) - 1) {
      if (!RefillInput() && i + 1 < length) return false;
    }
    uint8_t b = static_cast<uint8_t>(input.ReadBits(8));
    if (i < kFilterBodySize) filterBodyBuffer[i] = b;
  }
  return RegisterFilter(first, filterBodyBuffer, length);
}

bool Unpacker::ReadFilterFromPpm() {
  if (filterBodyBuffer == nullptr) {
    filterBodyBuffer = static_cast<uint8_t*>(MemReallocOrFail(nullptr, kFilterBodySize + kBitReaderPadding));
  }
  int first = ppm->DecodePpmByte();
  if (first == -1) return false;
  uint32_t length = (static_cast<uint32_t>(first) & 7) + 1;
  if (length == 7) {
    int b = ppm->DecodePpmByte();
    if (b == -1) return false;
    length = static_cast<uint32_t>(b) + 7;
  } else if (length == 8) {
    int b1 = ppm->DecodePpmByte();
    if (b1 == -1) return false;
    int b2 = ppm->DecodePpmByte();
    if (b2 == -1) return false;
    // The two bytes form the length high byte first: 0x01, 0x00 gives 256.
    length = static_cast<uint32_t>(b1) * 256 + static_cast<uint32_t>(b2);
  }
  for (uint32_t i = 0; i < length; ++i) {
    int b = ppm->DecodePpmByte();
    if (b == -1) return false;
    if (i < kFilterBodySize) filterBodyBuffer[i] = static_cast<uint8_t>(b);
  }
  return RegisterFilter(static_cast<uint32_t>(first), filterBodyBuffer, length);
}

bool Unpacker::RegisterFilter(uint32_t first, const uint8_t* body, uint32_t bodyLength) {
  // The reader may look past the body: the rest of its buffer is zero so that a
  // damaged definition reads the same every time.
  uint32_t kept = bodyLength < kFilterBodySize ? bodyLength : kFilterBodySize;
  // Both readers pass filterBodyBuffer itself, so the move happens only for another caller's
  // buffer.
  if (body != filterBodyBuffer) memmove(filterBodyBuffer, body, kept);
  memset(filterBodyBuffer + kept, 0, kFilterBodySize + kBitReaderPadding - kept);
  BitReader reader;
  reader.buffer = filterBodyBuffer;
  machine.EnsureMemory();

  uint32_t k;
  // With bit 0x80 an explicit number follows: 0 destroys all filters and starts again at slot 0,
  // and m selects slot m-1. Without it, the last slot used is reused.
  if ((first & 0x80) != 0) {
    uint32_t m = FilterMachine::ReadNumber(reader);
    if (m == 0) {
      ResetFilters();
      k = 0;
    } else {
      k = m - 1;
    }
  } else {
    k = lastFilterIndex;
  }
  // k may equal the catalogue size, which adds a new slot, but not exceed it; with 3 slots, k from
  // 0 to 3 is accepted.
  if (k > filterCatalogue.Size() || k > lastLengths.Size()) return false;
  lastFilterIndex = k;
  bool isNew = k == filterCatalogue.Size();

  FilterEntry* catalogueEntry;
  if (isNew) {
    // The catalogue never grows past kMaxFilterCatalogue slots.
    if (k > kMaxFilterCatalogue - 1) return false;
    catalogueEntry = NewFilterEntry();
    filterCatalogue.Push(catalogueEntry);
    lastLengths.Push(0);
  } else {
    catalogueEntry = filterCatalogue[k];
    // execCount counts reuses of the slot; the pending copy carries it into register 5 and the
    // global data.
    ++catalogueEntry->execCount;
  }
  FilterEntry* pending = NewFilterEntry();
  pending->parent = k;

  // Compact the pending list (order kept), then take the first free slot.
  size_t used = 0;
  bool hadEmptySlot = false;
  for (size_t i = 0; i < pendingFilters.Size(); ++i) {
    if (pendingFilters[i] != nullptr)
      pendingFilters[used++] = pendingFilters[i];
    else
      hadEmptySlot = true;
  }
  for (size_t i = used; i < pendingFilters.Size(); ++i) pendingFilters[i] = nullptr;
  // With no free slot, used equals the size, so one slot is pushed to make pendingFilters[used]
  // valid.
  if (!hadEmptySlot) pendingFilters.Push(nullptr);
  pendingFilters[used] = pending;
  pending->execCount = catalogueEntry->execCount;

  uint32_t start = FilterMachine::ReadNumber(reader);
  // The start is an offset ahead of decodePos, wrapped into the window; bit 0x40 adds 258.
  if ((first & 0x40) != 0) start += 258;
  pending->blockStart = (start + decodePos) & kWindowMask;

  uint32_t blockLength;
  // Bit 0x20 gives an explicit length; otherwise the slot's previous length is reused, 0 for a
  // fresh slot.
  if ((first & 0x20) != 0)
    blockLength = FilterMachine::ReadNumber(reader);
  else
    blockLength = k < lastLengths.Size() ? lastLengths[k] : 0;
  pending->blockLength = blockLength;
  // Set when the start reaches at least as far as the room from decodePos up to flushPos;
  // FlushOutput skips such an entry once and clears the flag.
  pending->nextWindow = flushPos != decodePos && ((flushPos - decodePos) & kWindowMask) <= start;
  lastLengths[k] = blockLength;

  uint32_t* regs = pending->program.initRegisters;
  memset(regs, 0, sizeof(pending->program.initRegisters));
  // Registers 3, 4 and 5 are preset; with bit 0x10 a 7-bit mask then picks which of registers 0..6
  // are overwritten by numbers from the body.
  regs[3] = kFilterGlobalAddress;
  regs[4] = blockLength;
  regs[5] = pending->execCount;
  if ((first & 0x10) != 0) {
    uint32_t mask = reader.ReadBits(7);
    for (uint32_t i = 0; i < 7; ++i) {
      if ((mask & (1u << i)) != 0) regs[i] = FilterMachine::ReadNumber(reader);
    }
  }

  if (isNew) {
    uint32_t codeSize = FilterMachine::ReadNumber(reader);
    // Code is read only for a new slot and must be 1 to 0xFFFF bytes long; it is compiled into the
    // catalogue entry's program.
    if (codeSize >= 0x10000 || codeSize == 0) return false;
    if (filterCodeBuffer == nullptr) filterCodeBuffer = static_cast<uint8_t*>(MemReallocOrFail(nullptr, 0x10000));
    for (uint32_t i = 0; i < codeSize; ++i) {
      // Reading stops three bytes short of the body buffer end, and the whole definition fails.
      if (reader.BytePosition() + 3 >= kFilterBodySize) return false;
      filterCodeBuffer[i] = static_cast<uint8_t>(reader.ReadBits(8));
    }
    machine.CompileFilter(filterCodeBuffer, codeSize, &catalogueEntry->program);
  }

  // The pending program uses the catalogue entry's commands through this pointer, so the catalogue
  // entry must outlive it.
  pending->program.commandRef = &catalogueEntry->program.ownCommands;
  size_t staticSize = catalogueEntry->program.staticData.Size();
  // Static data is copied only when it is 1 to 0x1FFF bytes long.
  if (staticSize >= 1 && staticSize < 0x2000) {
    pending->program.staticData.Resize(staticSize);
    memcpy(pending->program.staticData.Data(), catalogueEntry->program.staticData.Data(), staticSize);
  }

  ByteArray& global = pending->program.globalData;
  if (global.Size() < kFilterFixedGlobalSize) {
    size_t old = global.Size();
    global.Resize(kFilterFixedGlobalSize);
    memset(global.Data() + old, 0, kFilterFixedGlobalSize - old);
  }
  // The first seven words mirror the registers, then come the fixed words; the rest of the fixed
  // area is zeroed.
  for (uint32_t i = 0; i < 7; ++i) StoreWord(global, 4 * i, regs[i]);
  StoreWord(global, kGlobalBlockLength, blockLength);
  StoreWord(global, kGlobalOutputAddress, 0);
  StoreWord(global, kGlobalExecCount, pending->execCount);
  memset(global.Data() + kGlobalPersistentSize, 0, kFilterFixedGlobalSize - kGlobalPersistentSize);

  // Bit 0x08 appends up to kFilterMaxPersistentSize data bytes after the fixed area.
  if ((first & 0x08) != 0) {
    if (reader.BytePosition() + 3 >= kFilterBodySize) return false;
    uint32_t dataSize = FilterMachine::ReadNumber(reader);
    if (dataSize > kFilterMaxPersistentSize) return false;
    size_t needed = kFilterFixedGlobalSize + dataSize;
    if (global.Size() < needed) {
      size_t old = global.Size();
      global.Resize(needed);
      memset(global.Data() + old, 0, needed - old);
    }
    for (uint32_t i = 0; i < dataSize; ++i) {
      if (reader.BytePosition() + 3 >= kFilterBodySize) return false;
      global[kFilterFixedGlobalSize + i] = static_cast<uint8_t>(reader.ReadBits(8));
    }
  }
  return true;
}

void Unpacker::RunFilter(FilterProgram* program) {
  if (program->globalData.Size() >= kFilterFixedGlobalSize) {
    // Register 6 gets the low 32 bits of the bytes written so far; the x86 and IA-64 standard
    // filters take it as the file offset.
    uint64_t written = static_cast<uint64_t>(writtenSize);
    program->initRegisters[6] = static_cast<uint32_t>(written);
    StoreWord(program->globalData, kGlobalWrittenLow, static_cast<uint32_t>(written));
    StoreWord(program->globalData, kGlobalWrittenHigh, static_cast<uint32_t>(written >> 32));
  }
  machine.ExecuteProgram(program);
}

void Unpacker::RunPendingFilter(FilterEntry* pending) {
  FilterEntry* parent = filterCatalogue[pending->parent];
  ByteArray& parentGlobal = parent->program.globalData;
  ByteArray& global = pending->program.globalData;
  // Persistent bytes from this slot's previous run are brought in before the run and copied back
  // after it.
  if (parentGlobal.Size() > kFilterFixedGlobalSize) {
    // Persistent data of the previous run of this filter.
    size_t old = global.Size();
    global.Resize(parentGlobal.Size());
    if (global.Size() > old) memset(global.Data() + old, 0, global.Size() - old);
    memcpy(global.Data() + kFilterFixedGlobalSize, parentGlobal.Data() + kFilterFixedGlobalSize,
           parentGlobal.Size() - kFilterFixedGlobalSize);
  }
  RunFilter(&pending->program);
  if (global.Size() > kFilterFixedGlobalSize) {
    if (parentGlobal.Size() < global.Size()) {
      size_t old = parentGlobal.Size();
      parentGlobal.Resize(global.Size());
      memset(parentGlobal.Data() + old, 0, global.Size() - old);
    }
    memcpy(parentGlobal.Data() + kFilterFixedGlobalSize, global.Data() + kFilterFixedGlobalSize,
           global.Size() - kFilterFixedGlobalSize);
  } else {
    // A run that leaves no persistent bytes clears the slot's data, so the next run starts without
    // any.
    parentGlobal.Clear();
  }
}

void Unpacker::FlushOutput() {
  uint32_t border = flushPos;
  // The count of decoded but unwritten bytes from border; border 10 with decodePos 110 gives 100,
  // and a wrapped decodePos gives the same through the mask.
  uint32_t avail = (decodePos - border) & kWindowMask;
  for (size_t i = 0; i < pendingFilters.Size(); ++i) {
    FilterEntry* pending = pendingFilters[i];
    if (pending == nullptr) continue;
    if (pending->nextWindow) {
      pending->nextWindow = false;
      continue;
    }
    uint32_t blockStart = pending->blockStart;
    uint32_t blockLength = pending->blockLength;
    // The block starts outside the decoded bytes, so the entry stays pending.
    if (((blockStart - border) & kWindowMask) >= avail) continue;

    if (border != blockStart) {
      WriteWindowSpan(border, blockStart);
      border = blockStart;
      avail = (decodePos - border) & kWindowMask;
    }
    if (blockLength > avail) {
      // Not yet completely decoded: hold everything from here back.
      for (size_t j = i; j < pendingFilters.Size(); ++j) {
        if (pendingFilters[j] != nullptr) pendingFilters[j]->nextWindow = false;
      }
      // Bytes before the block are already written, so flushing resumes from the block start.
      flushPos = border;
      return;
    }

    uint32_t end = (blockStart + blockLength) & kWindowMask;
    // The block is contiguous when its end lies past its start, or when it ends exactly at the
    // window end, which wraps end to 0.
    if (blockStart < end || end == 0) {
      machine.LoadMemory(0, window + blockStart, blockLength);
    } else {
      machine.LoadMemory(0, window + blockStart, kWindowSize - blockStart);
      machine.LoadMemory(kWindowSize - blockStart, window, end);
    }
    RunPendingFilter(pending);
    // The output location is read before the entry is destroyed.
    uint32_t outputAddress = pending->program.outputAddress;
    uint32_t outputSize = pending->program.outputSize;
    DestroyFilterEntry(pending);
    pendingFilters[i] = nullptr;

    // A chain: further filters over the same block take the previous output
    // straight from machine memory.
    while (i + 1 < pendingFilters.Size()) {
      FilterEntry* next = pendingFilters[i + 1];
      // A chain continues only over the same start, with a length equal to the previous output
      // size.
      if (next == nullptr || next->blockStart != blockStart || next->blockLength != outputSize ||
          next->nextWindow) {
        break;
      }
      machine.LoadMemory(0, machine.Memory() + outputAddress, outputSize);
      RunPendingFilter(next);
      outputAddress = next->program.outputAddress;
      outputSize = next->program.outputSize;
      DestroyFilterEntry(next);
      pendingFilters[i + 1] = nullptr;
      ++i;
    }

    // The filter output goes straight to the stream rather than through EmitBytes.
    io->WriteUnpacked(machine.Memory() + outputAddress, outputSize);
    writtenSize += outputSize;
    // Flushing continues after the filtered block.
    border = end;
    avail = (decodePos - border) & kWindowMask;
  }
  // The remaining unfiltered bytes are written, and flushPos catches up with decodePos.
  WriteWindowSpan(border, decodePos);
  flushPos = decodePos;
}
