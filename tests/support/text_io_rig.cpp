/*
 * Plays a scripted typist and a one-file file system to the text layer and collects what it prints
 * in a temporary file. An empty entry in the script is a pause: keyWaiting uses it up to report
 * that no key is waiting, and nextKey then runs the pause hook before giving the next event.
 * Output is read back as raw bytes by stdoutBytes, or as cells of the display model by row.
 */
#include "support/text_io_rig.h"

#include <unistd.h>

#include <cstring>

namespace logsift::testing {

// Answers false once per pause, so polling again finds the key behind it. An event that is not a
// key press also gives false, but stays in the queue.
bool TypistKeyboard::keyWaiting() {
  if (!script_.empty() && !script_.front()) {
    script_.pop_front();
    waitedEmpty_ = true;
    return false;
  }
  return !script_.empty() && script_.front()->isPressed();
}

KeyEvent TypistKeyboard::nextKey() {
  // The hook runs before the queue is looked at, so keys it adds can be returned by this same
  // call.
  if (waitedEmpty_ && atPause) atPause();
  waitedEmpty_ = false;
  while (!script_.empty() && !script_.front()) script_.pop_front();
  if (script_.empty()) return KeyEvent::ended();
  KeyEvent event = *script_.front();
  script_.pop_front();
  return event;
}

void TypistKeyboard::typeSlowly(const std::vector<Key>& keys) {
  for (Key k : keys) {
    script_.push_back(std::nullopt);
    script_.push_back(KeyEvent::pressed(k));
  }
}

void TypistKeyboard::typeAhead(const std::vector<Key>& keys) {
  script_.push_back(std::nullopt);
  for (Key k : keys) script_.push_back(KeyEvent::pressed(k));
}

void TypistKeyboard::wakeUp() {
  script_.push_back(std::nullopt);
  script_.push_back(KeyEvent::woken());
}

size_t TypistKeyboard::keysLeft() const {
  size_t n = 0;
  for (const auto& k : script_)
    if (k && k->isPressed()) ++n;
  return n;
}

std::vector<Key> chars(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key{static_cast<uint8_t>(c), 0});
  return keys;
}

IoResult OneFileSystem::read(int, void* buffer, size_t count) {
  size_t n = std::min(count, bytes_.size() - offset_);
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return {static_cast<long>(n), 0};
}

IoResult OneFileSystem::listDirectory(const std::string&, std::vector<std::string>& names) {
  names = {"KW.INI"};
  return {};
}

// A redirected rig leaves model and renderer null, so row needs a Display rig.
TextIoRig::TextIoRig(Console kind, std::string file)
    : captured(std::tmpfile()),
      out(fileno(captured)),
      model(kind == Console::Display ? std::make_unique<DisplayModel>(80, 25, 1, 1) : nullptr),
      renderer(kind == Console::Display ? std::make_unique<TerminalRenderer>(out) : nullptr),
      console(model ? std::make_unique<ConsoleOut>(out, *model, *renderer) : std::make_unique<ConsoleOut>(out)),
      fs(std::move(file)),
      channels(fs, pool, *console, keyboard),
      io{pool, *console, channels, keyboard, clock} {}

TextIoRig::~TextIoRig() {
  // Must come before fclose, which closes the descriptor that out writes to.
  out.flush();
  std::fclose(captured);
}

std::string TextIoRig::stdoutBytes() {
  out.flush();
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  // pread leaves the offset at which standard output goes on writing.
  while ((n = ::pread(fileno(captured), buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

std::string TextIoRig::row(int r) const {
  std::string text;
  for (int c = 1; c <= model->columns(); ++c) text.push_back(static_cast<char>(model->cell(r, c).ch));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace logsift::testing
