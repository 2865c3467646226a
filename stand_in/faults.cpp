/*
 * Sorts faults by whether they spoil the reply, and writes the spoiled ones straight to the
 * connection; misbehave sends nothing for the rest, nor for closeAtOnce. It never closes the
 * connection itself, so a body cut short shows as such only once the connection is closed.
 * strayReply builds a reply from another document of the chain, without sending it.
 */
#include "stand_in/faults.hpp"

#include <string>

#include "stand_in/http.hpp"

namespace beacon_test {

bool spoilsReply(Fault fault) {
  // Every value named, so that a new one is not put on either side unseen.
  switch (fault) {
    case Fault::none:
    case Fault::closeAfterReply:
    case Fault::dropIdle:
    case Fault::closeSometimes:
    case Fault::extraReply:
    case Fault::strayReplies:
      return false;
    case Fault::closeAtOnce:
    case Fault::resetMidHeaders:
    case Fault::shortBody:
    case Fault::brokenChunks:
    case Fault::notHttp:
    case Fault::silent:
    case Fault::trickle:
    case Fault::endless:
    case Fault::http10:
    case Fault::longHeader:
      return true;
  }
  return true;
}

void misbehave(Connection& c, Fault fault, const Reply& reply, int trickleMs) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  switch (fault) {
    case Fault::none:
    case Fault::closeAfterReply:
    case Fault::dropIdle:
    case Fault::closeSometimes:
    case Fault::extraReply:
    case Fault::strayReplies:
    case Fault::closeAtOnce:
      return;
    case Fault::resetMidHeaders:
      c.send("HTTP/1.1 200 OK\r\nContent-Le");
      // Only sets the socket option; the reset goes out when the connection is closed.
      c.resetOnClose();
      return;
    case Fault::shortBody:
      c.send(status + "Content-Length: " + std::to_string(reply.body.size() + 100) +
             "\r\n\r\n" + reply.body);
      return;
    case Fault::brokenChunks:
      // The first chunk is sound, five bytes as its size says; the second has ZZ where a
      // hexadecimal size belongs.
      c.send(status + "Transfer-Encoding: chunked\r\n\r\n5\r\n<r/>x\r\nZZ\r\nnot a chunk\r\n");
      return;
    case Fault::notHttp:
      c.send("SSH-2.0-stand-in\r\nthis is not HTTP\r\n");
      return;
    case Fault::silent:
      while (c.stillThereAfter(1000)) {
      }
      return;
    case Fault::trickle:
      c.send(status + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n");
      for (const char byte : reply.body) {
        if (!c.stillThereAfter(trickleMs) || !c.send(std::string_view(&byte, 1))) return;
      }
      return;
    case Fault::endless: {
      c.send(status + "Transfer-Encoding: chunked\r\n\r\n");
      // Chunk sizes are hexadecimal: 4000 announces the 0x4000, or 16384, bytes that follow.
      const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
      while (c.send(chunk)) {
      }
      return;
    }
    case Fault::http10:
      // With no length given, the body ends where the connection does.
      c.send("HTTP/1.0 200 OK\r\n\r\n" + reply.body);
      return;
    case Fault::longHeader:
      c.send(status + "X-Padding: " + std::string(200 * 1024, 'x') + "\r\nContent-Length: " +
             std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
      return;
  }
}

std::string strayReply(const std::vector<std::string>& chain, const Reply& asked) {
  if (chain.empty()) return response(404, kNotFound, false);
  // A chain of one has no other document, so its only one is returned even when it was asked for.
  const std::string& other = asked.body == chain.back() ? chain.front() : chain.back();
  return response(200, other, false);
}

}  // namespace beacon_test
