// How long the stand-in keeps each reply back: a fixed delay, like a
// service across a network, and the holding of replies until a number of
// requests wait together, for the benchmarks of parallel clients.
#ifndef BEACON_STAND_IN_PACING_HPP
#define BEACON_STAND_IN_PACING_HPP

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace beacon_test {

class Pacing {
 public:
  void delay(int ms);
  void hold(std::size_t together);  // 0: do not
  std::size_t holdsGivenUp() const;

  // Waits as the settings say before a reply; false when `stop` came first.
  bool await();
  // Ends every wait, now and from now on.
  void stop();

 private:
  bool awaitTheOthers(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int delayMs_ = 0;
  std::size_t holdFor_ = 0;       // requests to hold replies for together
  std::size_t held_ = 0;          // requests waiting now
  std::uint64_t holdRound_ = 0;   // rounds of held replies given so far
  std::size_t holdsGivenUp_ = 0;
  bool stopped_ = false;
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_PACING_HPP
