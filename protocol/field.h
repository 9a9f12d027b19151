// Self-delimiting wire fields: S-fields (text) and I-fields (32-bit integers,
// least significant digit first). Writers append at the buffer's NUL; readers
// are chained and bounded by an end pointer, because their input comes from
// the network and its length characters cannot be trusted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basestation {

// Makes `out` empty (its first byte NUL).
void beginFields(char* out);

// Appends an S-field for the NUL-terminated `value` at the NUL of `out`.
// The caller guarantees room for strlen(value) + 3 bytes.
void putString(const char* value, char* out);

// Appends an I-field for `value` at the NUL of `out`. Needs at most 13 bytes.
void putInt(std::int32_t value, char* out);

// As putString and putInt, but writing at `at`, the NUL of the text so far,
// and returning the position of the new NUL: a caller writing several fields
// need not scan the text again (a scan right after byte stores stalls).
char* appendString(const char* value, char* at);
char* appendInt(std::int32_t value, char* at);

// The value of a length character or a digit byte: its distance from '0',
// the byte read as signed, so 0x80 and above are negative counts.
constexpr int kZeroChar = '0';
inline int countOf(char lengthChar) {
  return static_cast<signed char>(lengthChar) - kZeroChar;
}

// True when the `count` digit bytes at `digits` are ones an encoder writes:
// all 0-9, or all "0" and below (a negative value's), never mixed.
bool encoderDigits(const char* digits, std::size_t count);

// Bytes the field at `in` takes by its length character: 2, plus the count
// when that is positive. `in` must hold at least 2 bytes.
std::size_t fieldSize(const char* in);

// Reads the S-field at `in` into `dst` (capacity `dstSize` bytes, NUL
// included) and returns the position just past the field.
// Rule for malformed input: a count <= 0 reads as empty; only the bytes that
// lie before `end` and fit in dst are copied; the returned position never
// passes `end`. A well-formed field reads exactly as written.
const char* getString(char* dst, std::size_t dstSize, const char* in, const char* end);

// Reads the I-field at `in` into `value` and returns the position just past
// it. Digits wrap modulo 2^32 and are not validated ("I1A" is 17).
// Rule for malformed input: a negative count, or digits that run past `end`,
// read as 0; the returned position never passes `end`.
const char* getInt(std::int32_t& value, const char* in, const char* end);

}  // namespace basestation
