// beacon_peak_rss COMMAND [ARGS...]: runs COMMAND (a path) with the same
// standard descriptors, then prints "peak_rss_kib N" on standard error,
// its peak resident memory, and exits as it did.
//
// A process's peak counts the memory of what it was before its exec, and a
// child started from a large process (the benchmarks, holding a chain of
// 100 000 records) starts as large as it: the benchmarks start this small
// program instead, whose child starts small.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: beacon_peak_rss COMMAND [ARGS...]\n");
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    ::execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 126;
  }
  std::fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
