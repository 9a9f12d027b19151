#include "protocol/whole_message.h"

#include <cstdint>
#include <cstring>

#include "protocol/field.h"

namespace basestation {

namespace {

constexpr int kMaxDigits = 10;

// Checks the field expected at `at`: its letter, its count, then whatever of
// its content has arrived. kWhole here means the field is whole and sound.
class FieldReader {
 public:
  FieldReader(const char* in, std::size_t size) : in_(in), size_(size) {}

  std::size_t at() const { return at_; }

  Wholeness text(std::size_t capacity) {
    const Wholeness head = header('S');
    if (head != Wholeness::kWhole) return head;
    if (count_ < 0) return Wholeness::kCount;
    if (static_cast<std::size_t>(count_) > capacity) return Wholeness::kLong;
    const std::size_t have = arrived();
    if (std::memchr(in_ + at_ + 2, '\0', have) != nullptr) return Wholeness::kNul;
    return finish(have);
  }

  Wholeness integer() {
    const Wholeness head = header('I');
    if (head != Wholeness::kWhole) return head;
    if (count_ < 1 || count_ > kMaxDigits) return Wholeness::kCount;
    const std::size_t have = arrived();
    if (!encoderDigits(in_ + at_ + 2, have)) return Wholeness::kDigit;
    if (have == static_cast<std::size_t>(count_)) {
      std::int64_t value = 0;
      for (int k = count_ - 1; k >= 0; --k) value = value * 10 + countOf(in_[at_ + 2 + k]);
      if (value > INT32_MAX || value < INT32_MIN) return Wholeness::kRange;
    }
    return finish(have);
  }

 private:
  Wholeness header(char letter) {
    if (at_ >= size_) return Wholeness::kNeedMore;
    if (in_[at_] != letter) return Wholeness::kKind;
    if (size_ - at_ < 2) return Wholeness::kNeedMore;
    count_ = countOf(in_[at_ + 1]);
    return Wholeness::kWhole;
  }

  // The content bytes of the field at hand that have arrived.
  std::size_t arrived() const {
    const std::size_t room = size_ - at_ - 2;
    const auto wanted = static_cast<std::size_t>(count_ > 0 ? count_ : 0);
    return wanted < room ? wanted : room;
  }

  Wholeness finish(std::size_t have) {
    if (have < static_cast<std::size_t>(count_ > 0 ? count_ : 0)) return Wholeness::kNeedMore;
    at_ += 2 + have;
    return Wholeness::kWhole;
  }

  const char* in_;
  std::size_t size_;
  std::size_t at_ = 0;
  int count_ = 0;
};

}  // namespace

WholeRead readWhole(const char* in, std::size_t size, Message& message) {
  FieldReader fields(in, size);
  WholeRead read;
  const auto fault = [&](Wholeness found) {
    read.result = found;
    read.at = found == Wholeness::kNeedMore ? 0 : fields.at();
    return read;
  };
  Wholeness step = fields.text(kCommandChars);
  if (step != Wholeness::kWhole) return fault(step);
  // Which fields follow depends on the name alone, whole by now.
  char name[sizeof Message::command];
  getString(name, sizeof name, in, in + fields.at());
  if (carriesArgument(name)) {
    step = fields.text(kArgumentChars);
    if (step != Wholeness::kWhole) return fault(step);
  }
  step = fields.integer();
  if (step != Wholeness::kWhole) return fault(step);
  if (carriesParam2(name)) {
    step = fields.integer();
    if (step != Wholeness::kWhole) return fault(step);
  }
  message = decodeMessage(in, fields.at());
  read.result = Wholeness::kWhole;
  read.at = fields.at();
  return read;
}

}  // namespace basestation
