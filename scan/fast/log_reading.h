// Reading a stretch of the log at its offset in the file, by the rules the
// byte reader keeps: the data end at the first 0x1A or where a read
// delivers nothing, and a refused read fails where the byte reader's
// 512-byte reads would meet it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"
#include "scan/fast/piece_edges.h"

namespace logsift {

struct StretchRead {
  size_t count = 0;  // data bytes delivered
  DataEnd::Kind end = DataEnd::Kind::Unknown;  // Flush: the data end; Stop: a refused read
  int error = 0;
};

// Up to `want` data bytes at file offset `offset` into `dst`. A refused
// read of more than one 512-byte block is made again block by block, the
// blocks lying on the file's 512-byte grid, so that the refusal is met at
// the block that has it (or, when it does not come again, not at all).
StretchRead readStretch(FileSystem& fs, int fd, uint8_t* dst, size_t want, uint64_t offset);

}  // namespace logsift
