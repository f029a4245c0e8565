// Entries packed ahead by worker threads: the archive must be the same byte for
// byte whatever the number of threads (and the same as entries added one by one
// with AddFile), and every entry's outcome must come back in entry order.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/lz_compressor.h"
#include "pack/pack_pipeline.h"
#include "pack/ppm_compressor.h"
#include "support/memory_entry_source.h"
#include "support/ppm_test_support.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

// A stand-in cipher whose output depends only on the salts drawn and the data:
// salts count up, bytes are XORed with the salt, the end is padded with zeros to
// 16. Real AES pads with random bytes, so only a stand-in shows that salts are
// drawn, and entries encrypted, in the same order whatever the threads.
class CountingCipher : public EntryEncryptor {
 public:
  bool NextSalt(uint8_t salt[kSaltSize]) override {
    for (size_t i = 0; i < kSaltSize; i++) salt[i] = static_cast<uint8_t>(drawn * 7 + i + 1);
    drawn++;
    return true;
  }
  uint64_t MaxEncryptedSize(uint64_t packedSize) const override { return (packedSize + 15) & ~15ull; }
  bool Begin(const uint8_t* salt, ByteSink&) override {
    memcpy(key, salt, kSaltSize);
    count = 0;
    return true;
  }
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override {
    Bytes mixed(data, data + size);
    for (uint8_t& b : mixed) b ^= key[count++ % kSaltSize];
    return out.Put(mixed.data(), mixed.size());
  }
  bool End(ByteSink& out) override {
    Bytes pad((16 - count % 16) % 16, 0);
    count += pad.size();
    return pad.empty() || out.Put(pad.data(), pad.size());
  }
  std::unique_ptr<EntryEncryptor> Clone() const override {
    return std::unique_ptr<EntryEncryptor>(new CountingCipher);
  }
  unsigned drawn = 0;

 private:
  uint8_t key[kSaltSize] = {};
  uint64_t count = 0;
};

// The same cipher that cannot be copied: encrypted on the writing thread.
class UncopiedCipher : public CountingCipher {
 public:
  std::unique_ptr<EntryEncryptor> Clone() const override { return nullptr; }
};

// Sealed headers with a counter for salt, so that the order and number of seals
// shows in the bytes.
class CountingSealer : public HeaderEncryptor {
 public:
  uint8_t EncryptVersion() const override { return 0; }
  size_t SealedSize(size_t headerSize) const override { return 8 + ((headerSize + 15) & ~size_t{15}); }
  std::vector<uint8_t> Seal(const std::vector<uint8_t>& header) override {
    Bytes out(SealedSize(header.size()), 0);
    memset(out.data(), static_cast<uint8_t>(sealed++), 8);
    if (!header.empty()) memcpy(out.data() + 8, header.data(), header.size());
    return out;
  }

 private:
  unsigned sealed = 0;
};

EntryInfo Info(const std::u16string& name, size_t size, bool folder = false) {
  EntryInfo info;
  info.name = name;
  info.size = size;
  info.folder = folder;
  info.attributes = folder ? 0x10 : 0x20;
  info.modified = {2025, 6, 1, 12, 30, 10, 0};
  return info;
}

struct Input {
  EntryInfo info;
  Bytes data;
  size_t failAt = SIZE_MAX;  // the source fails here
};

// Held and streamed entries (the line is kMaxHeld below), text, code-like and
// random data, an empty file, a folder and a file that cannot be read to its end.
std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  auto add = [&](const char16_t* name, Bytes data, size_t failAt = SIZE_MAX) {
    inputs.push_back({Info(name, data.size()), data, failAt});
  };
  add(u"a.txt", MakePpmSample(SampleKind::kText, 30000, 1));
  add(u"b.bin", MakePpmSample(SampleKind::kBinary, 20000, 2));
  add(u"random", MakePpmSample(SampleKind::kRandom, 20000, 3));
  add(u"empty", Bytes());
  inputs.push_back({Info(u"dir", 0, true), Bytes()});
  add(u"dir\\big.txt", MakePpmSample(SampleKind::kText, 90000, 4));
  add(u"dir\\broken.bin", MakePpmSample(SampleKind::kBinary, 15000, 5), 5000);
  add(u"dir\\rep", MakePpmSample(SampleKind::kRepetitive, 10000, 6));
  add(u"dir\\random.big", MakePpmSample(SampleKind::kRandom, 60000, 7));
  for (int i = 0; i < 12; i++) {
    add((u"small" + std::u16string(1, char16_t(u'a' + i))).c_str(),
        MakePpmSample(i % 2 ? SampleKind::kText : SampleKind::kBinary, 500 + 300 * i, 10 + i));
  }
  return inputs;
}

