#include "client/element_text.hpp"

#include <optional>
#include <string_view>

namespace Net::Beacon::detail {

namespace {

constexpr char32_t kLargestCodePoint = 0x10FFFF;

struct Reference {
  char32_t codePoint;
  std::size_t length;  // of the whole reference, "&" to ";"
};

std::optional<char32_t> predefinedEntity(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  return std::nullopt;
}

int digitValue(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return -1;
}

// The reference at the start of `text` (which begins with "&"), if it is one.
// Scans no further than the reference could reach, so that a text full of
// stray "&" is still read in linear time.
std::optional<Reference> readReference(std::string_view text) {
  std::size_t i = 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const unsigned base = i < text.size() && text[i] == 'x' ? 16 : 10;
    if (base == 16) ++i;
    const std::size_t first = i;
    char32_t value = 0;
    for (int d; i < text.size() && (d = digitValue(text[i], base)) >= 0; ++i) {
      value = value * base + static_cast<char32_t>(d);
      if (value > kLargestCodePoint) return std::nullopt;  // also no overflow
    }
    if (i == first || i == text.size() || text[i] != ';') return std::nullopt;
    return Reference{value, i + 1};
  }
  constexpr std::size_t kLongestName = 4;  // "apos", "quot"
  const std::size_t semicolon = text.substr(0, kLongestName + 2).find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  if (auto c = predefinedEntity(text.substr(1, semicolon - 1))) {
    return Reference{*c, semicolon + 1};
  }
  return std::nullopt;
}

template <class String>
void push(String& out, char32_t c) {
  using Char = typename String::value_type;
  // For Bytes this keeps the low 8 bits; for Text the whole code point.
  out.push_back(static_cast<Char>(c));
}

template <class String>
void appendExpanded(String& out, std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    const std::size_t stop = amp == std::string_view::npos ? raw.size() : amp;
    for (; i < stop; ++i) push(out, static_cast<unsigned char>(raw[i]));
    if (i == raw.size()) break;
    if (auto ref = readReference(raw.substr(i))) {
      push(out, ref->codePoint);
      i += ref->length;
    } else {
      push(out, U'&');
      ++i;
    }
  }
}

template <class String>
String text(pugi::xml_node element) {
  String out;
  for (pugi::xml_node child = element.first_child(); child;
       child = child.next_sibling()) {
    const std::string_view raw(child.value());
    if (child.type() == pugi::node_pcdata) {
      appendExpanded(out, raw);
    } else if (child.type() == pugi::node_cdata) {
      for (char c : raw) push(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

Text elementText(pugi::xml_node element) { return text<Text>(element); }
Bytes elementBytes(pugi::xml_node element) { return text<Bytes>(element); }

}  // namespace Net::Beacon::detail
