// Preloaded into the built program (LD_PRELOAD) by the one-writer tests:
// at the moment the program closes a file it wrote, or renames or removes
// a file, of a name the test watches, the probe first tries the backup's
// lock as a second keepframe run would, and appends what it found to a
// report, one line per call: "<call> <name> held|free|missing".
//
//   KEEPFRAME_PROBE_LOCK    the lock file (<backup>/.keepframe/lock)
//   KEEPFRAME_PROBE_NAMES   the base names to watch, separated by '/'
//   KEEPFRAME_PROBE_REPORT  the report
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

int realClose(int fd) {
  static const auto fn = next<int (*)(int)>("close");
  return fn(fd);
}

bool watched(std::string_view path) {
  const char* names = std::getenv("KEEPFRAME_PROBE_NAMES");
  if (!names) return false;
  const std::string_view name = path.substr(path.rfind('/') + 1);
  std::string_view list(names);
  while (!list.empty()) {
    const size_t end = list.find('/');
    if (list.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// What a second writer would find right now.
const char* lockState() {
  const char* lock = std::getenv("KEEPFRAME_PROBE_LOCK");
  const int fd = lock ? ::open(lock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) return "missing";
  // A description of its own: the program's lock, held on another one,
  // refuses it. Taken, it is let go at once by the close.
  const char* state = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "free" : errno == EWOULDBLOCK ? "held" : "unknown";
  realClose(fd);
  return state;
}

void probe(const char* call, std::string_view path) {
  thread_local bool inside = false;
  if (inside || !watched(path)) return;
  inside = true;
  const int saved = errno;
  const std::string line =
      std::string(call) + " " + std::string(path.substr(path.rfind('/') + 1)) + " " + lockState() + "\n";
  if (const char* report = std::getenv("KEEPFRAME_PROBE_REPORT")) {
    const int fd = ::open(report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      realClose(fd);
    }
  }
  errno = saved;
  inside = false;
}

std::string pathOf(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" {

int close(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) probe("close", pathOf(fd));
  return realClose(fd);
}

int rename(const char* from, const char* to) {
  static const auto fn = next<int (*)(const char*, const char*)>("rename");
  probe("rename", to);
  return fn(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto fn = next<int (*)(int, const char*, int, const char*)>("renameat");
  probe("rename", to);
  return fn(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static const auto fn = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  probe("rename", to);
  return fn(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  static const auto fn = next<int (*)(const char*)>("unlink");
  probe("unlink", path);
  return fn(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static const auto fn = next<int (*)(int, const char*, int)>("unlinkat");
  probe("unlink", path);
  return fn(dir, path, flags);
}

int remove(const char* path) {
  static const auto fn = next<int (*)(const char*)>("remove");
  probe("unlink", path);
  return fn(path);
}

}  // extern "C"
