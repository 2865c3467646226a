#include "text/json_string.hpp"

#include <array>
#include <cstring>

#include "text/quoted_literal.hpp"  // skipWrittenAsItself

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// The JSON form of one ASCII character. The characters written as
// themselves are the same as in the text form, printable ASCII but `"` and
// `\`, so the text form's quick scans for them serve here too.
struct Form {
  char text[6];
  unsigned char size;
};

constexpr Form asciiForm(unsigned c) {
  constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': return {{'\\', '"'}, 2};
    case '\\': return {{'\\', '\\'}, 2};
    case '\b': return {{'\\', 'b'}, 2};
    case '\t': return {{'\\', 't'}, 2};
    case '\n': return {{'\\', 'n'}, 2};
    case '\f': return {{'\\', 'f'}, 2};
    case '\r': return {{'\\', 'r'}, 2};
    default: break;
  }
  if (c < 32 || c == 127) {
    return {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
  }
  return {{static_cast<char>(c)}, 1};
}

constexpr std::array<Form, 128> kAscii = [] {
  std::array<Form, 128> forms{};
  for (unsigned c = 0; c < 128; ++c) forms[c] = asciiForm(c);
  return forms;
}();

// Of a scalar value.
constexpr std::size_t formSize(char32_t c) {
  if (c < 0x80) return kAscii[c].size;
  if (c < 0x800) return 2;
  return c < 0x10000 ? 3 : 4;
}

char* putAscii(unsigned char c, char* out) {
  std::memcpy(out, kAscii[c].text, kAscii[c].size);
  return out + kAscii[c].size;
}

char* putByte(unsigned char b, char* out) {
  if (b < 0x80) return putAscii(b, out);
  out[0] = static_cast<char>(0xC0 | (b >> 6));
  out[1] = static_cast<char>(0x80 | (b & 0x3F));
  return out + 2;
}

// Of a scalar value.
char* putCodePoint(char32_t c, char* out) {
  if (c < 0x80) return putAscii(static_cast<unsigned char>(c), out);
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    *++out = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    *++out = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *++out = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *++out = static_cast<char>(0x80 | (c & 0x3F));
  return out + 1;
}

}  // namespace

// Plain runs are skipped a block at a time; the bytes between them are
// taken one by one until the next plain byte.
std::size_t jsonInsideSize(std::string_view bytes) noexcept {
  const std::size_t n = bytes.size();
  std::size_t size = n;
  for (std::size_t i = skipWrittenAsItself(bytes, 0); i < n;
       i = skipWrittenAsItself(bytes, i)) {
    do {
      const auto b = static_cast<unsigned char>(bytes[i]);
      size += (b < 0x80 ? kAscii[b].size : 2) - 1;
      ++i;
    } while (i < n && !writtenAsItself(codeAt(bytes, i)));
  }
  return size;
}

std::optional<std::size_t> jsonInsideSize(std::u32string_view chars) noexcept {
  std::size_t size = 0;
  for (const char32_t c : chars) {
    if (!isScalarValue(c)) return std::nullopt;
    size += formSize(c);
  }
  return size;
}

// Every character not written as itself lengthens the inside, so an inside
// as long as the bytes is the bytes: one copy, the usual case of the
// service's hexadecimal fields.
char* writeJsonInside(std::string_view bytes, std::size_t size,
                      char* out) noexcept {
  const std::size_t n = bytes.size();
  if (size == n) {
    if (n > 0) std::memcpy(out, bytes.data(), n);
    return out + n;
  }
  std::size_t i = 0;
  while (true) {
    const std::size_t run = skipWrittenAsItself(bytes, i);
    std::memcpy(out, bytes.data() + i, run - i);
    out += run - i;
    i = run;
    while (i < n && !writtenAsItself(codeAt(bytes, i))) {
      out = putByte(static_cast<unsigned char>(bytes[i]), out);
      ++i;
    }
    if (i == n) return out;
  }
}

char* writeJsonInside(std::u32string_view chars, std::size_t size,
                      char* out) noexcept {
  if (size == chars.size()) return out + copyWrittenAsItself(chars, out);
  for (const char32_t c : chars) out = putCodePoint(c, out);
  return out;
}

}  // namespace Net::Beacon::detail
