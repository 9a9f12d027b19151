// The marks a command line given to the tool may hold ({host}, {port},
// {param1}, {param2}), replaced by what the tool chose before the command
// runs: a station's port, a handset's way to the suite's listener and the
// integers the suite gives its CALL.
#pragma once

#include <string>
#include <string_view>

namespace basestation {

constexpr std::string_view kHostMark = "{host}";
constexpr std::string_view kPortMark = "{port}";
constexpr std::string_view kParam1Mark = "{param1}";
constexpr std::string_view kParam2Mark = "{param2}";

// `command` with every `mark` replaced by `value`, left to right; what a
// replacement brings in is not looked at again.
std::string withMark(const std::string& command, std::string_view mark, const std::string& value);

}  // namespace basestation
