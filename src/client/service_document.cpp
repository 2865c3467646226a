#include "client/service_document.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "text/cpu_dispatch.hpp"

namespace Net::Beacon::detail {

namespace {

// The position of the first non-zero byte of `word`, a piece of memory read
// whole: the lowest-addressed byte is the least significant on a
// little-endian machine and the most significant on a big-endian one.
inline std::size_t firstByteSet(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(__builtin_ctzll(word)) / 8;
  } else {
    return static_cast<std::size_t>(__builtin_clzll(word)) / 8;
  }
}

}  // namespace

// Where a text stops: markup, a reference, or a byte the XML reader would
// treat otherwise (it ends its input at NUL and rewrites CR).
constexpr bool endsText(char c) {
  return c == '<' || c == '&' || c == '\r' || c == '\0';
}

// The first byte in [p, end) that ends a text, or `end`. Long hexadecimal
// values are the usual text: 128 bytes are checked a step, with AVX2 where
// the machine has it; the last part of a text 32 bytes at a time. (GCC and
// Clang vector extensions; any target has them.)
BEACON_AVX2_CLONES
const char* skipText(const char* p, const char* end) {
  using Block = unsigned char __attribute__((vector_size(32)));
  constexpr std::ptrdiff_t kBlock = sizeof(Block);
  std::uint64_t words[4];
  for (; end - p >= 4 * kBlock; p += 4 * kBlock) {
    Block hits{};
    for (int k = 0; k < 4; ++k) {
      Block b;
      std::memcpy(&b, p + k * kBlock, sizeof b);
      hits |= (b == '<') | (b == '&') | (b == '\r') | (b == 0);
    }
    std::memcpy(words, &hits, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
  }
  for (; end - p >= kBlock; p += kBlock) {
    Block b;
    std::memcpy(&b, p, sizeof b);
    const Block hits = (b == '<') | (b == '&') | (b == '\r') | (b == 0);
    std::memcpy(words, &hits, sizeof words);
    for (std::size_t w = 0; w < 4; ++w) {
      if (words[w] != 0) return p + 8 * w + firstByteSet(words[w]);
    }
  }
  while (p != end && !endsText(*p)) ++p;
  return p;
}

namespace {

// What each byte is to the reader: XML white space, a character that may
// start a name, one that may follow in it. ASCII only: a name with any
// other byte goes to the XML reader.
enum : unsigned char { kSpace = 1, kNameStart = 2, kNameChar = 4 };
constexpr std::array<unsigned char, 256> kClass = [] {
  std::array<unsigned char, 256> c{};
  for (const unsigned char s : {' ', '\t', '\r', '\n'}) c[s] = kSpace;
  for (int b = 0; b < 256; ++b) {
    const bool start = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                       b == '_' || b == ':';
    if (start) c[static_cast<std::size_t>(b)] = kNameStart | kNameChar;
    if ((b >= '0' && b <= '9') || b == '-' || b == '.') {
      c[static_cast<std::size_t>(b)] = kNameChar;
    }
  }
  return c;
}();

constexpr bool is(char c, unsigned char what) {
  return (kClass[static_cast<unsigned char>(c)] & what) != 0;
}

// The document as a cursor over its bytes; every step checks the end.
class Reader {
 public:
  explicit Reader(std::string_view document)
      : p_(document.data()), end_(p_ + document.size()) {}

  bool atEnd() const { return p_ == end_; }
  bool atByte(char c) const { return p_ != end_ && *p_ == c; }
  bool atEndTag() const { return end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/'; }

  // Skips white space; whether there was any.
  bool skipSpace() {
    const char* const start = p_;
    while (p_ != end_ && is(*p_, kSpace)) ++p_;
    return p_ != start;
  }

  bool take(char c) {
    if (!atByte(c)) return false;
    ++p_;
    return true;
  }

  // The XML declaration, when the document begins with one.
  bool skipDeclaration() {
    constexpr std::string_view kOpen = "<?xml";
    const auto size = static_cast<std::size_t>(end_ - p_);
    if (size <= kOpen.size() || std::memcmp(p_, kOpen.data(), kOpen.size()) != 0 ||
        !is(p_[kOpen.size()], kSpace)) {
      return true;  // none
    }
    const std::string_view rest(p_ + kOpen.size(), size - kOpen.size());
    const std::size_t close = rest.find("?>");
    if (close == std::string_view::npos ||
        std::memchr(p_, '\0', kOpen.size() + close) != nullptr) {
      return false;
    }
    p_ += kOpen.size() + close + 2;
    return true;
  }

  // The name that comes next; empty when none does.
  std::string_view name() {
    const char* const start = p_;
    if (p_ != end_ && is(*p_, kNameStart)) {
      ++p_;
      while (p_ != end_ && is(*p_, kNameChar)) ++p_;
    }
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  // "<" name, then attributes, then ">": the root's start tag.
  std::string_view startTagWithAttributes() {
    if (!take('<')) return {};
    const std::string_view n = name();
    if (n.empty()) return {};
    for (;;) {
      const bool spaced = skipSpace();
      if (take('>')) return n;
      // Each attribute after white space, as XML has it.
      if (!spaced || name().empty()) return {};
      skipSpace();
      if (!take('=')) return {};
      skipSpace();
      if (!quotedValue()) return {};
    }
  }

  // A field's start tag: "<" and exactly one of the eight names, then ">".
  // Any other name gives nothing, as for a name that is no field's.
  std::optional<Field> fieldStartTag() {
    if (end_ - p_ < 4 || p_[0] != '<') return std::nullopt;
    const auto field = fieldNamedFrom(p_[1], p_[2]);
    if (!field) return std::nullopt;
    const std::string_view n = kFieldNames[static_cast<std::size_t>(*field)];
    if (static_cast<std::size_t>(end_ - p_) < n.size() + 2 ||
        std::memcmp(p_ + 1, n.data(), n.size()) != 0 || p_[n.size() + 1] != '>') {
      return std::nullopt;
    }
    p_ += n.size() + 2;
    return field;
  }

  // "</" name ">".
  bool endTag(std::string_view n) {
    if (static_cast<std::size_t>(end_ - p_) < n.size() + 3 || p_[0] != '<' ||
        p_[1] != '/' || std::memcmp(p_ + 2, n.data(), n.size()) != 0 ||
        p_[n.size() + 2] != '>') {
      return false;
    }
    p_ += n.size() + 3;
    return true;
  }

  // The text up to the next "<"; false when a CR, a NUL or the end of the
  // document comes first.
  bool text(FoundElement& out) {
    const char* const start = p_;
    out.hasReference = false;
    for (;;) {
      p_ = skipText(p_, end_);
      if (p_ == end_) return false;
      if (*p_ == '&') {
        out.hasReference = true;
        ++p_;
        continue;
      }
      if (*p_ != '<') return false;
      out.whole = true;
      out.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
      return true;
    }
  }

 private:
  // A value in `"` or `'`, holding neither "<" nor NUL.
  bool quotedValue() {
    if (!atByte('"') && !atByte('\'')) return false;
    const char quote = *p_++;
    const void* close = std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_));
    if (close == nullptr) return false;  // unterminated
    const char* const last = static_cast<const char*>(close);
    for (; p_ != last; ++p_) {
      if (*p_ == '<' || *p_ == '\0') return false;
    }
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool readServiceDocument(std::string_view document,
                         ByField<FoundElement>& found) {
  Reader in(document);
  if (!in.skipDeclaration()) return false;
  in.skipSpace();
  const std::string_view root = in.startTagWithAttributes();
  if (root.empty()) return false;

  unsigned seen = 0;
  for (;;) {
    in.skipSpace();
    if (in.atEndTag()) break;
    const auto field = in.fieldStartTag();
    if (!field || (seen & bitOf(*field)) != 0) return false;
    if (!in.text(found[*field]) ||
        !in.endTag(kFieldNames[static_cast<std::size_t>(*field)])) {
      return false;
    }
    seen |= bitOf(*field);
  }
  if (seen != kAllFields || !in.endTag(root)) return false;
  in.skipSpace();
  return in.atEnd();
}

}  // namespace Net::Beacon::detail
