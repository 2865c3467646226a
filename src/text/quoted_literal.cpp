#include "text/quoted_literal.hpp"

#include <cstdint>
#include <cstring>

#include "text/block.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

using Mask = signed char __attribute__((vector_size(16)));

// All ones in the lanes of the printable bytes, 32 to 126. Adding 96 moves
// them to -128..-34 as signed bytes, so one signed comparison finds them.
Mask printable(Block b) { return reinterpret_cast<Mask>(b + 96) < -33; }

// All ones in the lanes of the printable bytes that escape, `"` and `\`.
Mask escaped(Block b) { return (b == '"') | (b == '\\'); }

// Whether every lane of `good` is set and none of `bad`.
bool onlyGood(Mask good, Mask bad) { return allLanesSet(good & ~bad); }

// Whether the 64 bytes at `p` are all from 35 to 91, which are all written
// as themselves ('"' is 34, '\\' 92), and so are upper-case hexadecimal
// digits, the service's own: one subtraction and a running maximum a block
// decide them.
bool only35To91(const char* p) {
  Block highest = {};  // of each byte less 35, which wraps the lower ones
  for (std::size_t k = 0; k < 4; ++k) {
    const Block shifted = loadBlock(p + k * sizeof(Block)) - 35;
    highest = shifted > highest ? shifted : highest;
  }
  return allLanesSet(highest <= 91 - 35);
}

}  // namespace

// 64 bytes a step, by the quick test while it holds, then with the masks of
// four blocks combined so that one test and one branch serve them; then
// single blocks, then bytes, to find where the run ends.
std::size_t skipWrittenAsItself(std::string_view bytes, std::size_t i) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  constexpr std::size_t kBlock = sizeof(Block);
  while (n - i >= 4 * kBlock && only35To91(p + i)) i += 4 * kBlock;
  while (n - i >= 4 * kBlock) {
    Mask good = printable(loadBlock(p + i));
    Mask bad = escaped(loadBlock(p + i));
    for (std::size_t k = 1; k < 4; ++k) {
      good &= printable(loadBlock(p + i + k * kBlock));
      bad |= escaped(loadBlock(p + i + k * kBlock));
    }
    if (!onlyGood(good, bad)) break;
    i += 4 * kBlock;
  }
  while (n - i >= kBlock) {
    const Block b = loadBlock(p + i);
    if (!onlyGood(printable(b), escaped(b))) break;
    i += kBlock;
  }
  while (i < n && writtenAsItself(codeAt(bytes, i))) ++i;
  return i;
}

// As skipWrittenAsItself, storing each block before its test: the stores do
// not wait on the test, and what lies past the run is written over later.
//
// Bytes from 35 to 91 are all written as themselves ('"' is 34, '\\' 92),
// and so are upper-case hexadecimal digits, the service's own: for those
// one subtraction and a running maximum a block decide 64 bytes at once.
std::size_t copyWrittenAsItself(std::string_view bytes, char* out) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  constexpr std::size_t kBlock = sizeof(Block);
  std::size_t i = 0;
  while (n - i >= 4 * kBlock) {
    Block highest = {};  // of each byte less 35, which wraps the lower ones
    for (std::size_t k = 0; k < 4; ++k) {
      const Block b = loadBlock(p + i + k * kBlock);
      std::memcpy(out + i + k * kBlock, &b, sizeof b);
      const Block shifted = b - 35;
      highest = shifted > highest ? shifted : highest;
    }
    if (!allLanesSet(highest <= 91 - 35)) break;
    i += 4 * kBlock;
  }
  while (n - i >= 4 * kBlock) {
    Mask good = ~Mask{};
    Mask bad = Mask{};
    for (std::size_t k = 0; k < 4; ++k) {
      const Block b = loadBlock(p + i + k * kBlock);
      std::memcpy(out + i + k * kBlock, &b, sizeof b);
      good &= printable(b);
      bad |= escaped(b);
    }
    if (!onlyGood(good, bad)) break;
    i += 4 * kBlock;
  }
  while (n - i >= kBlock) {
    const Block b = loadBlock(p + i);
    std::memcpy(out + i, &b, sizeof b);
    if (!onlyGood(printable(b), escaped(b))) break;
    i += kBlock;
  }
  while (i < n && writtenAsItself(codeAt(bytes, i))) {
    out[i] = p[i];
    ++i;
  }
  return i;
}

std::size_t copyWrittenAsItself(std::u32string_view chars, char* out) {
  // Four characters a block, each checked in its 32-bit lane and stored as
  // its low byte, which is the whole of it when it is written as itself.
  using Wide = std::uint32_t __attribute__((vector_size(16)));
  using Narrow = unsigned char __attribute__((vector_size(4)));
  using WideMask = std::int32_t __attribute__((vector_size(16)));
  const char32_t* const p = chars.data();
  const std::size_t n = chars.size();
  constexpr std::size_t kLanes = sizeof(Wide) / sizeof(char32_t);
  std::size_t i = 0;
  for (; n - i >= kLanes; i += kLanes) {
    Wide w;
    std::memcpy(&w, p + i, sizeof w);
    const Narrow low = __builtin_convertvector(w, Narrow);
    std::memcpy(out + i, &low, sizeof low);
    const WideMask plain = (w - 32 <= 126 - 32) & (w != '"') & (w != '\\');
    if (!allLanesSet(plain)) break;
  }
  for (; i < n && writtenAsItself(p[i]); ++i) out[i] = static_cast<char>(p[i]);
  return i;
}

}  // namespace Net::Beacon::detail
