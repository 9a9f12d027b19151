/*
 * Converts between raw protocol bytes and printable text. One escaping routine serves both the
 * reversible form and the form that leaves backslashes alone; quoting, script words, names and
 * whole messages are built on top of it. Parsing goes the other way and rejects what it does not
 * recognise. The functions share no state.
 */
#include "tools/handset/wire/wire_text.h"

#include <cstring>

namespace basestation {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// escape, with backslashes doubled or kept.
std::string escapeBytes(std::string_view bytes, bool doubleBackslashes) {
  std::string text;
  for (const char c : bytes) {
    // Unsigned, so a byte such as 0xE9 shifts to 14 and prints as "\xE9" instead of giving a
    // negative index.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += doubleBackslashes ? "\\\\" : "\\";
    } else if (byte == 0) {
      text += "\\0";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0x0F];
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> unescape(std::string_view text, std::string& error) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    const std::size_t at = i;
    // Steps onto the character after the backslash; at keeps the backslash's own offset for the
    // error message.
    if (++i == text.size()) {
      error = "lone backslash at the end (write \\\\ for a backslash)";
      return std::nullopt;
    }
    if (text[i] == '0') {
      bytes += '\0';
    } else if (text[i] == '\\') {
      // The length test comes first, so both digits exist before they are read; "\x4" at the end
      // of the text is a bad escape.
      bytes += '\\';
    } else if (text[i] == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      // Shows up to four characters, the length of the longest escape; substr stops at the end of
      // a shorter text.
      error = "bad escape " + quoted(text.substr(at, 4)) + " at offset " + std::to_string(at) +
              " (use \\0, \\xHH or \\\\)";
      return std::nullopt;
    }
  }
  return bytes;
}

std::string escape(std::string_view bytes) {
  return escapeBytes(bytes, true);
}

std::string wireWord(std::string_view bytes) {
  std::string word;
  // Replaces after escaping, so the backslashes added here are not doubled: "a b" becomes
  // "a\x20b". Tabs and line ends are already "\xHH" by then.
  for (const char c : escape(bytes)) {
    if (c == ' ' || c == '\'' || c == '"') {
      word += c == ' ' ? "\\x20" : c == '\'' ? "\\x27" : "\\x22";
    } else {
      word += c;
    }
  }
  return word;
}

std::string escapeControls(std::string_view text) {
  return escapeBytes(text, false);
}

std::string quoted(std::string_view text) {
  return "'" + escape(text) + "'";
}

std::string cutBytes(std::string_view bytes, std::size_t limit, BytesForm form,
                     std::string_view aside) {
  if (bytes.size() <= limit) return form(bytes);
  // Cuts the raw bytes before writing them, so limit counts bytes rather than output characters
  // and no escape is split in the middle.
  return form(bytes.substr(0, limit)) + "... (" + std::to_string(bytes.size()) + " bytes" +
         std::string(aside) + ")";
}

// The views point into the caller's text, which must outlive them. "a\r\n\nb" gives "a", "" and
// "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a line end, the whole rest is removed; end + 1 would wrap to 0 there and the loop
    // would not finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string shownName(std::string_view name) {
  return name.empty() ? std::string(kEmptyName) : escape(name);
}

std::string readableMessage(const Message& message) {
  // Goes through fieldText because a full field may have no NUL to stop at.
  std::string text = shownName(fieldText(message.command)) + ' ' +
                     escape(fieldText(message.argument)) +
                     " param1=" + std::to_string(message.param1);
  // CNX RQ carries no second integer: none is shown.
  if (carriesParam2(message.command)) text += " param2=" + std::to_string(message.param2);
  return text;
}

}  // namespace basestation
