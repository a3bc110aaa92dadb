/*
 * Formats a text from a small set of printf-like directives without writing past the destination.
 * FormatText walks the format once, copying plain bytes and handing each directive to
 * ReadDirective, then takes the next argument and writes it through PutPadded. An Output holds the
 * position, drops what does not fit and sets the zero byte at the end.
 */
#include "frame/format.h"

#include <cstring>

#include "frame/text.h"

namespace tavin {
namespace {

// Appends to a bounded destination; one byte is always kept for the zero.
class Output {
 public:
  Output(char* dest, size_t capacity) : dest_(dest), capacity_(capacity) {}

  // Bytes past the end are counted but not stored. With capacity 4, five calls store three bytes,
  // and Finish then puts the zero at index 3 and answers 3.
  void Put(char c) {
    if (length_ + 1 < capacity_) dest_[length_] = c;
    ++length_;
  }
  void Put(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(text[i]);
  }
  void Fill(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(c);
  }
  // The text already at the destination's start stays as it is.
  void Keep(size_t count) { length_ += count; }
  size_t Finish() {
    if (capacity_ == 0) return 0;
    size_t end = length_ < capacity_ ? length_ : capacity_ - 1;
    dest_[end] = '\0';
    return end;
  }

 private:
  char* dest_;
  size_t capacity_;
  size_t length_ = 0;
};

struct Directive {
  bool left = false;
  bool zero = false;
  size_t width = 0;
  char conversion = '\0';
};

// Reads the directive after a "%"; answers the position behind it.
const char* ReadDirective(const char* p, Directive* d) {
  if (*p == '-') {
    d->left = true;
    ++p;
  }
  if (*p == '0') {
    d->zero = true;
    ++p;
  }
  while (*p >= '0' && *p <= '9') d->width = d->width * 10 + (*p++ - '0');
  // The letter changes nothing, because the argument itself carries its width.
  if (*p == 'l') ++p;
  d->conversion = *p;
  // At the end of the format the position stays on the zero byte, so FormatText's loop ends there
  // instead of reading past it.
  return *p == '\0' ? p : p + 1;
}

void PutPadded(Output& out, const Directive& d, const char* text, size_t length) {
  size_t pad = d.width > length ? d.width - length : 0;
  if (d.left) {
    out.Put(text, length);
    out.Fill(' ', pad);
    return;
  }
  // The sign goes before the zeros: -5 under "%04d" has length 2 and pad 2, and becomes -005.
  if (d.zero && length > 0 && text[0] == '-' && d.conversion == 'd') {
    out.Put('-');
    out.Fill('0', pad);
    out.Put(text + 1, length - 1);
    return;
  }
  out.Fill(d.zero ? '0' : ' ', pad);
  out.Put(text, length);
}

}  // namespace

size_t FormatText(char* dest, size_t capacity, const char* format,
                  std::initializer_list<FormatArg> args) {
  Output out(dest, capacity);
  const FormatArg* arg = args.begin();
  bool first_piece = true;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      out.Put(*p++);
      first_piece = false;
      continue;
    }
    Directive d;
    p = ReadDirective(p + 1, &d);
    // When the arguments run out, the rest of the format is dropped, plain text included.
    if (arg == args.end()) break;
    const FormatArg& value = *arg++;
    char number[21];
    switch (d.conversion) {
      case 'd': PutPadded(out, d, number, NumberText(value.AsSigned(), number)); break;
      case 'u': PutPadded(out, d, number, NumberText(value.AsWideUnsigned(), number)); break;
      case 'c': {
        char byte = static_cast<char>(value.AsUnsigned());
        PutPadded(out, d, &byte, 1);
        break;
      }
      case 's': {
        const char* text = value.AsText();
        size_t length = std::strlen(text);
        if (first_piece && text == dest && d.width <= length) {
          out.Keep(length < capacity ? length : (capacity ? capacity - 1 : 0));
        } else {
          PutPadded(out, d, text, length);
        }
        break;
      }
      default: break;
    }
    first_piece = false;
  }
  return out.Finish();
}

}  // namespace tavin
