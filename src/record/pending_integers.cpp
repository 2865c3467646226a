#include "record/pending_integers.hpp"

#include <utility>

#include "client/read_int.hpp"

namespace Net::Beacon::detail {

PendingIntegers::PendingIntegers(Text frequency, Text timeStamp,
                                 Text statusCode)
    : cells_{{std::move(frequency), {}, {}},
             {std::move(timeStamp), {}, {}},
             {std::move(statusCode), {}, {}}} {}

std::int64_t PendingIntegers::get(std::size_t index) const {
  const Cell& cell = cells_[index];
  std::call_once(cell.once, [&cell]() noexcept {
    cell.value = parseInt(cell.text);
    if (cell.value) Text().swap(cell.text);  // kept for the error otherwise
  });
  if (cell.value) return *cell.value;
  throw noReadingError(cell.text);
}

}  // namespace Net::Beacon::detail
