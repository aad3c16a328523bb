/*
 * Builds string operations on a shared pool, where a result is either the ownerless empty string
 * or a fresh intermediate. Operations that cut, join or copy text measure their arguments first,
 * then take room through `newTemp`, and only then look up the source characters, because
 * allocation can move them. Arguments that are intermediates are released after their last use, so
 * a caller must not use one again after passing it in. `assign` ends the chain by handing an
 * intermediate's characters to a variable.
 */
#include "textio/text_string.h"

#include <algorithm>
#include <cstring>

#include "base/fatal_error.h"

namespace logsift {

StrVar newVariable(StringPool& pool) { return StrVar{pool.addVariable()}; }

std::span<const uint8_t> charsOf(const StringPool& pool, const Str& s) {
  switch (s.kind()) {
    case Str::Kind::Empty: return {};
    case Str::Kind::Constant: {
      std::string_view t = s.constantText();
      return {reinterpret_cast<const uint8_t*>(t.data()), t.size()};
    }
    case Str::Kind::Variable:
    case Str::Kind::Temp: return pool.chars(s.owner());
  }
  return {};
}

std::string toStdString(const StringPool& pool, const Str& s) {
  auto c = charsOf(pool, s);
  return std::string(reinterpret_cast<const char*>(c.data()), c.size());
}

void releaseIfTemp(StringPool& pool, const Str& s) {
  if (s.kind() == Str::Kind::Temp) pool.dropTemp(s.owner());
}

namespace {

int lengthOf(const StringPool& pool, const Str& s) { return static_cast<int>(charsOf(pool, s).size()); }

// A new intermediate of n characters; its room is taken before any argument is released.
Str newTemp(StringPool& pool, int n, uint8_t** out) {
  // Zero length takes no owner, so callers must skip their copy when `*out` is null.
  if (n == 0) {
    *out = nullptr;
    return Str();
  }
  OwnerId t = pool.takeTemp();
  try {
    *out = pool.allocate(t, n);
  } catch (...) {
    // Gives the owner back when allocation throws, since no `Str` exists yet through which a
    // caller could release it.
    pool.dropTemp(t);
    throw;
  }
  return Str::temp(t);
}

// Copies `count` characters of s from index `from` into the result, then
// releases s; the source is read after the allocation, which may compact.
Str substring(StringPool& pool, Str s, int from, int count) {
  uint8_t* dst = nullptr;
  Str result = newTemp(pool, count, &dst);
  if (count > 0) {
    // The source is looked up only now: taking the room may have moved it.
    std::memcpy(dst, charsOf(pool, s).data() + from, static_cast<size_t>(count));
  }
  releaseIfTemp(pool, s);
  return result;
}

}  // namespace

Str makeTemp(StringPool& pool, std::span<const uint8_t> bytes) {
  uint8_t* dst = nullptr;
  Str result = newTemp(pool, static_cast<int>(bytes.size()), &dst);
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
  return result;
}

Str concat(StringPool& pool, Str a, Str b) {
  int la = lengthOf(pool, a);
  int lb = lengthOf(pool, b);
  if (la + lb > kMaxStringLength) fail(kIllegalFunctionCall);
  uint8_t* dst = nullptr;
  Str result = newTemp(pool, la + lb, &dst);
  if (la > 0) std::memcpy(dst, charsOf(pool, a).data(), la);
  releaseIfTemp(pool, a);
  // The target is looked up again through its owner instead of relying on `dst` after `a` was
  // released. With lengths 3 and 2, `b` lands at offset 3.
  if (lb > 0) std::memcpy(pool.mutableChars(result.owner()) + la, charsOf(pool, b).data(), lb);
  releaseIfTemp(pool, b);
  return result;
}

void assign(StringPool& pool, StrVar& var, Str value) {
  // Constants and variables are copied, so assigning a variable to itself still reads intact
  // characters. An empty value comes back without an owner and takes the release branch below.
  if (value.kind() != Str::Kind::Temp) {
    // A copy first, while the old value still holds its room.
    value = substring(pool, value, 0, lengthOf(pool, value));
  }
  if (value.kind() == Str::Kind::Temp) {
    pool.handOver(value.owner(), var.owner);
  } else {
    pool.release(var.owner);
  }
}

Str left(StringPool& pool, Str s, int count) {
  if (count < 0) fail(kIllegalFunctionCall);
  int n = std::min(count, lengthOf(pool, s));
  return substring(pool, s, 0, n);
}

Str right(StringPool& pool, Str s, int count) {
  if (count < 0) fail(kIllegalFunctionCall);
  int len = lengthOf(pool, s);
  int n = std::min(count, len);
  // For length 5 and count 2 this copies from index 3; a count above the length gives index 0 and
  // the whole string.
  return substring(pool, s, len - n, n);
}

Str mid(StringPool& pool, Str s, int start, int count) {
  if (count < 0 || start < 1) fail(kIllegalFunctionCall);
  int len = lengthOf(pool, s);
  // `start` counts from 1. With length 5, start 4 and count 10, n is min(10, 2) = 2, from index 3.
  // Testing `start > len` first keeps n from going negative.
  int n = start > len ? 0 : std::min(count, len - start + 1);
  return substring(pool, s, start - 1, n);
}

int length(StringPool& pool, Str s) {
  int n = lengthOf(pool, s);
  releaseIfTemp(pool, s);
  return n;
}

int firstCode(StringPool& pool, Str s) {
  auto c = charsOf(pool, s);
  if (c.empty()) fail(kIllegalFunctionCall);
  // Read before the release, as `c` only views the characters.
  int code = c[0];
  releaseIfTemp(pool, s);
  return code;
}

Str fromCode(StringPool& pool, int code) {
  if (code < 0 || code > 255) fail(kIllegalFunctionCall);
  uint8_t byte = static_cast<uint8_t>(code);
  // `byte` is a local, so it meets `makeTemp`'s rule that the source lies outside the pool.
  return makeTemp(pool, {&byte, 1});
}

bool equals(StringPool& pool, Str a, Str b) {
  auto ca = charsOf(pool, a);
  auto cb = charsOf(pool, b);
  // Sizes are compared first, so `std::equal` cannot run past the end of `cb`.
  bool same = ca.size() == cb.size() && std::equal(ca.begin(), ca.end(), cb.begin());
  releaseIfTemp(pool, a);
  releaseIfTemp(pool, b);
  return same;
}

}  // namespace logsift
