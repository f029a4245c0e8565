// Failure rules of the file object that need a POSIX way to make the system
// fail: a file size limit, the full device and pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "runtime/error_state.h"
#include "runtime/user_interface.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "support/fake_ui.h"

namespace {

// Answers Retry once, after lifting the size limit that made the write fail.
class LiftLimitOnRetry : public FakeUi {
 public:
  bool GetWriteRetry(const char* text) override {
    retryQuestions.push_back(text);
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    return true;
  }
};

TEST(PlatformDiskFilePosix, RetryAfterAPartialWriteRewritesFromTheStart) {
  char path[] = "/tmp/quz_partialXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string name = path;
  std::string data(10000, 'a');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);

  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_IGN);
  LiftLimitOnRetry ui;
  SetUserInterface(&ui);
  {
    DiskFile file;
    ASSERT_TRUE(file.Open(name.c_str(), nullptr, true, false));
    file.Write("head", 4);
    // Only 4000 bytes fit under the limit: the write stops in the middle.
    struct rlimit limit = {4004, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WriteOrFail(file, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(file.Tell(), 4 + 10000);
    file.Close();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  SetUserInterface(nullptr);
  EXPECT_EQ(ui.retryQuestions.size(), 1u);

  DiskFile check;
  ASSERT_TRUE(check.Open(name.c_str(), nullptr, false, false));
  std::string back(20000, 0);
  int32_t got = check.Read(&back[0], 20000);
  back.resize(got > 0 ? got : 0);
  EXPECT_EQ(back, "head" + data);
  check.Close();
  unlink(path);
}

TEST(PlatformDiskFilePosixDeathTest, WriteCancelledEndsWithCode5) {
  EXPECT_EXIT(
      {
        ScopedFakeUi fake;
        fake.ui.retryAnswers.push_back(false);
        DiskFile file;
        file.Open("/dev/full", nullptr, true, true);
        WriteOrFail(file, "x", 1);
      },
      ::testing::ExitedWithCode(kExitWriteFailed), "");
}

TEST(PlatformDiskFilePosix, WritesIgnoredWhenNotReporting) {
  DiskFile file;
  ASSERT_TRUE(file.Open("/dev/full", nullptr, true, false));
  EXPECT_TRUE(file.IsCharDeviceOrPipe());
  // The file object itself only tells; asking is the caller's.
  EXPECT_FALSE(file.Write("x", 1));
  file.reportErrors = false;
  WriteOrFail(file, "x", 1);  // returns: nothing reported
  file.Close();
}

TEST(PlatformDiskFilePosixDeathTest, ReadFailureEndsWithCode2) {
  EXPECT_EXIT(
      {
        DiskFile file;
        file.Open("/dev/null", nullptr, true, false);
        file.handle = 1000;  // no such descriptor
        char buffer[4];
        file.Read(buffer, 4);
      },
      ::testing::ExitedWithCode(kExitFatal), "");
}

TEST(PlatformDiskFilePosix, FailedReadWithoutReportingIsMinusOne) {
  DiskFile file;
  file.reportErrors = false;
  file.handle = 1000;
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 4), -1);
  file.handle = kInvalidHandle;
}

TEST(PlatformDiskFilePosix, PipesReadWhatIsThere) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  DiskFile file;
  file.handle = fds[0];
  EXPECT_TRUE(file.IsCharDeviceOrPipe());
  char buffer[30000];
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 3);
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
  file.Close();
}

// A pipe has no position and no length: a file object with read-ahead reads it
// unbuffered, and the length query of the OS layer refuses it.
TEST(PlatformDiskFilePosix, PipesBypassTheReadAhead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abcdef", 6), 6);
  uint32_t high = 0;
  OsSetLastError(kErrorSuccess);
  EXPECT_EQ(OsGetFileSize(fds[0], &high), 0xFFFFFFFFu);
  EXPECT_EQ(OsGetLastError(), kErrorInvalidFunction);
  DiskFile file;
  file.handle = fds[0];
  file.EnableReadBuffer();
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 2), 2);
  // Nothing was taken ahead of the reader: the rest is still in the pipe.
  ASSERT_EQ(write(fds[1], "g", 1), 1);
  close(fds[1]);
  char rest[16];
  EXPECT_EQ(read(fds[0], rest, sizeof(rest)), 5);
  file.Close();
}

}  // namespace

namespace {

// Sends SIGTERM from a second thread and has it handled there: this thread keeps
// the signal off until the other one has ended, so the kernel can only deliver
// it to the sender, before its kill returns. (Left to the kernel, the main thread
// usually gets it, and the case would not be tested; a handler that returns on
// the main thread while another thread lives also loses the main thread's own
// thread pointer under the i386 user-mode emulator, which then fails the join.)
void InterruptFromAnotherThread() {
  sigset_t term;
  sigset_t saved;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &saved);
  std::thread([&term] {
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    kill(getpid(), SIGTERM);
  }).join();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

// A signal that arrives between the create and the tracking of a temporary
// file (here: while interrupts are held back around a create) takes effect when
// they are allowed again, and still removes the file; one that arrives on
// another thread while the main one holds them waits for it the same way.
TEST(PlatformDiskFilePosixDeathTest, InterruptHeldBackUntilTheFileIsTracked) {
  char folder[] = "/tmp/quz_interruptXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string target = std::string(folder) + "/kept.txt";
  for (bool fromAnotherThread : {false, true}) {
    SCOPED_TRACE(fromAnotherThread ? "signal on another thread" : "signal on this thread");
    EXPECT_EXIT(
        {
          OsInstallInterruptHandler("Interrupted", 255);
          OsDeferInterrupts();
          if (fromAnotherThread)
            InterruptFromAnotherThread();
          else
            raise(SIGTERM);
          DiskFile file;
          OsAllowInterrupts();  // nothing created yet: the interrupt ends here
          file.CreateTemporary(target.c_str(), nullptr);
          _exit(0);
        },
        ::testing::ExitedWithCode(255), "Interrupted");
    EXPECT_EXIT(
        {
          OsInstallInterruptHandler("Interrupted", 255);
          DiskFile file;
          OsDeferInterrupts();
          // Created and tracked inside the held section (nested, as the file's
          // own create does), interrupted before the section ends.
          if (!file.CreateTemporary(target.c_str(), nullptr)) _exit(1);
          if (fromAnotherThread)
            InterruptFromAnotherThread();
          else
            raise(SIGTERM);
          OsAllowInterrupts();
          _exit(0);
        },
        ::testing::ExitedWithCode(255), "Interrupted");
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      left += entry.path().filename().string() + " ";
    EXPECT_EQ(left, "") << "files left behind";
  }
  rmdir(folder);
}
