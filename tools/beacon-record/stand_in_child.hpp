// beacon-record: the stand-in of a run (--stand-in), the beacon-stand-in
// program run as a child process, so that the tool itself carries no test
// server.
#ifndef BEACON_RECORD_STAND_IN_CHILD_HPP
#define BEACON_RECORD_STAND_IN_CHILD_HPP

#include <sys/types.h>

#include <string>
#include <vector>

namespace beacon_record {

class StandInChild {
 public:
  // Runs beacon-stand-in, found beside this program (the folder of
  // /proc/self/exe) or else on PATH, with `arguments` and "--key-file -",
  // and waits until it serves. Throws StandInError when it cannot be found
  // or started, or ends (or has not started within a minute) before it
  // serves.
  //
  // The child has a process group of its own, so that a terminal's SIGINT
  // reaches this process alone, which stops it; and it is sent SIGTERM
  // when the thread that made it ends, so that it does not outlive a
  // process killed by a signal. Make it on the main thread.
  explicit StandInChild(const std::vector<std::string>& arguments);
  // Sends it SIGTERM and waits for it to end (SIGKILL after five seconds).
  ~StandInChild();
  StandInChild(const StandInChild&) = delete;
  StandInChild& operator=(const StandInChild&) = delete;

  // As it printed them: its base ("http://127.0.0.1:PORT"), the address
  // for http_proxy, and the public key that signed its chain (PEM).
  const std::string& base() const { return base_; }
  const std::string& proxyUrl() const { return proxyUrl_; }
  const std::string& publicKeyPem() const { return publicKeyPem_; }

 private:
  // Reads what it prints until its chain's span, the last line it prints
  // as it starts.
  void readStart(int fd);
  void stop() noexcept;

  pid_t pid_ = -1;
  std::string program_;
  std::string base_;
  std::string proxyUrl_;
  std::string publicKeyPem_;
};

}  // namespace beacon_record

#endif  // BEACON_RECORD_STAND_IN_CHILD_HPP
