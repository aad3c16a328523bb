// Keys as a typist gives them, from a script: keys typed ahead together,
// pauses in which no key is waiting, a wait woken as for a run request,
// and actions run when the program reaches a point of the script (a run
// request posted at a chosen key). The end of the script is the end of
// input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace logsift::testing {

class ScriptedKeyboard final : public Keyboard {
 public:
  // Keys typed now, behind those already typed: waiting without a pause.
  void type(Key key);
  void type(const std::vector<Key>& keys);
  void type(std::string_view characters);
  // A moment in which no key is waiting: one look finds none.
  void pause();
  // A pause, then the keys typed ahead together.
  void typeAhead(const std::vector<Key>& keys);
  // Each key typed on its own: nothing is waiting before any of them.
  void typeSlowly(const std::vector<Key>& keys);
  // A pause, then a wait for a key woken as for a run request.
  void wake();
  // Runs `action` when the program reaches this point of the script.
  void onReach(std::function<void()> action);
  // Posts run requests (kRequestBreak, ...) when the program reaches this point.
  void postRequest(uint8_t requests);
  void setReadsBytes(bool bytes) { readsBytes_ = bytes; }

  // Called when the program waits for a key after it found none waiting.
  std::function<void()> atPause;

  size_t keysLeft() const;
  // How often the program looked for a waiting key.
  int polls() const { return polls_; }
  // The waits and discards in order: "next", "discard".
  const std::vector<std::string>& calls() const { return calls_; }

  bool keyWaiting() override;
  KeyEvent nextKey() override;
  // The keys typed ahead go, up to the next pause.
  void discardTypeAhead() override;
  bool readsBytes() const override { return readsBytes_; }

 private:
  struct Step {
    enum class Kind : uint8_t { Event, Pause, Action } kind;
    KeyEvent event{};
    std::function<void()> action{};
  };
  // Runs the actions at the front of the script.
  void reachNext();

  std::deque<Step> script_;
  bool readsBytes_ = false;
  bool waitedEmpty_ = false;
  int polls_ = 0;
  std::vector<std::string> calls_;
};

// Characters as keys.
std::vector<Key> chars(std::string_view text);
inline Key extended(uint8_t code) { return Key{0, code}; }

}  // namespace logsift::testing
