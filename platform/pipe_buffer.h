// A pipe's buffer, made larger for a reader that keeps up: the fewer times
// its writer fills the buffer, the fewer times both sides wait and switch.
#pragma once

namespace logsift {

// The most a FIFO or pipe read by the program is given.
inline constexpr long kWidePipeBytes = long{1} << 20;

// Gives the pipe that `fd` reads (a FIFO, a pipe; nothing else) a buffer of
// kWidePipeBytes, or as much of it as the system allows (its
// pipe-max-size, the user's pipe pages); where it allows no more, the
// buffer stays as it was. Never fails.
void widenPipeBuffer(int fd);

}  // namespace logsift
