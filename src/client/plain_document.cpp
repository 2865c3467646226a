#include "client/plain_document.hpp"

#include <cstdint>
#include <cstring>

#include "text/xml_space.hpp"

namespace Net::Beacon::detail {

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

// Where a text stops: markup, a reference, or a byte the XML reader would
// treat otherwise (it ends its input at NUL and rewrites CR).
constexpr bool endsRun(char c) {
  return c == '<' || c == '&' || c == '\r' || c == '\0';
}

class Reader {
 public:
  explicit Reader(std::string_view document) : doc_(document) {}

  bool atEnd() const { return i_ == doc_.size(); }
  bool at(std::string_view s) const { return doc_.substr(i_).starts_with(s); }

  void skipSpace() {
    while (i_ < doc_.size() && isSpace(doc_[i_])) ++i_;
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

  bool endTag(std::string_view n) {
    return take("</") && take(n) && take(">");
  }

  // The text up to the next "<"; false when a CR, a NUL or the end of the
  // document comes first.
  bool text(PlainText& out) {
    const std::size_t start = i_;
    out.hasReference = false;
    for (;;) {
      skipRun();
      if (i_ == doc_.size()) return false;
      if (doc_[i_] == '&') {
        out.hasReference = true;
        ++i_;
        continue;
      }
      if (doc_[i_] != '<') return false;
      out.raw = doc_.substr(start, i_ - start);
      return true;
    }
  }

 private:
  // Past the run of bytes that `endsRun` does not stop.
  void skipRun() {
    // Sixteen bytes at a time: long hexadecimal values are the usual text.
    // (GCC and Clang vector extensions; any target has them.)
    using Block = unsigned char __attribute__((vector_size(16)));
    while (i_ + sizeof(Block) <= doc_.size()) {
      Block b;
      std::memcpy(&b, doc_.data() + i_, sizeof b);
      const Block hit = (b == '<') | (b == '&') | (b == '\r') | (b == 0);
      std::uint64_t halves[2];
      std::memcpy(halves, &hit, sizeof halves);
      if (halves[0] != 0) {
        i_ += static_cast<std::size_t>(__builtin_ctzll(halves[0])) / 8;
        return;
      }
      if (halves[1] != 0) {
        i_ += 8 + static_cast<std::size_t>(__builtin_ctzll(halves[1])) / 8;
        return;
      }
      i_ += sizeof(Block);
    }
    while (i_ < doc_.size() && !endsRun(doc_[i_])) ++i_;
  }

  std::string_view doc_;
  std::size_t i_ = 0;
};

int fieldNamed(std::string_view name) {
  if (name.empty()) return fieldCount;
  const int f = candidateField(name[0], name.size() > 1 ? name[1] : '\0');
  return f < fieldCount && name == kFieldNames[f] ? f : fieldCount;
}

}  // namespace

std::optional<PlainTexts> readPlainDocument(std::string_view document) {
  Reader in(document);
  if (!in.skipDeclaration()) return std::nullopt;
  in.skipSpace();
  const std::string_view root = in.startTag();
  if (root.empty()) return std::nullopt;

  PlainTexts texts;
  unsigned seen = 0;
  for (;;) {
    in.skipSpace();
    if (in.at("</")) break;
    const std::string_view name = in.startTag();
    const int f = fieldNamed(name);
    if (f == fieldCount || (seen & (1u << f)) != 0) return std::nullopt;
    if (!in.text(texts[f]) || !in.endTag(name)) return std::nullopt;
    seen |= 1u << f;
  }
  if (seen != kAllFields || !in.endTag(root)) return std::nullopt;
  in.skipSpace();
  if (!in.atEnd()) return std::nullopt;
  return texts;
}

}  // namespace Net::Beacon::detail
