/*
 * Substitutes marks in a copy of the command text.
 */
#include "tools/handset/system/command_marks.h"

namespace basestation {

std::string withMark(const std::string& command, std::string_view mark, const std::string& value) {
  std::string text = command;
  // Resuming past the inserted value keeps one that contains the mark from looping forever.
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace basestation
