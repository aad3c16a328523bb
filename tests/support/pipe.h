// A pipe within the test process, both ends closed at the end, and a pipe
// or FIFO filled up so that its next write waits.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace logsift::testing {

struct Pipe {
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds[0] >= 0; }
  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  // Whether all the bytes went in.
  bool write(std::string_view bytes) const;
  void closeWriter();
  // Reads until `count` bytes came or the writers are gone.
  std::string drain(size_t count) const;

  int fds[2] = {-1, -1};
};

// Makes the pipe or FIFO open for writing at `writeFd` one page large and
// fills it: a blocking write to it waits until its reader reads.
void fillPipe(int writeFd);

}  // namespace logsift::testing
