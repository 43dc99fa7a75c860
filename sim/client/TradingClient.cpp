/*
 * Implements the simulated client. Connect resets every per-connection field, and both send paths
 * frame a message with the next sequence number. Receive feeds socket bytes through the stream
 * parser into a queue of whole messages, which WaitFor and WaitClosed drain. A close or a parse
 * failure sets a flag that stops further reads, but messages already queued are still handed out
 * first.
 */
#include "TradingClient.h"

#include <cstring>

#include "platform/Clock.h"
#include "protocol/FixStream.h"
#include "protocol/WireMessage.h"

namespace kx::sim {

std::string Received::Get(const std::string& tag) const {
  // Uses the first field with the tag. A missing tag gives an empty string, which looks the same
  // as an empty value.
  for (auto& [t, v] : fields)
    if (t == tag) return v;
  return {};
}

bool TradingClient::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  sock_ = platform::ConnectTcp(host, port, timeoutMs, &lastError);
  // Each reconnect starts clean: no half-parsed bytes or queued messages from the old socket, and
  // the sequence restarts at 1.
  packet_.Clear();
  ready_.clear();
  broken_ = false;
  seq_ = 1;
  closed_ = false;
  return sock_.valid();
}

bool TradingClient::Send(const std::string& type,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> body,
                         const std::string& account) {
  // The sequence number is used up even when encoding fails; an empty result means nothing is
  // sent.
  std::string w = fix::EncodeWire(type, account, "0003", body, seq_++);
  return !w.empty() && SendRaw(w);
}

bool TradingClient::SendFields(const std::string& type,
                               const std::vector<std::pair<std::string_view, std::string_view>>& body,
                               const std::string& account) {
  fix::FixPacket p;
  // The sending time here is a fixed value, not the clock, so this path builds the header itself
  // instead of using EncodeWire.
  fix::BeginMessage(p, type, account, "0003", {2026, 1, 5, 9, 30, 0});
  for (const auto& [t, v] : body) fix::AddField(p, t, v);
  if (!fix::FinishMessage(p)) return false;
  // CompleteForSend writes the sequence number into the buffer using the recorded field positions
  // and returns the final length; zero or less means failure.
  int n = fix::CompleteForSend(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, seq_++);
  return n > 0 && SendRaw(std::string(p.data, static_cast<size_t>(n)));
}

bool TradingClient::SendRaw(const std::string& bytes) {
  // The whole message must go out within 3000 ms; any other result counts as failure.
  return platform::SendAll(sock_.fd(), bytes.data(), bytes.size(), 3000) == platform::IoResult::Ok;
}

std::optional<Received> TradingClient::Receive(uint32_t timeoutMs) {
  const uint64_t deadline = platform::TickCount() + timeoutMs;
  for (;;) {
    // Queued messages are returned before the deadline or close checks, so one that arrived
    // earlier is still handed out with a zero timeout or after the relay has closed.
    if (!ready_.empty()) {
      Received m = std::move(ready_.front());
      ready_.pop_front();
      return m;
    }
    uint64_t now = platform::TickCount();
    if (now >= deadline || closed_ || broken_) return std::nullopt;
    char buf[4096];
    size_t got = 0;
    auto r = platform::RecvSome(sock_.fd(), buf, sizeof buf, static_cast<uint32_t>(deadline - now), &got);
    if (r == platform::IoResult::Closed || r == platform::IoResult::Error) {
      closed_ = true;
      // The loop then returns to the queue check, so nothing parsed before the close is lost.
      continue;  // hand out what arrived before the close
    }
    // Any other non-Ok result just loops, and the deadline check above then ends the wait.
    if (r != platform::IoResult::Ok) continue;
    int fed = fix::FeedStream(packet_, buf, got, [&](fix::FixPacket& p) {
      Received m;
      fix::MsgView v = fix::View(p);
      // Fields are numbered from 1 in the view. Each tag and value is copied, because the packet
      // buffer is reused for the next message.
      for (size_t i = 1; i <= v.count; ++i) m.fields.emplace_back(std::string(v.Tag(i)), std::string(v.Value(i)));
      ready_.push_back(std::move(m));
      return true;
    });
    // A negative result marks the stream broken; messages parsed before the bad one stay queued
    // and are still returned.
    if (fed < 0) {
      lastError = "bad message from relay";
      broken_ = true;
    }
  }
}

std::optional<Received> TradingClient::WaitFor(const std::string& type, uint32_t timeoutMs) {
  const uint64_t deadline = platform::TickCount() + timeoutMs;
  for (;;) {
    uint64_t now = platform::TickCount();
    if (now >= deadline) return std::nullopt;
    auto m = Receive(static_cast<uint32_t>(deadline - now));
    if (!m) {
      // Without a close, an empty result means a time-out or a broken stream, and the loop goes on
      // until the overall deadline.
      if (closed_) return std::nullopt;
      continue;
    }
    // Messages of other types are dropped, not queued for later calls.
    if (m->type() == type) return m;
  }
}

bool TradingClient::WaitClosed(uint32_t timeoutMs) {
  const uint64_t deadline = platform::TickCount() + timeoutMs;
  while (!closed_) {
    uint64_t now = platform::TickCount();
    if (now >= deadline) return false;
    // Received messages are thrown away; the call only drives reading until the close flag is set
    // or time runs out.
    Receive(static_cast<uint32_t>(deadline - now));
  }
  return true;
}

}  // namespace kx::sim