constexpr uint64_t kMaxHeld = 32u << 10;

struct Coding {
  const char* name;
  bool solid;
  bool independent;  // a non-solid entry owes nothing to the entries before it
  std::function<std::unique_ptr<EntryCompressor>(bool solid)> make;
};

const Coding kCodings[] = {
    {"stored", false, true, [](bool) { return std::unique_ptr<EntryCompressor>(new StoredCompressor); }},
    {"lz1", false, true, [](bool s) { return std::unique_ptr<EntryCompressor>(new LzEntryCompressor(1, s)); }},
    {"lz3", false, true, [](bool s) { return std::unique_ptr<EntryCompressor>(new LzEntryCompressor(3, s)); }},
    {"lz3 solid", true, false, [](bool s) { return std::unique_ptr<EntryCompressor>(new LzEntryCompressor(3, s)); }},
    {"lz5", false, true, [](bool s) { return std::unique_ptr<EntryCompressor>(new LzEntryCompressor(5, s)); }},
    {"best", false, false, [](bool s) { return std::unique_ptr<EntryCompressor>(new BestEntryCompressor(s, 1u << 20)); }},
    {"best solid", true, false, [](bool s) { return std::unique_ptr<EntryCompressor>(new BestEntryCompressor(s, 1u << 20)); }},
    {"ppm", false, true, [](bool) { return std::unique_ptr<EntryCompressor>(new PpmEntryCompressor(6, 8)); }},
};

enum class Crypt { kNone, kData, kDataUncopied, kDataAndHeaders };

struct Config {
  const Coding* coding;
  Crypt crypt;
  uint64_t volumeSize;
};

struct Outcome {
  Bytes bytes;  // every volume, one after the other
  std::vector<PackStatus> statuses;
  std::vector<std::string> messages;
};

class PackPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("quz_pack_pipeline_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // threads 0: the reference, every entry through ArchiveWriter::AddFile.
  Outcome Pack(const Config& setup, const std::vector<Input>& inputs, unsigned threads) {
    std::u16string name = (dir / ("t" + std::to_string(threads) + ".quz")).u16string();
    CountingSealer sealer;
    PackOptions options;
    options.solid = setup.coding->solid;
    options.volumeSize = setup.volumeSize;
    if (setup.crypt == Crypt::kDataAndHeaders) options.headerEncryptor = &sealer;
    std::unique_ptr<CountingCipher> cipher;
    if (setup.crypt == Crypt::kDataUncopied) cipher.reset(new UncopiedCipher);
    else if (setup.crypt != Crypt::kNone) cipher.reset(new CountingCipher);

    Outcome outcome;
    ArchiveWriter writer(name, options);
    EXPECT_EQ(writer.Create(), PackStatus::kOk);
    std::unique_ptr<EntryCompressor> compressor = setup.coding->make(options.solid);
    PackPipeline::CompressorMaker maker;
    if (!options.solid) maker = [&setup] { return setup.coding->make(false); };
    std::unique_ptr<PackPipeline> pipeline;
    if (threads > 0) {
      pipeline.reset(new PackPipeline(writer, *compressor, maker, setup.coding->independent,
                                      cipher.get(), threads, kMaxHeld));
    }
    size_t queued = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
      PackStatus status;
      if (pipeline) {
        // Queue as far ahead as the pipeline lets, as quz does.
        while (queued < inputs.size() && pipeline->HasRoom(inputs[queued].info.size)) {
          const Input& in = inputs[queued++];
          std::unique_ptr<EntrySource> source;
          if (!in.info.folder) source.reset(new MemorySource(in.data, in.failAt));
          pipeline->Queue(in.info, std::move(source));
        }
        status = pipeline->WriteNext();
      } else if (inputs[i].info.folder) {
        status = writer.AddFolder(inputs[i].info);
      } else {
        MemorySource source(inputs[i].data, inputs[i].failAt);
        // Each entry of a non-solid archive has a compressor of its own, as
        // on the workers.
        if (!options.solid && freshCompressors) compressor = setup.coding->make(false);
        status = writer.AddFile(inputs[i].info, source, *compressor, cipher.get());
      }
      outcome.statuses.push_back(status);
      outcome.messages.push_back(status == PackStatus::kOk ? std::string() : writer.Message());
      if (status != PackStatus::kOk && status != PackStatus::kSkipped) break;
    }
    pipeline.reset();
    EXPECT_EQ(writer.Finish(), PackStatus::kOk);
    for (const std::u16string& file : writer.Files()) {
      {
        std::ifstream in(fs::path(file), std::ios::binary);
        outcome.bytes.insert(outcome.bytes.end(), std::istreambuf_iterator<char>(in),
                             std::istreambuf_iterator<char>());
      }
      fs::remove(fs::path(file));  // closed first: Windows removes no open file
    }
    return outcome;
  }

  fs::path dir;
  bool freshCompressors = true;
};

