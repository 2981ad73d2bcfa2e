/*
 * Plays the peer's side of a connection from memory: receives take `pieces` from the front, and
 * sends gather in `sent`. Wait and ReceiveSome both read `pieces` and `stall_at_end`, so a wait
 * runs out just where a receive would find nothing more. The socket argument is ignored, so one
 * object holds one script.
 */
#include "platform/testing/scripted_sockets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

std::uint32_t ScriptedSockets::Resolve(const std::string&) {
  return 0x0100007F;  // 127.0.0.1
}

SocketSystem::Socket ScriptedSockets::StartConnect(std::uint32_t, int) {
  ++connects;
  return 3;
}

bool ScriptedSockets::Wait(Socket, bool for_write, int limit_ms) {
  if (for_write || !(pieces.empty() && stall_at_end)) return true;
  std::this_thread::sleep_for(std::chrono::milliseconds(limit_ms));
  return false;
}

std::size_t ScriptedSockets::SendSome(Socket, std::string_view bytes) {
  // A short send every other call, and a full buffer in between.
  if (send_most != 0) {
    // With send_most 3, sending "abcdef" returns 0, 3, 0, 3 over four calls.
    send_waited_ = !send_waited_;
    if (send_waited_) return 0;
    bytes = bytes.substr(0, send_most);
  }
  sent.append(bytes);
  return bytes.size();
}

std::optional<std::size_t> ScriptedSockets::ReceiveSome(Socket, char* buffer,
                                                        std::size_t size) {
  if (pieces.empty()) {
    if (stall_at_end) return std::nullopt;
    return 0;
  }
  std::string& piece = pieces.front();
  if (piece.empty()) {
    pieces.pop_front();
    return std::nullopt;
  }
  const std::size_t count = std::min(size, piece.size());
  std::memcpy(buffer, piece.data(), count);
  piece.erase(0, count);
  // A used-up piece left here would read as a wait.
  if (piece.empty()) pieces.pop_front();
  return count;
}
