/*
 * Fills a buffer from the kernel's random source. On Linux it uses getrandom and reads only the
 * bytes still missing from /dev/urandom when that call fails; elsewhere it reads the device alone.
 * On failure the whole buffer is zeroed.
 */
#include "crypt/secure_random.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace {

bool ReadUrandom(uint8_t* out, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out + done, size - done);
    // Reads interrupted by a signal are retried; end of file or another error stops short, which
    // makes the result false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == size;
}

}  // namespace

bool SecureRandom(void* out, size_t size) {
  uint8_t* bytes = static_cast<uint8_t*>(out);
  bool ok = true;
#if defined(__linux__)
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // ENOSYS on old kernels: fall back to the device
    done += static_cast<size_t>(n);
  }
  if (done < size) ok = ReadUrandom(bytes + done, size - done);
#else
  ok = ReadUrandom(bytes, size);
#endif
  if (!ok) memset(out, 0, size);
  return ok;
}
