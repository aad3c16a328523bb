#include "textio/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace logsift {

namespace {

// Rounds the digit string half up to `keep` digits; a carry out of the
// first digit gives "1" one power higher. `power` is that of the last digit.
void roundHalfUp(std::string& digits, int& power, size_t keep) {
  if (digits.size() <= keep) return;
  bool up = digits[keep] >= '5';
  power += static_cast<int>(digits.size() - keep);
  digits.resize(keep);
  if (!up) return;
  size_t i = keep;
  while (i > 0) {
    --i;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  digits.pop_back();
  ++power;
}

void dropTrailingZeros(std::string& digits, int& power) {
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
}

}  // namespace

std::string formatNumber(float value) {
  std::string out(1, value < 0 ? '-' : ' ');
  if (value == 0 || std::isnan(value)) return out + "0";
  // No count reaches infinity (an overflow fails first); should one come
  // here, it is written as the largest value of its sign.
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
  // The exact decimal expansion of the value (a float has at most 112 significant digits).
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.119e", std::fabs(static_cast<double>(value)));
  std::string mantissa;
  const char* p = buffer;
  for (; *p != 'e'; ++p)
    if (*p != '.') mantissa.push_back(*p);
  int exponent = std::atoi(p + 1);
  int power = exponent - static_cast<int>(mantissa.size()) + 1;
  roundHalfUp(mantissa, power, 16);
  dropTrailingZeros(mantissa, power);
  roundHalfUp(mantissa, power, 7);
  dropTrailingZeros(mantissa, power);
  int k = static_cast<int>(mantissa.size());
  int whole = power + k;  // digits before the decimal point
  if (std::abs(power) <= 7 && power + k <= 7) {
    if (whole >= k) {
      out += mantissa + std::string(whole - k, '0');
    } else if (whole > 0) {
      out.append(mantissa, 0, whole).append(1, '.').append(mantissa, whole);
    } else {
      out.append(1, '.').append(-whole, '0').append(mantissa);
    }
    return out;
  }
  out += mantissa[0];
  if (k > 1) out.append(1, '.').append(mantissa, 1);
  int e = power + k - 1;
  char exp[16];
  std::snprintf(exp, sizeof exp, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
  return out + exp;
}

}  // namespace logsift
