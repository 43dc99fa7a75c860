// A TCP connect that its caller can give up on from another thread, as a non-blocking connect
// followed by select() on the socket in short slices, checking a flag between them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Socket.h"

namespace platform {

// Connects to addr (IPv4, network order) and port within timeoutMs. Returns an invalid Socket
// on failure, on time-out, or within kCancelSliceMs once cancel becomes true; *err gets a short
// reason when given.
inline constexpr uint32_t kCancelSliceMs = 50;
Socket ConnectIPv4(uint32_t addr, uint16_t port, uint32_t timeoutMs, const std::atomic<bool>& cancel,
                   std::string* err = nullptr);

}  // namespace platform
