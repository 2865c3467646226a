#include "client/decode/service_document.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "text/block.hpp"
#include "text/xml_space.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// Whether any of the first `n` (under 16) bytes is marked in `marks`, a
// vector comparison's result (all ones or all zeros a byte). Read as words,
// the first bytes of memory are the low ones on a little-endian machine and
// the high ones on a big-endian one.
bool anyMarkedBefore(const Block& marks, std::size_t n) {
  std::uint64_t words[2];
  std::memcpy(words, &marks, sizeof words);
  const auto first = [](std::size_t bytes) -> std::uint64_t {
    if (bytes >= 8) return ~std::uint64_t{0};
    if (bytes == 0) return 0;
    return std::endian::native == std::endian::little
               ? (std::uint64_t{1} << (8 * bytes)) - 1
               : ~(~std::uint64_t{0} >> (8 * bytes));
  };
  return ((words[0] & first(n)) | (words[1] & first(n > 8 ? n - 8 : 0))) != 0;
}

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether the bytes at `p` are `tag`, of 9 to 24 bytes, compared a word at a
// time (two or three, overlapping): the tags are short, and a call of
// memcmp for each costs more than the comparison.
bool isTag(const char* p, std::string_view tag) {
  const std::size_t n = tag.size();
  const char* const t = tag.data();
  std::uint64_t differ = (load8(p) ^ load8(t)) | (load8(p + n - 8) ^ load8(t + n - 8));
  if (n > 16) differ |= load8(p + 8) ^ load8(t + 8);
  return differ == 0;
}

// Each field's start and end tag, in the order of `Field`.
constexpr auto tagsOf(std::string_view open) {
  constexpr std::size_t kLongest = 24;
  struct Tags {
    std::array<std::array<char, kLongest>, kFieldCount> text{};
    std::array<std::size_t, kFieldCount> size{};
    std::string_view operator[](Field f) const {
      const auto i = static_cast<std::size_t>(f);
      return {text[i].data(), size[i]};
    }
  } tags;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    std::size_t n = 0;
    for (const char c : open) tags.text[i][n++] = c;
    for (const char c : kFieldNames[i]) tags.text[i][n++] = c;
    tags.text[i][n++] = '>';
    tags.size[i] = n;
  }
  return tags;
}
constexpr auto kStartTags = tagsOf("<");
constexpr auto kEndTags = tagsOf("</");

// Whether any of the `n` bytes at `p` is below `limit`: a running minimum,
// 64 bytes a step. (GCC and Clang vector extensions; elsewhere they compile
// to what the target has, with the same results.)
bool hasByteBelow(const char* p, std::size_t n, unsigned char limit) {
  constexpr std::size_t kBlock = sizeof(Block);
  const char* const end = p + n;
  Block least[4];
  for (Block& l : least) l = Block{} + 0xFF;
  for (; static_cast<std::size_t>(end - p) >= 4 * kBlock; p += 4 * kBlock) {
    for (std::size_t k = 0; k < 4; ++k) {
      const Block b = loadBlock(p + k * kBlock);
      least[k] = b < least[k] ? b : least[k];
    }
  }
  for (; static_cast<std::size_t>(end - p) >= kBlock; p += kBlock) {
    const Block b = loadBlock(p);
    least[0] = b < least[0] ? b : least[0];
  }
  for (std::size_t k = 1; k < 4; ++k) {
    least[0] = least[k] < least[0] ? least[k] : least[0];
  }
  if (anyLaneSet(least[0] < limit)) return true;
  for (; p != end; ++p) {
    if (static_cast<unsigned char>(*p) < limit) return true;
  }
  return false;
}

// What each byte is to the reader in a name: a character that may start
// one, one that may follow in it. ASCII only: a name with any other byte
// goes to the XML reader.
enum : unsigned char { kNameStart = 1, kNameChar = 2 };
constexpr std::array<unsigned char, 256> kClass = [] {
  std::array<unsigned char, 256> c{};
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
    while (p_ != end_ && isXmlSpace(*p_)) ++p_;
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
        !isXmlSpace(p_[kOpen.size()])) {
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
    if (!takeTag(kStartTags[*field])) return std::nullopt;
    return field;
  }

  // A field's end tag.
  bool endTag(Field field) { return takeTag(kEndTags[field]); }

  // "</" name ">": the root's end tag.
  bool endTag(std::string_view n) {
    if (static_cast<std::size_t>(end_ - p_) < n.size() + 3 || p_[0] != '<' ||
        p_[1] != '/' || std::memcmp(p_ + 2, n.data(), n.size()) != 0 ||
        p_[n.size() + 2] != '>') {
      return false;
    }
    p_ += n.size() + 3;
    return true;
  }

  // The text up to the next "<"; false when a CR or a NUL comes in it (the
  // XML reader rewrites CR and ends its input at NUL) or no "<" comes.
  bool text(FoundElement& out) {
    const auto* close = static_cast<const char*>(
        std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_)));
    if (close == nullptr) return false;
    const auto length = static_cast<std::size_t>(close - p_);
    out.hasReference = false;
    // The three bytes that need a look lie below '\'', where no hexadecimal
    // digit does: a long value is cleared by one pass. A very short one (a
    // number, the version) is compared in one step, without a branch a
    // byte; one in between is looked at byte by byte.
    static_assert('\0' < '\'' && '\r' < '\'' && '&' < '\'');
    constexpr std::size_t kLong = 32;  // bytes from which one pass pays
    if (length < sizeof(Block) &&
        static_cast<std::size_t>(end_ - p_) >= sizeof(Block)) {
      const Block b = loadBlock(p_);
      if (anyMarkedBefore((b == '\r') | (b == 0), length)) return false;
      out.hasReference = anyMarkedBefore(b == '&', length);
    } else if (length < kLong) {
      for (const char* c = p_; c != close; ++c) {
        if (*c == '\r' || *c == '\0') return false;
        out.hasReference |= *c == '&';
      }
    } else if (hasByteBelow(p_, length, '\'')) {
      if (std::memchr(p_, '\r', length) != nullptr ||
          std::memchr(p_, '\0', length) != nullptr) {
        return false;
      }
      out.hasReference = std::memchr(p_, '&', length) != nullptr;
    }
    out.whole = true;
    out.text = std::string_view(p_, length);
    p_ = close;
    return true;
  }

 private:
  // `tag`, one of a field's tags, when it comes next.
  bool takeTag(std::string_view tag) {
    if (static_cast<std::size_t>(end_ - p_) < tag.size() || !isTag(p_, tag)) {
      return false;
    }
    p_ += tag.size();
    return true;
  }

  // A value in `"` or `'`, holding neither "<" nor NUL.
  bool quotedValue() {
    if (!atByte('"') && !atByte('\'')) return false;
    const char quote = *p_++;
    const void* close = std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_));
    if (close == nullptr) return false;  // unterminated
    const char* const last = static_cast<const char*>(close);
    const auto length = static_cast<std::size_t>(last - p_);
    if (std::memchr(p_, '<', length) != nullptr ||
        std::memchr(p_, '\0', length) != nullptr) {
      return false;
    }
    p_ = last + 1;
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
    if (!in.text(found[*field]) || !in.endTag(*field)) return false;
    seen |= bitOf(*field);
  }
  if (seen != kAllFields || !in.endTag(root)) return false;
  in.skipSpace();
  return in.atEnd();
}

}  // namespace Net::Beacon::detail
