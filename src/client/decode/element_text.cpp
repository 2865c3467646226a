#include "client/decode/element_text.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace Net::Beacon::inline BEACON_ABI::detail {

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

// Where an element's characters go: runs of document bytes (one character
// each) and single code points from references.
struct TextSink {
  Text out;
  void reserve(std::size_t n) { out.reserve(n); }
  void run(std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      out[at + i] = static_cast<unsigned char>(bytes[i]);
    }
  }
  void push(char32_t c) { out.push_back(c); }
};

struct BytesSink {
  Bytes out;
  bool above255 = false;  // whether a code point lost its high bits
  void reserve(std::size_t n) { out.reserve(n); }
  void run(std::string_view bytes) { out.append(bytes); }
  void push(char32_t c) {
    above255 |= c > 0xFF;
    out.push_back(static_cast<char>(c));  // the low 8 bits
  }
};

template <class Sink>
void appendExpanded(Sink& sink, std::string_view raw) {
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    sink.run(raw.substr(0, amp));
    if (amp == std::string_view::npos) return;
    raw.remove_prefix(amp);
    if (auto ref = readReference(raw)) {
      sink.push(ref->codePoint);
      raw.remove_prefix(ref->length);
    } else {
      sink.push(U'&');
      raw.remove_prefix(1);
    }
  }
}

bool isCharacterData(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

template <class Sink>
void appendCharacterData(const FoundElement& found, Sink& sink) {
  // References only ever shorten a text, so the raw length is room enough
  // for one allocation.
  if (found.whole) {
    sink.reserve(found.text.size());
    appendExpanded(sink, found.text);
    return;
  }
  const pugi::xml_node first = found.element.first_child();
  std::size_t room = 0;
  for (pugi::xml_node child = first; child; child = child.next_sibling()) {
    if (isCharacterData(child)) room += std::string_view(child.value()).size();
  }
  sink.reserve(room);
  for (pugi::xml_node child = first; child; child = child.next_sibling()) {
    const std::string_view raw(child.value());
    if (child.type() == pugi::node_pcdata) {
      appendExpanded(sink, raw);
    } else if (child.type() == pugi::node_cdata) {
      sink.run(raw);
    }
  }
}

}  // namespace

std::optional<std::string_view> unescapedText(const FoundElement& found) {
  if (!found.whole || found.hasReference) return std::nullopt;
  return found.text;
}

Text elementText(const FoundElement& found) {
  if (const auto text = unescapedText(found)) {
    const auto* const bytes =
        reinterpret_cast<const unsigned char*>(text->data());
    return Text(bytes, bytes + text->size());
  }
  TextSink sink;
  appendCharacterData(found, sink);
  return std::move(sink.out);
}

Bytes elementBytes(const FoundElement& found) {
  if (const auto text = unescapedText(found)) return Bytes(*text);
  BytesSink sink;
  appendCharacterData(found, sink);
  return std::move(sink.out);
}

std::optional<Bytes> elementLatin1(const FoundElement& found) {
  if (const auto text = unescapedText(found)) return Bytes(*text);
  BytesSink sink;
  appendCharacterData(found, sink);
  if (sink.above255) return std::nullopt;
  return std::move(sink.out);
}

}  // namespace Net::Beacon::detail
