// Feeds entries to an ArchiveWriter with worker threads working ahead of it.
//
// Entries are queued in archive order and written in that order by the thread
// that owns the writer. What the workers do ahead of their turn:
//  - an entry of a non-solid archive of at most kMaxHeldEntry bytes is read,
//    judged (stored or compressed, by the same rules as ArchiveWriter::AddFile),
//    compressed by a compressor of its own and encrypted, all into memory;
//  - in a solid archive, such an entry is read into memory, so that the one
//    compressor of the stream never waits for the disk;
//  - a larger entry is read and compressed by the writing thread when its turn
//    comes (AddFile), while the workers go on with the entries after it.
// Every decision depends on the entries alone, never on the number of threads or
// on timing, so the archive is the same byte for byte whatever the thread count.
// Salts are drawn when an entry is queued, one per file, in entry order.
//
// Memory in flight: the held entries queued and not yet written hold at most
// kHeldBudgetPerThread bytes of input per thread (an entry larger than what is
// left waits until the writer catches up), plus their output, which is kept only
// while it is smaller than the input (about as much again), plus each worker's
// compressor.
#pragma once
#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "platform/thread.h"

class PackPipeline {
 public:
  static constexpr uint64_t kMaxHeldEntry = 16u << 20;
  static constexpr uint64_t kHeldBudgetPerThread = 32u << 20;
  // Queued entries, held or not (each holds an open file).
  static constexpr size_t kMaxQueued = 256;

  typedef std::function<std::unique_ptr<EntryCompressor>()> CompressorMaker;

  // `compressor` codes the entries of a solid archive, one stream. In a non-solid
  // archive `makeCompressor` makes the compressors (empty when the archive is
  // solid), and an entry must come out the same whichever thread codes it and
  // whatever that thread coded before: with `reuseCompressors` the caller vouches
  // that its compressors start every non-solid entry from nothing, and one per
  // thread serves all the entries that thread takes on; otherwise every entry
  // gets a fresh one, at the cost of setting it up (a level-5 LZ coder carries its
  // symbol prices from one entry to the next). `threads` counts the writing
  // thread: 1 starts no worker and does everything in turn. `maxHeldEntry`
  // (tests) moves the line between held and streamed entries; the memory bound
  // follows it.
  PackPipeline(ArchiveWriter& writer, EntryCompressor& compressor, CompressorMaker makeCompressor,
               bool reuseCompressors, EntryEncryptor* encryptor, unsigned threads,
               uint64_t maxHeldEntry = kMaxHeldEntry);
  // Stops the workers; entries still queued are dropped unwritten.
  ~PackPipeline();
  PackPipeline(const PackPipeline&) = delete;
  PackPipeline& operator=(const PackPipeline&) = delete;

  // Whether an entry of `size` bytes may be queued now without passing the
  // memory bound. Always true when nothing is queued.
  bool HasRoom(uint64_t size) const;
  // Queues the next entry. `source` is null for a folder, and for a file that
  // could not be opened (the caller reports it at its turn and drops it); the
  // source is read on a worker thread.
  void Queue(const EntryInfo& info, std::unique_ptr<EntrySource> source);
  size_t Queued() const { return jobs.size(); }

  // Writes the oldest queued entry and takes it off the queue; the status and
  // writer.Message() are those AddFile or AddFolder would give for it.
  PackStatus WriteNext();
  // Takes the oldest queued entry off the queue unwritten.
  void DropNext();

  // Bytes read from the entries' sources so far, for a progress display.
  uint64_t BytesRead() const { return bytesRead.load(std::memory_order_relaxed); }
  // Called on the writing thread now and then while it waits, and as it reads.
  void SetProgress(std::function<void()> progress) { onProgress = std::move(progress); }

 private:
  struct Job;
  class CountingSource;
  enum class Kind { kNone, kHeld, kReadAhead, kStream };
  enum class State { kWaiting, kRunning, kDone };

  static void WorkerBody(void* pipeline);
  void WorkerLoop();
  // The first waiting job that a worker can do; null when there is none.
  Job* TakeWaiting();
  // `coder` is the calling thread's compressor, kept between entries when they
  // may share one.
  void Run(Job& job, std::unique_ptr<EntryCompressor>& coder);
  void Compress(Job& job, std::unique_ptr<EntryCompressor>& coder);
  void ReadAhead(Job& job);
  void ShowProgress();
  // AddFile on the writing thread, with the salt drawn when the entry was queued.
  PackStatus AddStreamed(Job& job, EntrySource& source);

  ArchiveWriter& writer;
  EntryCompressor& compressor;
  CompressorMaker makeCompressor;
  bool reuseCompressors;
  std::unique_ptr<EntryCompressor> writingCoder;  // the writing thread's
  EntryEncryptor* encryptor;
  bool cloneCipher = false;  // held entries are encrypted on the workers
  uint64_t maxHeld;
  uint64_t heldBudget;

  std::deque<std::unique_ptr<Job>> jobs;
  uint64_t heldBytes = 0;  // input bytes charged by the queued held entries

  mutable OsMutex mutex;
  OsCondition changed;  // a job was queued or finished, or the workers are to stop
  bool stopping = false;
  std::vector<std::unique_ptr<OsThread>> workers;

  std::atomic<uint64_t> bytesRead{0};
  std::function<void()> onProgress;
};
