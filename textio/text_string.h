// Text strings and their operations.
//
// A `Str` is a string value as an operation receives it: the shared empty
// string, a constant of the program text (which lives outside the pool),
// a variable's characters, or an intermediate. Every operation that takes
// an intermediate releases it once it has used it, in the order of work
// that decides the operation's peak room in the pool.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/string_pool.h"

namespace logsift {

class Str {
 public:
  enum class Kind : uint8_t { Empty, Constant, Variable, Temp };

  Str() = default;
  static Str constant(std::string_view text) { return Str(Kind::Constant, 0, text); }
  static Str variable(OwnerId owner) { return Str(Kind::Variable, owner, {}); }
  static Str temp(OwnerId owner) { return Str(Kind::Temp, owner, {}); }

  Kind kind() const { return kind_; }
  OwnerId owner() const { return owner_; }
  std::string_view constantText() const { return constant_; }

 private:
  Str(Kind kind, OwnerId owner, std::string_view text) : kind_(kind), owner_(owner), constant_(text) {}
  Kind kind_ = Kind::Empty;
  OwnerId owner_ = 0;
  std::string_view constant_;
};

// A string variable: a registered owner in the pool.
struct StrVar {
  OwnerId owner = 0;
  Str value() const { return Str::variable(owner); }
};

StrVar newVariable(StringPool& pool);

// The characters of s; valid until the pool's next allocation.
std::span<const uint8_t> charsOf(const StringPool& pool, const Str& s);
std::string toStdString(const StringPool& pool, const Str& s);
// Releases s if it is an intermediate.
void releaseIfTemp(StringPool& pool, const Str& s);
// A new intermediate holding `bytes` (the empty string for none). The
// bytes must lie outside the pool: taking the room may move its strings.
Str makeTemp(StringPool& pool, std::span<const uint8_t> bytes);

Str concat(StringPool& pool, Str a, Str b);
void assign(StringPool& pool, StrVar& var, Str value);
Str left(StringPool& pool, Str s, int count);
Str right(StringPool& pool, Str s, int count);
Str mid(StringPool& pool, Str s, int start, int count);
int length(StringPool& pool, Str s);
int firstCode(StringPool& pool, Str s);
Str fromCode(StringPool& pool, int code);
bool equals(StringPool& pool, Str a, Str b);

}  // namespace logsift
