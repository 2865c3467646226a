// The quoted literal of a sequence of characters, in printable ASCII.
#ifndef BEACON_TEXT_QUOTED_LITERAL_HPP
#define BEACON_TEXT_QUOTED_LITERAL_HPP

#include <charconv>  // std::to_chars
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// Code of the character at `chars[i]`: a code point, or a byte's value.
constexpr char32_t codeAt(std::u32string_view chars, std::size_t i) {
  return chars[i];
}
constexpr char32_t codeAt(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

constexpr bool writtenAsItself(char32_t c) {
  return c >= 32 && c <= 126 && c != U'"' && c != U'\\';
}

// The end of the run of characters written as themselves that
// starts at `i`.
inline std::size_t skipWrittenAsItself(std::u32string_view chars, std::size_t i) {
  while (i < chars.size() && writtenAsItself(chars[i])) ++i;
  return i;
}

// The same for bytes. Long hexadecimal fields are the usual content, so
// blocks of bytes are checked at once.
std::size_t skipWrittenAsItself(std::string_view bytes, std::size_t i);

// The length of the run of characters written as themselves that starts
// `chars`, which is copied to `out`, a byte a character. Up to
// `chars.size()` bytes at `out` may be written, past the run too.
std::size_t copyWrittenAsItself(std::string_view bytes, char* out);
std::size_t copyWrittenAsItself(std::u32string_view chars, char* out);

// Writes what stands between the double quotes of the literal of `chars`
// through `put(std::string_view)`, every piece printable ASCII: printable
// characters as themselves (but `"` and `\`), control characters by name
// ("\NUL", "\n", ...), codes from 128 up in decimal ("\233"). "\&"
// separates a decimal escape from a digit that follows it, and "\SO" from a
// following "H", so that the literal reads back unambiguously.
template <class Chars, class Put>
void writeQuotedInside(Chars chars, Put&& put) {
  static constexpr std::string_view kControl[32] = {
      "\\NUL", "\\SOH", "\\STX", "\\ETX", "\\EOT", "\\ENQ", "\\ACK", "\\a",
      "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r",   "\\SO",  "\\SI",
      "\\DLE", "\\DC1", "\\DC2", "\\DC3", "\\DC4", "\\NAK", "\\SYN", "\\ETB",
      "\\CAN", "\\EM",  "\\SUB", "\\ESC", "\\FS",  "\\GS",  "\\RS",  "\\US"};
  // Passes on chars[from, to), all printable ASCII, in as few pieces as it can.
  const auto flush = [&chars, &put](std::size_t from, std::size_t to) {
    if constexpr (sizeof(chars[0]) == 1) {
      if (from < to) put(std::string_view(chars.data() + from, to - from));
    } else {
      char narrow[64];
      while (from < to) {
        std::size_t k = 0;
        for (; k < sizeof narrow && from < to; ++k, ++from) {
          narrow[k] = static_cast<char>(chars[from]);
        }
        put(std::string_view(narrow, k));
      }
    }
  };

  const std::size_t n = chars.size();
  for (std::size_t i = 0;; ++i) {
    const std::size_t run = i;
    i = skipWrittenAsItself(chars, i);
    flush(run, i);
    if (i == n) break;
    const char32_t c = codeAt(chars, i);
    const char32_t next = i + 1 < n ? codeAt(chars, i + 1) : 0;  // 0: none
    if (c == U'"') {
      put(std::string_view("\\\""));
    } else if (c == U'\\') {
      put(std::string_view("\\\\"));
    } else if (c < 32) {
      put(kControl[c]);
      if (c == 14 && next == U'H') put(std::string_view("\\&"));
    } else if (c == 127) {
      put(std::string_view("\\DEL"));
    } else {
      char digits[16] = {'\\'};
      const auto end = std::to_chars(digits + 1, digits + sizeof digits,
                                     static_cast<unsigned long>(c)).ptr;
      put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      if (next >= U'0' && next <= U'9') put(std::string_view("\\&"));
    }
  }
}

// The literal of `chars`, double quotes included (see writeQuotedInside).
template <class Chars, class Put>
void writeQuoted(Chars chars, Put&& put) {
  put(std::string_view("\""));
  writeQuotedInside(chars, put);
  put(std::string_view("\""));
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_QUOTED_LITERAL_HPP
