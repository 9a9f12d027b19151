#include "protocol/field.h"

#include <cstring>

namespace basestation {

namespace {

constexpr char kStringType = 'S';
constexpr char kIntType = 'I';
char lengthCharFor(int count) {
  return static_cast<char>(kZeroChar + count);
}

// How many bytes lie between `in` and `end` (0 when `in` is past `end`).
std::size_t available(const char* in, const char* end) {
  return in < end ? static_cast<std::size_t>(end - in) : 0;
}

}  // namespace

void beginFields(char* out) {
  out[0] = '\0';
}

char* appendString(const char* value, char* at) {
  const std::size_t count = std::strlen(value);
  at[0] = kStringType;
  at[1] = lengthCharFor(static_cast<int>(count));
  std::memcpy(at + 2, value, count + 1);
  return at + 2 + count;
}

char* appendInt(std::int32_t value, char* at) {
  at[0] = kIntType;
  int count = 0;
  if (value == 0) {
    at[2] = '0';
    count = 1;
  }
  // Truncating division: negative values give digit bytes at or below '0',
  // which the reader's arithmetic restores exactly.
  while (value != 0) {
    at[2 + count] = static_cast<char>(kZeroChar + value % 10);
    value /= 10;
    ++count;
  }
  at[2 + count] = '\0';
  at[1] = lengthCharFor(count);
  return at + 2 + count;
}

void putString(const char* value, char* out) {
  appendString(value, out + std::strlen(out));
}

void putInt(std::int32_t value, char* out) {
  appendInt(value, out + std::strlen(out));
}

std::size_t fieldSize(const char* in) {
  const int count = countOf(in[1]);
  return 2 + static_cast<std::size_t>(count > 0 ? count : 0);
}

bool encoderDigits(const char* digits, std::size_t count) {
  bool positive = true;
  bool negative = true;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = countOf(digits[k]);
    positive = positive && digit >= 0 && digit <= 9;
    negative = negative && digit >= -9 && digit <= 0;
  }
  return positive || negative;
}

const char* getString(char* dst, std::size_t dstSize, const char* in, const char* end) {
  const std::size_t have = available(in, end);
  if (have < 2) {
    dst[0] = '\0';
    return in + have;
  }
  const std::size_t size = fieldSize(in);
  std::size_t copied = size - 2;
  if (copied > have - 2) copied = have - 2;
  if (copied > dstSize - 1) copied = dstSize - 1;
  std::memcpy(dst, in + 2, copied);
  dst[copied] = '\0';
  return in + (size < have ? size : have);
}

const char* getInt(std::int32_t& value, const char* in, const char* end) {
  const std::size_t have = available(in, end);
  if (have < 2) {
    value = 0;
    return in + have;
  }
  const int count = countOf(in[1]);
  if (count < 0) {
    value = 0;
    return in + 2;
  }
  const std::size_t size = fieldSize(in);
  if (size > have) {
    value = 0;
    return end;
  }
  // Unsigned arithmetic gives the 32-bit wrap-around without overflow.
  // With count 0 the start digit is the length character itself ("I0" is 0).
  std::uint32_t acc = static_cast<std::uint32_t>(countOf(in[count + 1]));
  for (int k = count; k >= 2; --k) {
    acc = acc * 10u + static_cast<std::uint32_t>(countOf(in[k]));
  }
  value = static_cast<std::int32_t>(acc);
  return in + size;
}

}  // namespace basestation
