// Any single-precision value: its number text, read back, gives the
// digits and the power of ten that an exact decimal expansion of the
// value gives when rounded half up to 16 and then to 7 significant
// digits, in the plain form exactly when the rules choose it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "broken.h"
#include "textio/number_text.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

// |x| = digits × 10^power, digits without trailing zeros.
struct Decimal {
  std::string digits;
  int power = 0;
};

// The exact expansion, by long multiplication: a float is m × 2^e with
// m below 2^24, that is m × 2^e, or m × 5^-e × 10^e for negative e.
Decimal exactDecimal(float x) {
  int e = 0;
  float m = std::frexp(std::fabs(x), &e);
  auto mantissa = static_cast<uint32_t>(std::ldexp(m, 24));
  e -= 24;
  std::vector<int> little;  // decimal digits, least significant first
  for (uint32_t v = mantissa; v != 0; v /= 10) little.push_back(static_cast<int>(v % 10));
  int factor = e > 0 ? 2 : 5;
  for (int i = 0; i < std::abs(e); ++i) {
    int carry = 0;
    for (int& d : little) {
      int v = d * factor + carry;
      d = v % 10;
      carry = v / 10;
    }
    if (carry != 0) little.push_back(carry);
  }
  Decimal out;
  out.power = e > 0 ? 0 : e;
  for (auto it = little.rbegin(); it != little.rend(); ++it) out.digits.push_back(static_cast<char>('0' + *it));
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
    ++out.power;
  }
  return out;
}

// Rounds half up to `keep` significant digits and drops trailing zeros.
void roundTo(Decimal& d, size_t keep) {
  if (d.digits.size() > keep) {
    bool up = d.digits[keep] >= '5';
    d.power += static_cast<int>(d.digits.size() - keep);
    d.digits.resize(keep);
    for (size_t i = keep; up && i > 0; --i) {
      if (d.digits[i - 1] == '9') {
        d.digits[i - 1] = '0';
      } else {
        ++d.digits[i - 1];
        up = false;
      }
    }
    if (up) d.digits.insert(d.digits.begin(), '1');
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.power;
  }
}

bool allDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Reads the digits form back; `plain` tells which form it had.
Decimal readBack(const std::string& form, bool& plain, const std::string& text) {
  Decimal d;
  size_t e = form.find('E');
  plain = e == std::string::npos;
  if (!plain) {
    std::string mantissa = form.substr(0, e);
    std::string exponent = form.substr(e + 1);
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-') || !allDigits(exponent.substr(1)))
      broken("an exponent not of sign and two digits: " + text);
    if (mantissa.size() == 2 || (mantissa.size() > 2 && mantissa[1] != '.')) broken("a scientific mantissa: " + text);
    d.digits = mantissa.substr(0, 1) + (mantissa.size() > 2 ? mantissa.substr(2) : "");
    if (!allDigits(d.digits) || d.digits[0] == '0') broken("scientific digits: " + text);
    if (d.digits.size() > 1 && d.digits.back() == '0') broken("a trailing zero: " + text);
    int x = std::stoi(exponent.substr(1)) * (exponent[0] == '-' ? -1 : 1);
    d.power = x - static_cast<int>(d.digits.size()) + 1;
    return d;
  }
  size_t point = form.find('.');
  std::string whole = form.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : form.substr(point + 1);
  if (point != std::string::npos && fraction.empty()) broken("a point with nothing after it: " + text);
  if (!allDigits(whole) || !allDigits(fraction) || form.empty()) broken("plain digits: " + text);
  if (!whole.empty() && whole[0] == '0' && form != "0") broken("a leading zero: " + text);
  if (!fraction.empty() && fraction.back() == '0') broken("a trailing zero after the point: " + text);
  d.digits = whole + fraction;
  d.power = -static_cast<int>(fraction.size());
  d.digits.erase(0, std::min(d.digits.find_first_not_of('0'), d.digits.size() - 1));
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.power;
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < sizeof(float)) return 0;
  float x = 0;
  std::memcpy(&x, bytes, sizeof x);
  std::string text = formatNumber(x);
  // No count or counter of the program reaches these; they must not break the text.
  if (std::isinf(x) && text != formatNumber(std::copysign(std::numeric_limits<float>::max(), x)))
    broken("an infinity: " + text);
  if (!std::isfinite(x)) return 0;
  if (text.size() < 2 || text.size() > 13) broken("a number text of " + std::to_string(text.size()) + ": " + text);
  if (text[0] != (x < 0 ? '-' : ' ')) broken("the sign character: " + text);
  bool plain = false;
  Decimal got = readBack(text.substr(1), plain, text);
  if (x == 0) {
    if (text.substr(1) != "0") broken("zero: " + text);
    return 0;
  }
  Decimal want = exactDecimal(x);
  roundTo(want, 16);
  roundTo(want, 7);
  if (got.digits != want.digits || got.power != want.power)
    broken("digits of " + std::to_string(x) + ": " + text + ", expected " + want.digits + "E" +
           std::to_string(want.power));
  int k = static_cast<int>(want.digits.size());
  bool plainWanted = std::abs(want.power) <= 7 && want.power + k <= 7;
  if (plain != plainWanted) broken("the form chosen: " + text);
  return 0;
}
