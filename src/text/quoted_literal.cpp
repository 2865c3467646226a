#include "text/quoted_literal.hpp"

#include <cstdint>
#include <cstring>


namespace Net::Beacon::detail {

// 32 bytes a step, as two blocks of 16: one SSE2 register each, which every
// x86-64 has. (GCC and Clang vector extensions; elsewhere they compile to
// what the target has, with the same results.)
std::size_t skipWrittenAsItself(std::string_view bytes, std::size_t i) {
  using Block = unsigned char __attribute__((vector_size(16)));
  using Signed = signed char __attribute__((vector_size(16)));
  constexpr std::size_t kStride = 2 * sizeof(Block);
  while (i + kStride <= bytes.size()) {
    Block a, b;
    std::memcpy(&a, bytes.data() + i, sizeof a);
    std::memcpy(&b, bytes.data() + i + sizeof a, sizeof b);
    // Adding 96 moves 32..126 to -128..-34 as signed bytes, so one signed
    // comparison finds the codes outside the printable range.
    const Block special =
        reinterpret_cast<Block>(reinterpret_cast<Signed>(a + 96) > -34) |
        reinterpret_cast<Block>(reinterpret_cast<Signed>(b + 96) > -34) |
        (a == '"') | (a == '\\') | (b == '"') | (b == '\\');
    std::uint64_t words[2];
    std::memcpy(words, &special, sizeof words);
    if (words[0] | words[1]) break;  // found below
    i += kStride;
  }
  while (i < bytes.size() && writtenAsItself(codeAt(bytes, i))) ++i;
  return i;
}

}  // namespace Net::Beacon::detail
