/*
 * Walks the first message of a run of wire bytes field by field and collects a note wherever the
 * bytes depart from a well-formed message. One cursor moves over the bytes, and problems are noted
 * rather than stopping the walk, so a single pass can report several. The name is read first
 * because it decides whether an argument and a second integer are expected. Bytes left over are
 * looked at last.
 */
#include "tools/handset/wire/wire_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/field.h"
#include "protocol/message.h"

namespace basestation {

namespace {

std::string hexByte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

class Inspector {
 public:
  explicit Inspector(std::string_view wire) : wire_(wire) {}

  // Reads the S-field at the current position as the decoder does; returns
  // the text kept (up to a NUL).
  std::string text(const char* role, std::size_t keep) {
    const std::size_t have = wire_.size() - at_;
    if (have < 2) {
      missing(role);
      return "";
    }
    const std::size_t size = header('S', role);
    // A field cut short still yields what is there: for "S5AB", size is 7 and have is 4, so taken
    // is 4 and the text is "AB". Both are at least 2, so taken - 2 cannot wrap.
    const std::size_t taken = std::min(size, have);
    const std::string_view kept = wire_.substr(at_ + 2, std::min(taken - 2, keep));
    if (size - 2 > keep) {
      note(WireFlag::kTextCut, std::to_string(size - 2) + " characters where the " + role +
                                   " keeps " + std::to_string(keep));
    }
    const std::size_t nul = kept.find('\0');
    if (nul != std::string_view::npos)
      note(WireFlag::kTextNul, std::string("NUL byte in the ") + role);
    // Moves by the bytes taken, not the bytes kept, so text cut by keep or by a NUL still leaves
    // the cursor on the next field.
    at_ += taken;
    return std::string(kept.substr(0, nul));
  }

  // Reads the I-field at the current position as the decoder does.
  void integer(const char* role) {
    const std::size_t have = wire_.size() - at_;
    if (have < 2) {
      missing(role);
      return;
    }
    const std::size_t size = header('I', role);
    const int count = countOf(wire_[at_ + 1]);
    // Digits are looked at only when all of them are present; an incomplete field already has its
    // note from header.
    if (count >= 1 && size <= have) {
      const std::string_view digits = wire_.substr(at_ + 2, static_cast<std::size_t>(count));
      // Digits no encoder writes: each one outside 0-9 is noted.
      const bool written = encoderDigits(digits.data(), digits.size());
      // When encoderDigits accepts the run as a whole, no digit in it is noted, even one outside
      // 0-9.
      for (const char c : digits) {
        if (!written && (c < kZeroChar || c > kZeroChar + 9)) {
          note(WireFlag::kDigit,
               "digit byte " + hexByte(static_cast<unsigned char>(c)) + " outside 0-9 in " + role);
        }
      }
    }
    at_ += std::min(size, have);
  }

  void name(const std::string& text) {
    if (!text.empty() && !isProtocolName(text)) {
      note(WireFlag::kUnknownName, "not a name of the protocol");
    }
  }

  // Call last and once: the leftover check needs the final cursor, and the list is moved out.
  std::vector<WireNote> notes() {
    if (at_ < wire_.size()) {
      note(WireFlag::kTrailingBytes,
           std::to_string(wire_.size() - at_) + " bytes after the message ignored");
    }
    return std::move(notes_);
  }

 private:
  // Checks the letter and count of the field at the current position (two
  // bytes there); returns the bytes its count says it takes.
  std::size_t header(char kind, const char* role) {
    const char letter = wire_[at_];
    if (letter != kind) {
      note(WireFlag::kKind, "field letter " + hexByte(static_cast<unsigned char>(letter)) +
                                " where " + kind + " belongs");
    }
    const int count = countOf(wire_[at_ + 1]);
    // "S0" is the empty text; the encoder never writes "I0".
    if (count < 0 || (kind == 'I' && count == 0)) {
      note(WireFlag::kCountNotPositive, "count " + std::to_string(count) + " in " + role +
                                            ": it reads as " + (kind == 'S' ? "empty" : "0"));
    }
    // A negative count is taken as 0, so the field still spans its letter and count bytes and the
    // cursor always advances.
    const std::size_t size = 2 + static_cast<std::size_t>(std::max(count, 0));
    if (size > wire_.size() - at_) {
      note(WireFlag::kPastEnd, "incomplete: a field runs past the end");
    }
    return size;
  }

  void missing(const char*) {
    note(WireFlag::kPastEnd, "incomplete: a field runs past the end");
    // Going to the end makes every later field missing too, and keeps a single stray byte from
    // also being noted as trailing.
    at_ = wire_.size();
  }

  void note(WireFlag flag, std::string text) { notes_.push_back(WireNote{flag, std::move(text)}); }

  std::string_view wire_;
  // Never passes wire_.size(), which keeps the unsigned subtractions of it from wrapping.
  std::size_t at_ = 0;
  std::vector<WireNote> notes_;
};

}  // namespace

std::vector<WireNote> inspectWire(std::string_view wire) {
  Inspector inspector(wire);
  const std::string name = inspector.text("name", kCommandChars);
  inspector.name(name);
  // The name tested here is the text as kept, cut at its limit or at a NUL.
  if (carriesArgument(name.c_str())) inspector.text("argument", kArgumentChars);
  inspector.integer("param1");
  if (carriesParam2(name.c_str())) inspector.integer("param2");
  return inspector.notes();
}

const char* wireFlagId(WireFlag flag) {
  switch (flag) {
    case WireFlag::kCountNotPositive:
      return "count_not_positive";
    case WireFlag::kPastEnd:
      return "past_end";
    case WireFlag::kTextCut:
      return "text_cut";
    case WireFlag::kTextNul:
      return "text_nul";
    case WireFlag::kKind:
      return "kind";
    case WireFlag::kDigit:
      return "digit";
    case WireFlag::kUnknownName:
      return "unknown_name";
    case WireFlag::kTrailingBytes:
      return "trailing_bytes";
  }
  return "";
}

}  // namespace basestation
