// PPMd blocks from our block writer inside whole entries read by the Unpacker: the
// byte source over its refilled input buffer, the switch between LZ and PPMd blocks
// in both directions, and a solid entry that continues the model.
#include <gtest/gtest.h>

#include <vector>

#include "pack/ppm_encoder.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_stream.h"
#include "support/ppm_test_support.h"
#include "unpack/unpacker.h"

namespace {

using lz_stream::LzStreamBuilder;
using lz_stream::TableLengths;

// Copies the characters before the terminating zero, so the zero itself never becomes part of the
// packed or expected bytes.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& from) { to->insert(to->end(), from.begin(), from.end()); }

TEST(PpmUnpackerTest, WholeEntryOfOnePpmBlockAcrossManyRefills) {
  // Far more packed bytes than the 32 KB input buffer, delivered in odd chunks.
  std::vector<uint8_t> data = MakePpmSample(SampleKind::kBinary, 400000, 9);
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), 8, 2);
  // Makes sure the packed entry spans more than three 32 KB input buffers, so the byte source has
  // to refill several times within one PPMd block.
  ASSERT_GT(packed.size(), 3u * 32768);
  // Each pass builds a fresh stream and unpacker, so nothing from one chunk size carries into the
  // next; 1 << 30 hands over everything at once, while 1000 and 37 put the refill boundaries at
  // many different offsets.
  for (size_t chunk : {size_t(1) << 30, size_t(1000), size_t(37)}) {
    MemoryUnpackStream stream(packed, chunk);
    Unpacker unpacker(&stream);
    unpacker.PrepareWindow(nullptr);
    unpacker.SetExpectedSize(static_cast<int64_t>(data.size()));
    unpacker.DecodeEntry(29, false);
    EXPECT_EQ(unpacker.WrittenSize(), static_cast<int64_t>(data.size())) << chunk;
    EXPECT_TRUE(stream.output == data) << chunk;
  }
}

TEST(PpmUnpackerTest, LzToPpmAndBackWithinOneEntry) {
  std::vector<uint8_t> first = Bytes("an LZ block first, ");
  std::vector<uint8_t> middle = MakePpmSample(SampleKind::kText, 50000, 4);
  std::vector<uint8_t> last = Bytes(" and LZ again at the end");

  LzStreamBuilder lzStart;
  lzStart.StartLzBlock(TableLengths::Uniform());
  lzStart.Literals(first);
  lzStart.EndBlockNewTables();
  std::vector<uint8_t> packed = lzStart.Finish();

  PpmBlockEncoder ppm;
  // Passing true starts a fresh model, and 0x7E becomes the escape byte; the LZ block before it
  // ended with EndBlockNewTables, so the unpacker must switch from LZ to PPMd here.
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 6, 1, 0x7E));
  ppm.Put(middle.data(), middle.size());
  // EndBlock rather than EndEntry, because an LZ block follows in the same entry and the unpacker
  // has to switch back.
  ppm.EndBlock();

  LzStreamBuilder lzEnd;
  lzEnd.StartLzBlock(TableLengths::Uniform());
  lzEnd.Literals(last);
  lzEnd.EndEntry();
  Append(&packed, lzEnd.Finish());

  std::vector<uint8_t> expected = first;
  Append(&expected, middle);
  Append(&expected, last);
  MemoryUnpackStream stream(packed);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  unpacker.SetExpectedSize(static_cast<int64_t>(expected.size()));
  unpacker.DecodeEntry(29, false);
  EXPECT_TRUE(stream.output == expected);
}

// The second block header passes no escape byte, so decoding the second entry depends on the model
// and escape byte that the first entry left behind.
TEST(PpmUnpackerTest, SolidEntryContinuesTheModelAndTheEscapeByte) {
  std::vector<uint8_t> one = MakePpmSample(SampleKind::kText, 40000, 1);
  std::vector<uint8_t> two = MakePpmSample(SampleKind::kText, 40000, 2);
  // Puts the first entry's escape byte into the second entry's data, so a decoder that had lost
  // that escape would misread this byte.
  two[100] = 0x55;  // the escape set by the first entry's block
  PpmBlockEncoder encoder;
  std::vector<uint8_t> packedOne, packedTwo;
  ASSERT_TRUE(encoder.StartBlock(&packedOne, true, 10, 4, 0x55));
  encoder.Put(one.data(), one.size());
  encoder.EndEntry();
  // The next solid entry starts with a header that keeps the model.
  ASSERT_TRUE(encoder.StartBlock(&packedTwo, false, 0, 0));
  encoder.Put(two.data(), two.size());
  encoder.EndEntry();

  MemoryUnpackStream stream(packedOne);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  unpacker.SetExpectedSize(static_cast<int64_t>(one.size()));
  unpacker.DecodeEntry(29, false);
  EXPECT_TRUE(stream.output == one);

  stream.output.clear();
  // The same unpacker is reused without PrepareWindow; DecodeEntry with true keeps the model from
  // the first entry instead of expecting a new one.
  stream.SetPacked(packedTwo);
  unpacker.SetExpectedSize(static_cast<int64_t>(two.size()));
  unpacker.DecodeEntry(29, true);
  EXPECT_TRUE(stream.output == two);
}

TEST(PpmUnpackerTest, DamagedPpmEntryStopsAndTheNextEntryDecodes) {
  std::vector<uint8_t> data = MakePpmSample(SampleKind::kText, 30000, 5);
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), 6, 1);
  std::vector<uint8_t> damaged = packed;
  // Overwrites every 7th byte from offset 40 on, keeping the start of the block intact; i * 31 is
  // cut to its low byte.
  for (size_t i = 40; i < damaged.size(); i += 7) damaged[i] = static_cast<uint8_t>(i * 31);

  MemoryUnpackStream stream(damaged);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  unpacker.SetExpectedSize(static_cast<int64_t>(data.size()));
  unpacker.DecodeEntry(29, false);
  EXPECT_FALSE(stream.output == data);
  // The damaged entry must stop early or decode wrongly, but it must never write past the expected
  // size.
  EXPECT_LE(stream.output.size(), data.size());

  stream.output.clear();
  // The intact entry is then decoded as a non-solid one on the same unpacker, so the damage must
  // not leave behind state that breaks the next entry.
  stream.SetPacked(packed);
  unpacker.DecodeEntry(29, false);
  EXPECT_TRUE(stream.output == data);
}

}  // namespace
