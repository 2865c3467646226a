#include "client/service_document.hpp"

#include <cstdint>
#include <cstring>

#include "text/cpu_dispatch.hpp"
#include "text/xml_space.hpp"

namespace Net::Beacon::detail {

// Where a text stops: markup, a reference, or a byte the XML reader would
// treat otherwise (it ends its input at NUL and rewrites CR).
constexpr bool endsText(char c) {
  return c == '<' || c == '&' || c == '\r' || c == '\0';
}

// The first byte at or after `i` that ends a text, or the end. Long
// hexadecimal values are the usual text: 64 bytes are checked a step, with
// AVX2 where the machine has it. Which byte of a step hit is found byte by
// byte, so nothing depends on the machine's byte order. (GCC and Clang
// vector extensions; any target has them.)
BEACON_AVX2_CLONES
std::size_t skipText(std::string_view doc, std::size_t i) {
  using Block = unsigned char __attribute__((vector_size(32)));
  constexpr std::size_t kStride = 2 * sizeof(Block);
  while (i + kStride <= doc.size()) {
    Block a, b;
    std::memcpy(&a, doc.data() + i, sizeof a);
    std::memcpy(&b, doc.data() + i + sizeof a, sizeof b);
    const Block hit = (a == '<') | (a == '&') | (a == '\r') | (a == 0) |
                      (b == '<') | (b == '&') | (b == '\r') | (b == 0);
    std::uint64_t words[4];
    std::memcpy(words, &hit, sizeof words);
    if (words[0] | words[1] | words[2] | words[3]) break;  // found below
    i += kStride;
  }
  while (i < doc.size() && !endsText(doc[i])) ++i;
  return i;
}

namespace {

constexpr bool isSpace(char c) {
  return isXmlSpace(static_cast<unsigned char>(c));
}

// ASCII only: a name with any other byte goes to the XML reader.
constexpr bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == ':';
}
constexpr bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Reader {
 public:
  explicit Reader(std::string_view document) : doc_(document) {}

  bool atEnd() const { return i_ == doc_.size(); }
  bool at(std::string_view s) const { return doc_.substr(i_).starts_with(s); }

  // Skips white space; whether there was any.
  bool skipSpace() {
    const std::size_t start = i_;
    while (i_ < doc_.size() && isSpace(doc_[i_])) ++i_;
    return i_ != start;
  }

  // Skips `s` when it comes next.
  bool take(std::string_view s) {
    if (!at(s)) return false;
    i_ += s.size();
    return true;
  }

  // The XML declaration, when the document begins with one.
  bool skipDeclaration() {
    constexpr std::string_view kOpen = "<?xml";
    if (!at(kOpen) || doc_.size() == kOpen.size() ||
        !isSpace(doc_[kOpen.size()])) {
      return true;  // none
    }
    const std::size_t close = doc_.find("?>", kOpen.size());
    if (close == std::string_view::npos ||
        std::memchr(doc_.data(), '\0', close) != nullptr) {
      return false;
    }
    i_ = close + 2;
    return true;
  }

  // The name that comes next; empty when none does.
  std::string_view name() {
    const std::size_t start = i_;
    if (i_ < doc_.size() && isNameStart(doc_[i_])) {
      ++i_;
      while (i_ < doc_.size() && isNameChar(doc_[i_])) ++i_;
    }
    return doc_.substr(start, i_ - start);
  }

  // "<" name ">", the name returned; empty when something else comes.
  std::string_view startTag() {
    const std::size_t start = i_;
    if (take("<")) {
      const std::string_view n = name();
      if (!n.empty() && take(">")) return n;
    }
    i_ = start;
    return {};
  }

  // "<" name, then attributes, then ">": the root's start tag.
  std::string_view startTagWithAttributes() {
    if (!take("<")) return {};
    const std::string_view n = name();
    if (n.empty()) return {};
    for (;;) {
      const bool spaced = skipSpace();
      if (take(">")) return n;
      // Each attribute after white space, as XML has it.
      if (!spaced || name().empty()) return {};
      skipSpace();
      if (!take("=")) return {};
      skipSpace();
      if (!quotedValue()) return {};
    }
  }

  bool endTag(std::string_view n) {
    return take("</") && take(n) && take(">");
  }

  // The text up to the next "<"; false when a CR, a NUL or the end of the
  // document comes first.
  bool text(FoundElement& out) {
    const std::size_t start = i_;
    out.hasReference = false;
    for (;;) {
      i_ = skipText(doc_, i_);
      if (i_ == doc_.size()) return false;
      if (doc_[i_] == '&') {
        out.hasReference = true;
        ++i_;
        continue;
      }
      if (doc_[i_] != '<') return false;
      out.whole = true;
      out.text = doc_.substr(start, i_ - start);
      return true;
    }
  }

 private:
  // A value in `"` or `'`, holding neither "<" nor NUL.
  bool quotedValue() {
    if (i_ == doc_.size() || (doc_[i_] != '"' && doc_[i_] != '\'')) {
      return false;
    }
    const char quote = doc_[i_++];
    for (; i_ < doc_.size(); ++i_) {
      const char c = doc_[i_];
      if (c == quote) {
        ++i_;
        return true;
      }
      if (c == '<' || c == '\0') return false;
    }
    return false;  // unterminated
  }

  std::string_view doc_;
  std::size_t i_ = 0;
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
    if (in.at("</")) break;
    const std::string_view name = in.startTag();
    const auto field = fieldNamed(name);
    if (!field || (seen & bitOf(*field)) != 0) return false;
    if (!in.text(found[*field]) || !in.endTag(name)) return false;
    seen |= bitOf(*field);
  }
  if (seen != kAllFields || !in.endTag(root)) return false;
  in.skipSpace();
  return in.atEnd();
}

}  // namespace Net::Beacon::detail
