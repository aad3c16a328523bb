/*
 * Builds a channel table on a scratch directory and wraps its calls for tests. Console output
 * passes from ConsoleOut through StdOutput into the file .console, which consoleText flushes and
 * reads back.
 */
#include "support/channel_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "base/fatal_error.h"

namespace logsift::testing {

WorkingDirectory::WorkingDirectory(const std::string& directory) {
  char buffer[4096];
  // If getcwd fails, previous_ stays empty and the destructor leaves the directory as it is.
  if (::getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
  if (::chdir(directory.c_str()) != 0) throw std::runtime_error("chdir failed: " + directory);
}

WorkingDirectory::~WorkingDirectory() {
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
    // Nothing sensible is left to do in a destructor.
  }
}

// The members dir and cwd are built before this body runs, so the process is already in the
// scratch directory.
ChannelSetup::ChannelSetup() {
  consolePath = dir.path() + "/.console";
  consoleFd = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  out = std::make_unique<StdOutput>(consoleFd);
  console = std::make_unique<ConsoleOut>(*out);
  channels = std::make_unique<ChannelTable>(fs, pool, *console, keyboard);
}

ChannelSetup::~ChannelSetup() {
  // Reverse order of construction: each object was built on the next one, and out still needs
  // consoleFd open.
  channels.reset();
  console.reset();
  out.reset();
  ::close(consoleFd);
}

int ChannelSetup::open(const std::string& name, int channel, int mode) {
  return failureOf([&] { channels->open(Str::constant(name), channel, mode); }).value_or(0);
}

void ChannelSetup::write(int channel, std::string_view bytes) {
  channels->selectOutput(channel);
  for (char c : bytes) channels->writeByte(static_cast<uint8_t>(c));
  channels->clearCurrent();
}

std::string ChannelSetup::readFixed(int count, int channel) {
  Str s = channels->readFixed(count, channel);
  // The bytes are copied out before the string can go back to the pool.
  std::string text = toStdString(pool, s);
  releaseIfTemp(pool, s);
  return text;
}

std::string ChannelSetup::consoleText() {
  out->flush();
  return dir.read(".console");
}

}  // namespace logsift::testing
