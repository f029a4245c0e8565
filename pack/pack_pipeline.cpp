#include "pack/pack_pipeline.h"

#include <string.h>

#include <algorithm>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"
#include "pack/compressibility.h"
#include "pack/key_lock.h"
#include "platform/crc32.h"

namespace {

// The same stretches AddFile feeds a compressor with: the judged start, then
// blocks of 1 MiB; a coder that cuts blocks where its input arrives thus makes
// the same bytes either way.
constexpr uint32_t kProbeSize = 256u << 10;
constexpr uint32_t kCopyBlock = 1u << 20;
// How often a waiting writing thread moves the progress display.
constexpr uint32_t kProgressMilliseconds = 100;

const char kReadFailedText[] = "the file could not be read to its end";

// Collects packed bytes while they stay below `limit`: a result that reaches the
// entry's own size is not kept, the entry is stored instead.
class HeldSink : public ByteSink {
 public:
  explicit HeldSink(uint64_t limit) : limit(limit) {}
  bool Put(const uint8_t* data, size_t size) override {
    if (bytes.size() + size >= limit) {
      tooLarge = true;
      return false;
    }
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
  bool tooLarge = false;

 private:
  uint64_t limit;
};

// Encrypts a held entry's packed bytes in one go.
bool Encrypt(EntryEncryptor& cipher, const uint8_t* salt, const std::vector<uint8_t>& packed,
             std::vector<uint8_t>& encrypted) {
  VectorSink sink;
  sink.bytes.reserve(packed.size() + 16);
  bool ok;
  {
    OsLock lock(KeyDerivationLock());
    ok = cipher.Begin(salt, sink);
  }
  ok = ok && (packed.empty() || cipher.Write(packed.data(), packed.size(), sink)) && cipher.End(sink);
  encrypted.swap(sink.bytes);
  return ok;
}

// An entry's bytes read ahead, served again as the file would: with the read
// error (or early end) where the file had it.
class ReplaySource : public EntrySource {
 public:
  explicit ReplaySource(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
  int64_t Read(uint8_t* buffer, uint32_t size) override {
    size_t n = std::min<size_t>(size, bytes.size() - pos);
    if (n == 0) return failed ? -1 : 0;
    memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    return static_cast<int64_t>(n);
  }
  bool Rewind() override {
    pos = 0;
    return true;
  }
  bool failed = false;

 private:
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
};

// The archive's encryptor with the salt drawn for this entry when it was queued.
class PresetSaltEncryptor : public EntryEncryptor {
 public:
  PresetSaltEncryptor(EntryEncryptor& inner, bool hasSalt, const uint8_t* salt)
      : inner(inner), hasSalt(hasSalt) {
    memcpy(this->salt, salt, kSaltSize);
  }
  bool NextSalt(uint8_t out[kSaltSize]) override {
    memcpy(out, salt, kSaltSize);
    return hasSalt;
  }
  uint64_t MaxEncryptedSize(uint64_t packedSize) const override {
    return inner.MaxEncryptedSize(packedSize);
  }
  bool Begin(const uint8_t* s, ByteSink& out) override { return inner.Begin(s, out); }
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override {
    return inner.Write(data, size, out);
  }
  bool End(ByteSink& out) override { return inner.End(out); }