TEST_F(PackPipelineTest, SameArchiveWhateverTheThreadCount) {
  const std::vector<Input> inputs = Inputs();
  std::vector<Config> configs;
  for (const Coding& coding : kCodings) {
    configs.push_back({&coding, Crypt::kNone, 0});
    configs.push_back({&coding, Crypt::kData, 0});
  }
  const Coding* lz3 = &kCodings[2];
  const Coding* lz3Solid = &kCodings[3];
  ASSERT_STREQ(lz3->name, "lz3");
  ASSERT_STREQ(lz3Solid->name, "lz3 solid");
  configs.push_back({lz3, Crypt::kDataUncopied, 0});
  configs.push_back({lz3, Crypt::kDataAndHeaders, 0});
  configs.push_back({lz3Solid, Crypt::kDataAndHeaders, 0});
  configs.push_back({lz3, Crypt::kNone, 16u << 10});
  configs.push_back({lz3, Crypt::kDataAndHeaders, 16u << 10});
  configs.push_back({lz3Solid, Crypt::kData, 16u << 10});

  for (const Config& setup : configs) {
    SCOPED_TRACE(std::string(setup.coding->name) + " crypt " + std::to_string(int(setup.crypt)) +
                 " volumes " + std::to_string(setup.volumeSize));
    Outcome one = Pack(setup, inputs, 1);
    ASSERT_EQ(one.statuses.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
      bool broken = inputs[i].failAt != SIZE_MAX;
      EXPECT_EQ(one.statuses[i], broken ? PackStatus::kSkipped : PackStatus::kOk) << i;
      if (broken) {
        EXPECT_EQ(one.messages[i], "the file could not be read to its end");
      }
    }
    for (unsigned threads : {2u, 4u}) {
      Outcome many = Pack(setup, inputs, threads);
      EXPECT_EQ(many.statuses, one.statuses) << threads << " threads";
      EXPECT_EQ(many.messages, one.messages) << threads << " threads";
      EXPECT_TRUE(many.bytes == one.bytes) << threads << " threads: the archives differ";
    }
    // Entries judged, compressed and encrypted ahead come out as AddFile writes
    // them; only a volume set differs, where AddFile cannot store an entry again
    // once it reached a closed volume.
    if (setup.volumeSize == 0 && setup.crypt == Crypt::kNone) {
      Outcome reference = Pack(setup, inputs, 0);
      EXPECT_EQ(reference.statuses, one.statuses);
      EXPECT_TRUE(reference.bytes == one.bytes) << "differs from entries added one by one";
      // What makes reusing a compressor across threads safe: one object coding
      // every entry in turn gives the same bytes as a fresh one per entry.
      if (setup.coding->independent && !setup.coding->solid) {
        freshCompressors = false;
        Outcome reused = Pack(setup, inputs, 0);
        freshCompressors = true;
        EXPECT_TRUE(reused.bytes == one.bytes) << "a reused compressor remembers earlier entries";
      }
    }
  }
}

// A writer that cannot go on (the volume is too small) stops the run at that
// entry; the workers still busy with later entries are stopped and joined.
TEST_F(PackPipelineTest, FatalStatusStopsWithWorkersBusy) {
  const std::vector<Input> inputs = Inputs();
  Config setup{&kCodings[2], Crypt::kNone, 16u << 10};
  PackOptions options;
  options.volumeSize = 40;  // no room for an entry header after the main header
  ArchiveWriter writer((dir / "tiny.quz").u16string(), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  std::unique_ptr<EntryCompressor> compressor = setup.coding->make(false);
  PackPipeline pipeline(writer, *compressor, [&setup] { return setup.coding->make(false); },
                        true, nullptr, 4, kMaxHeld);
  for (const Input& in : inputs) {
    std::unique_ptr<EntrySource> source;
    if (!in.info.folder) source.reset(new MemorySource(in.data, in.failAt));
    pipeline.Queue(in.info, std::move(source));
  }
  EXPECT_EQ(pipeline.WriteNext(), PackStatus::kVolumeTooSmall);
  EXPECT_EQ(pipeline.Queued(), inputs.size() - 1);
  writer.Abandon();
}

}  // namespace
