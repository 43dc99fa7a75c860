/*
 * Builds one complete outgoing message as a string: header and body fields go into a packet, which
 * is finished and then completed with the sequence number. A failure at either step yields an
 * empty string.
 */
#include "protocol/WireMessage.h"

namespace kx::fix {

std::string EncodeWire(std::string_view msgType, std::string_view sender, std::string_view target,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> body, uint32_t seq,
                       const SendingTime& t) {
  FixPacket p;
  BeginMessage(p, msgType, sender, target, t);
  for (auto& [tag, value] : body) AddField(p, tag, value);
  if (!FinishMessage(p)) return {};
  int n = CompleteForSend(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, seq);
  return n < 0 ? std::string() : std::string(p.data, static_cast<size_t>(n));
}

}  // namespace kx::fix