 private:
  EntryEncryptor& inner;
  bool hasSalt;
  uint8_t salt[kSaltSize];
};

bool ReadFully(EntrySource& source, uint8_t* buffer, uint64_t want, uint64_t& got) {
  got = 0;
  while (got < want) {
    uint64_t left = want - got;
    int64_t n = source.Read(buffer + got, left < kCopyBlock ? static_cast<uint32_t>(left) : kCopyBlock);
    if (n <= 0) return false;
    got += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

struct PackPipeline::Job {
  EntryInfo info;
  std::unique_ptr<EntrySource> source;
  Kind kind = Kind::kNone;
  State state = State::kWaiting;
  uint64_t charge = 0;  // input bytes counted against the memory bound
  bool hasSalt = false;
  uint8_t salt[kSaltSize] = {};
  std::unique_ptr<EntryEncryptor> cipher;  // held entries: their own, when it could be copied
  // Read ahead: the bytes as far as the source gave them.
  std::vector<uint8_t> input;
  bool readFailed = false;
  // Held: the result.
  PreparedEntry prepared;
  PackStatus status = PackStatus::kOk;
  std::string message;
};

// Counts what an entry's source gives, for the progress display; on the writing
// thread it also moves the display as it reads.
class PackPipeline::CountingSource : public EntrySource {
 public:
  CountingSource(PackPipeline& pipeline, EntrySource& inner, bool writingThread)
      : pipeline(pipeline), inner(inner), writingThread(writingThread) {}
  int64_t Read(uint8_t* buffer, uint32_t size) override {
    int64_t got = inner.Read(buffer, size);
    if (got > 0) {
      pipeline.bytesRead.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
      readHere += static_cast<uint64_t>(got);
      if (writingThread) pipeline.ShowProgress();
    }
    return got;
  }
  // The writer reads the file again when it stores it after all.
  bool Rewind() override {
    pipeline.bytesRead.fetch_sub(readHere, std::memory_order_relaxed);
    readHere = 0;
    return inner.Rewind();
  }

 private:
  PackPipeline& pipeline;
  EntrySource& inner;
  bool writingThread;
  uint64_t readHere = 0;
};

PackPipeline::PackPipeline(ArchiveWriter& writer, EntryCompressor& compressor,
                           CompressorMaker makeCompressor, bool reuseCompressors,
                           EntryEncryptor* encryptor,
                           unsigned threads, uint64_t maxHeldEntry)
    : writer(writer),
      compressor(compressor),
      makeCompressor(std::move(makeCompressor)),
      reuseCompressors(reuseCompressors),
      encryptor(encryptor),
      maxHeld(maxHeldEntry) {
  if (threads == 0) threads = 1;
  heldBudget = kHeldBudgetPerThread / kMaxHeldEntry * maxHeld * threads;
  if (encryptor) {
    std::unique_ptr<EntryEncryptor> probe = encryptor->Clone();
    cloneCipher = probe != nullptr;
  }
  // Tables the coders and ciphers build on first use are built here, before any
  // worker could race to build them.
  BuildCrcTable();
  CpuHasAes();
  CpuHasSha();
  EnsureAesTables();
  for (unsigned i = 1; i < threads; i++) {
    std::unique_ptr<OsThread> worker(new OsThread);
    // A worker the system refuses leaves its share to the others.
    if (!worker->Start(WorkerBody, this)) break;
    workers.push_back(std::move(worker));
  }
}

PackPipeline::~PackPipeline() {
  {
    OsLock lock(mutex);
    stopping = true;
    changed.NotifyAll();
  }
  for (std::unique_ptr<OsThread>& worker : workers) worker->Join();
}

bool PackPipeline::HasRoom(uint64_t size) const {
  OsLock lock(mutex);
  if (jobs.empty()) return true;
  if (jobs.size() >= kMaxQueued) return false;
  uint64_t charge = size <= maxHeld ? size : 0;
  return heldBytes + charge <= heldBudget;
}

void PackPipeline::Queue(const EntryInfo& info, std::unique_ptr<EntrySource> source) {
  std::unique_ptr<Job> job(new Job);
  job->info = info;
  if (source) {
    job->source = std::move(source);
    bool held = info.size > 0 && info.size <= maxHeld;
    if (!held) {
      job->kind = Kind::kStream;
    } else {
      job->kind = makeCompressor ? Kind::kHeld : Kind::kReadAhead;
      job->charge = info.size;
    }
    if (encryptor) {
      job->hasSalt = encryptor->NextSalt(job->salt);
      if (job->kind == Kind::kHeld && cloneCipher) job->cipher = encryptor->Clone();
    }
  }
  OsLock lock(mutex);
  heldBytes += job->charge;
  jobs.push_back(std::move(job));
  changed.NotifyAll();
}

void PackPipeline::WorkerBody(void* pipeline) { static_cast<PackPipeline*>(pipeline)->WorkerLoop(); }

void PackPipeline::WorkerLoop() {
  std::unique_ptr<EntryCompressor> coder;
  OsLock lock(mutex);
  for (;;) {
    Job* job = nullptr;
    while (!stopping && (job = TakeWaiting()) == nullptr) changed.Wait(mutex);
    if (stopping) return;
    mutex.Unlock();
    Run(*job, coder);
    mutex.Lock();
    job->state = State::kDone;
    changed.NotifyAll();
  }
}

// Called with the mutex held; the job returned is marked running.
PackPipeline::Job* PackPipeline::TakeWaiting() {
  for (std::unique_ptr<Job>& job : jobs) {
    if (job->state == State::kWaiting && (job->kind == Kind::kHeld || job->kind == Kind::kReadAhead)) {
      job->state = State::kRunning;
      return job.get();
    }
  }
  return nullptr;
}

void PackPipeline::Run(Job& job, std::unique_ptr<EntryCompressor>& coder) {
  if (job.kind == Kind::kHeld) {
    Compress(job, coder);
  } else {
    ReadAhead(job);
  }
  // The file is not needed any more; closing it here keeps few files open.
  job.source.reset();
}

void PackPipeline::ReadAhead(Job& job) {
  CountingSource source(*this, *job.source, false);
  job.input.resize(job.info.size);
  uint64_t got = 0;
  job.readFailed = !ReadFully(source, job.input.data(), job.info.size, got);
  job.input.resize(got);
}

void PackPipeline::Compress(Job& job, std::unique_ptr<EntryCompressor>& coder) {
  uint64_t size = job.info.size;
  std::vector<uint8_t> data(size);
  {
    CountingSource source(*this, *job.source, false);
    uint64_t got = 0;
    if (!ReadFully(source, data.data(), size, got)) {
      job.status = PackStatus::kSkipped;
      job.message = kReadFailedText;
      return;
    }
  }
  PreparedEntry& prepared = job.prepared;
  prepared.crc = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());

  std::vector<uint8_t> packed;
  bool compressed = false;
  uint64_t probe = size < kProbeSize ? size : kProbeSize;
  if (!coder || !reuseCompressors) coder = makeCompressor();
  EntryCompressor* own = coder.get();
  PackedFormat format = own->Format();
  if (format.method != kMethodStored && LooksCompressible(data.data(), static_cast<size_t>(probe))) {
    HeldSink sink(size);
    bool ok = own->Begin(size, sink);
    for (uint64_t at = 0; ok && at < size;) {
      uint64_t step = at == 0 ? probe : std::min<uint64_t>(kCopyBlock, size - at);
      ok = own->Write(data.data() + at, static_cast<size_t>(step), sink);
      at += step;
    }
    ok = ok && own->End(sink);
    if (!ok && !sink.tooLarge) {
      job.status = PackStatus::kWriteFailed;
      job.message = "the entry could not be packed";
      return;
    }
    if (ok) {
      compressed = true;
      prepared.format = format;
      prepared.maxStoredSize = own->MaxPackedSize(size);
      packed.swap(sink.bytes);
    }
  }
  if (!compressed) {
    StoredCompressor stored;
    prepared.format = stored.Format();
    prepared.maxStoredSize = stored.MaxPackedSize(size);
    packed.swap(data);
  }
  if (!reuseCompressors) coder.reset();
  data = std::vector<uint8_t>();

  prepared.encrypted = encryptor != nullptr;
  prepared.hasSalt = job.hasSalt;
  memcpy(prepared.salt, job.salt, kSaltSize);
  if (!encryptor) {
    prepared.data.swap(packed);
    return;
  }
  if (!job.cipher) {
    // Encrypted by the writing thread at the entry's turn.
    prepared.data.swap(packed);
    return;
  }
  prepared.maxStoredSize = job.cipher->MaxEncryptedSize(prepared.maxStoredSize);
  if (!Encrypt(*job.cipher, job.hasSalt ? job.salt : nullptr, packed, prepared.data)) {
    job.status = PackStatus::kWriteFailed;
    job.message = "the entry could not be packed";
  }
  job.cipher.reset();
}

void PackPipeline::ShowProgress() {
  if (onProgress) onProgress();
}

PackStatus PackPipeline::WriteNext() {
  Job& job = *jobs.front();
  if (job.kind == Kind::kHeld || job.kind == Kind::kReadAhead) {
    OsLock lock(mutex);
    while (job.state != State::kDone) {
      // The writing thread is one of the threads: while its entry is not done it
      // takes on a waiting one (its own first), or waits for the workers.
      Job* other = job.state == State::kWaiting ? &job : nullptr;
      if (other) {
        job.state = State::kRunning;
      } else {
        other = TakeWaiting();
      }
      if (other) {
        mutex.Unlock();
        Run(*other, writingCoder);
        mutex.Lock();
        other->state = State::kDone;
        changed.NotifyAll();
        continue;
      }
      if (!changed.WaitFor(mutex, kProgressMilliseconds)) {
        mutex.Unlock();
        ShowProgress();
        mutex.Lock();
      }
    }
  }

  PackStatus status = PackStatus::kOk;
  switch (job.kind) {
    case Kind::kNone:
      status = writer.AddFolder(job.info);
      break;
    case Kind::kHeld:
      if (job.status != PackStatus::kOk) {
        status = writer.Fail(job.status, job.message);
      } else {
        if (encryptor && !cloneCipher) {
          std::vector<uint8_t> encrypted;
          job.prepared.maxStoredSize = encryptor->MaxEncryptedSize(job.prepared.maxStoredSize);
          if (!Encrypt(*encryptor, job.hasSalt ? job.salt : nullptr, job.prepared.data, encrypted)) {
            status = writer.Fail(PackStatus::kWriteFailed, "the entry could not be packed");
            break;
          }
          job.prepared.data.swap(encrypted);
        }
        status = writer.AddPrepared(job.info, job.prepared);
      }
      break;
    case Kind::kReadAhead: {
      ReplaySource source(job.input);
      source.failed = job.readFailed;
      status = AddStreamed(job, source);
      break;
    }
    case Kind::kStream: {
      CountingSource source(*this, *job.source, true);
      status = AddStreamed(job, source);
      break;
    }
  }
  DropNext();
  return status;
}

PackStatus PackPipeline::AddStreamed(Job& job, EntrySource& source) {
  // Outside a solid stream every entry gets a compressor of its own, streamed or
  // held, so that its bytes depend on nothing but itself.
  EntryCompressor* coder = &compressor;
  if (makeCompressor) {
    if (!writingCoder || !reuseCompressors) writingCoder = makeCompressor();
    coder = writingCoder.get();
  }
  PackStatus status;
  if (!encryptor) {
    status = writer.AddFile(job.info, source, *coder, nullptr);
  } else {
    PresetSaltEncryptor salted(*encryptor, job.hasSalt, job.salt);
    status = writer.AddFile(job.info, source, *coder, &salted);
  }
  if (!reuseCompressors) writingCoder.reset();
  return status;
}

void PackPipeline::DropNext() {
  OsLock lock(mutex);
  // A job still running on a worker is waited for before it goes.
  while (jobs.front()->state == State::kRunning) changed.Wait(mutex);
  heldBytes -= jobs.front()->charge;
  jobs.pop_front();
}
