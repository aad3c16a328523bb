/*
 * Queues steps and hands them out from the front: the typing methods append events, pauses and
 * actions, and the looks, waits and discards consume them. A look that meets a pause uses it up
 * and leaves a mark, by which the next wait knows to call `atPause`. Actions run inside these
 * calls, on the caller's thread.
 */
#include "rig/scripted_keyboard.h"

#include "base/statement_line.h"

namespace logsift::testing {

void ScriptedKeyboard::type(Key key) { script_.push_back(Step{Step::Kind::Event, KeyEvent::pressed(key)}); }

void ScriptedKeyboard::type(const std::vector<Key>& keys) {
  for (Key k : keys) type(k);
}

void ScriptedKeyboard::type(std::string_view characters) { type(chars(characters)); }

void ScriptedKeyboard::pause() { script_.push_back(Step{Step::Kind::Pause}); }

void ScriptedKeyboard::typeAhead(const std::vector<Key>& keys) {
  pause();
  type(keys);
}

void ScriptedKeyboard::typeSlowly(const std::vector<Key>& keys) {
  for (Key k : keys) {
    pause();
    type(k);
  }
}

void ScriptedKeyboard::wake() {
  pause();
  script_.push_back(Step{Step::Kind::Event, KeyEvent::woken()});
}

void ScriptedKeyboard::onReach(std::function<void()> action) {
  script_.push_back(Step{Step::Kind::Action, {}, std::move(action)});
}

void ScriptedKeyboard::postRequest(uint8_t requests) {
  // Adds its bits to those already pending, when the step is reached and not when it is scripted.
  onReach([requests] { g_run.pending.fetch_or(requests); });
}

size_t ScriptedKeyboard::keysLeft() const {
  size_t n = 0;
  for (const Step& s : script_)
    if (s.kind == Step::Kind::Event && s.event.isPressed()) ++n;
  return n;
}

void ScriptedKeyboard::reachNext() {
  while (!script_.empty() && script_.front().kind == Step::Kind::Action) {
    // Taken out and popped before it runs, so an action that calls the keyboard does not meet
    // itself at the front again.
    std::function<void()> action = std::move(script_.front().action);
    script_.pop_front();
    action();
  }
}

bool ScriptedKeyboard::keyWaiting() {
  ++polls_;
  reachNext();
  // One pause answers one look: with a pause and then a key, the first look gives false and the
  // second true.
  if (!script_.empty() && script_.front().kind == Step::Kind::Pause) {
    script_.pop_front();
    waitedEmpty_ = true;
    return false;
  }
  return !script_.empty() && script_.front().event.isPressed();
}

KeyEvent ScriptedKeyboard::nextKey() {
  calls_.push_back("next");
  // Only a pause met by `keyWaiting` leads here; those skipped in the loop below do not.
  if (waitedEmpty_ && atPause) atPause();
  waitedEmpty_ = false;
  for (;;) {
    reachNext();
    if (script_.empty()) return KeyEvent::ended();
    if (script_.front().kind == Step::Kind::Event) break;
    script_.pop_front();
  }
  KeyEvent event = script_.front().event;
  script_.pop_front();
  return event;
}

void ScriptedKeyboard::discardTypeAhead() {
  calls_.push_back("discard");
  reachNext();
  // Stops at the first step that is not a pressed key, so a woken event stays for the next wait.
  while (!script_.empty() && script_.front().kind == Step::Kind::Event && script_.front().event.isPressed())
    script_.pop_front();
}

std::vector<Key> chars(std::string_view text) {
  std::vector<Key> keys;
  // The cast keeps bytes above 127 positive where char is signed: -23 becomes 233.
  for (char c : text) keys.push_back(Key{static_cast<uint8_t>(c), 0});
  return keys;
}

}  // namespace logsift::testing
