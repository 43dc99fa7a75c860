/*
 * Implements the client hub for tests, keeping each client as a slot in slots_[1..kSlots]. A
 * ClientRef is live only while its slot holds the same connection number and is not disconnecting.
 * m_ guards the slots and the recorded log, events and end counts. m_ is released before any
 * dispatcher call, because the dispatcher calls back into Send, End and the other methods, which
 * take m_ again. Deliver builds a message, numbers it and parses it back with the real codec, then
 * applies AdmitClientMessage and dispatches it. End(Now), Disconnect and delayed-close expiry in
 * Advance all go through Ended, which counts the calls and tells the dispatcher.
 */
#include "relay/testing/ClientHarness.h"

#include "protocol/FixStream.h"
#include "relay/FixMessage.h"
#include "relay/RelayTexts.h"

namespace kx::relay::testing {

// Linear scan; the first matching tag wins.
std::string SentMessage::Get(std::string_view tag) const {
  for (const auto& [t, v] : fields)
    if (t == tag) return v;
  return {};
}

// Each call goes through the harness with the bound ref, so once the connection ends, reads return
// kDisconnecting or empty values and writes do nothing.
class ClientHarness::Link final : public IClientLink {
 public:
  Link(ClientHarness& h, ClientRef r) : h_(h), ref_(r) {}
  ClientRef ref() const override { return ref_; }
  SessionState state() const override { return h_.State(ref_); }
  std::string name() const override { return h_.Name(ref_); }
  uint8_t permission() const override { return h_.Permission(ref_); }
  void SetIdentity(std::string_view name, uint8_t permission) override {
    std::lock_guard<std::mutex> g(h_.m_);
    if (Slot* s = h_.Live(ref_)) {
      // Names are cut to 12 characters.
      s->name = std::string(name.substr(0, 12));
      s->permission = permission;
    }
  }
  bool SetLoggedIn() override { return h_.SetLoggedIn(ref_); }
  bool Send(const fix::FixPacket& built) override { return h_.Send(ref_, built); }
  bool SendSequence(const fix::FixPacket* const* built, size_t count) override {
    return h_.SendSequence(ref_, built, count);
  }
  void End(EndMode mode) override { h_.End(ref_, mode); }

 private:
  ClientHarness& h_;
  ClientRef ref_;
};

ClientHarness::ClientHarness(uint64_t ticks, platform::LocalTime local) : clock_(ticks, local) {}

ClientHarness::Slot* ClientHarness::Live(ClientRef ref) {
  // Slot 0 is never used; connection 0 marks a free slot or an invalid ref.
  if (ref.slot < 1 || ref.slot > kSlots || ref.connection == 0) return nullptr;
  Slot& s = slots_[ref.slot];
  return s.connection == ref.connection && s.state != kDisconnecting ? &s : nullptr;
}

const ClientHarness::Slot* ClientHarness::Live(ClientRef ref) const {
  // Shares the non-const lookup, which only reads.
  return const_cast<ClientHarness*>(this)->Live(ref);
}

ClientRef ClientHarness::Connect() {
  std::lock_guard<std::mutex> g(m_);
  for (int i = 1; i <= kSlots; ++i) {
    Slot& s = slots_[i];
    // A slot is taken when it is free or its connection has ended. Connection numbers keep rising:
    // if slot 1 with connection 1 ends and a new client gets slot 1 as connection 2, the old ref
    // {1,1} is no longer live.
    if (s.connection != 0 && s.state != kDisconnecting) continue;
    s = Slot{};
    s.connection = ++nextConnection_;
    return ClientRef{i, s.connection};
  }
  return ClientRef{};
}

bool ClientHarness::Deliver(ClientRef ref, std::string_view type, const Fields& fields) {
  std::string name;
  {
    std::lock_guard<std::mutex> g(m_);
    Slot* s = Live(ref);
    if (!s) return false;
    // Until the dispatcher sets an identity, messages go out under the name "client".
    name = s->name.empty() ? "client" : s->name;
  }
  // Through the real codec both ways, so the dispatcher gets a packet exactly as a worker does.
  fix::FixPacket out;
  fix::BeginMessage(out, type, name, "0003", Now());
  for (const auto& [t, v] : fields) fix::AddField(out, t, v);
  if (!fix::FinishMessage(out)) return false;
  // seq_ numbers messages across all clients, starting at 1.
  const int len = fix::CompleteForSend(out.data, out.used(), out.pos9End, out.pos34Eq, out.pos34End, ++seq_);
  if (len < 0) return false;
  fix::FixPacket in;
  in.Clear();
  bool admitted = true;
  fix::FixPacket scratch;
  const int r = fix::FeedStream(in, out.data, static_cast<size_t>(len), [&](fix::FixPacket& msg) {
    const std::string_view t = fix::View(msg).Value(3);
    Admission a;
    {
      // m_ is held only for the admission check; End and Dispatch below take m_ themselves.
      std::lock_guard<std::mutex> g(m_);
      Slot* s = Live(ref);
      if (!s) {
        admitted = false;
        return false;
      }
      a = AdmitClientMessage(s->state, t);
      // The state becomes kLoginUnderWay before dispatch, so the dispatcher's SetLoggedIn can
      // succeed.
      if (a == Admission::StartLogin) s->state = kLoginUnderWay;
      if (a == Admission::NotLoggedIn) log_.push_back(text::kNotLoggedIn);
      if (a == Admission::AlreadyLoggedIn) log_.push_back(text::kAlreadyLoggedIn);
    }
    if (a == Admission::NotLoggedIn || a == Admission::AlreadyLoggedIn) {
      admitted = false;
      End(ref, EndMode::Now);
      // Returning false stops FeedStream, so later messages in the same buffer are not processed.
      return false;
    }
    if (dispatcher_) {
      Link link(*this, ref);
      dispatcher_->Dispatch(link, msg, t, scratch);
    }
    return true;
  });
  return r == 0 && admitted;
}

void ClientHarness::Disconnect(ClientRef ref) {
  {
    std::lock_guard<std::mutex> g(m_);
    Slot* s = Live(ref);
    if (!s) return;
    s->state = kDisconnecting;
  }
  Ended(ref);
}

void ClientHarness::Ended(ClientRef ref) {
  std::string name;
  {
    std::lock_guard<std::mutex> g(m_);
    // The slot still holds the ended connection's name here, since only Connect resets a slot.
    name = slots_[ref.slot].name;
    bool found = false;
    for (auto& [r, n] : endedCalls_)
      if (r == ref) {
        // Repeated calls are counted rather than ignored, so tests can check that each end is
        // reported once.
        ++n;
        found = true;
      }
    if (!found) endedCalls_.emplace_back(ref, 1);
  }
  if (dispatcher_) dispatcher_->OnClientEnded(ref, name);
}

void ClientHarness::Advance(uint64_t ms) {
  clock_.Advance(ms);
  std::vector<ClientRef> due;
  {
    std::lock_guard<std::mutex> g(m_);
    for (int i = 1; i <= kSlots; ++i) {
      Slot& s = slots_[i];
      // A slot put into delayed close at tick 1,000,000 ends once the clock reaches 1,003,000.
      if (s.connection != 0 && s.state == kDelayedClose && clock_.Ticks() >= s.delayedSince + kDelayedCloseMs) {
        s.state = kDisconnecting;
        due.push_back(ClientRef{i, s.connection});
      }
    }
  }
  for (ClientRef r : due) Ended(r);
}

std::vector<SentMessage> ClientHarness::TakeSent(ClientRef ref) {
  std::lock_guard<std::mutex> g(m_);
  // Matches the connection without Live, so messages queued before a client ended can still be
  // taken until its slot is reused.
  if (ref.slot < 1 || ref.slot > kSlots || slots_[ref.slot].connection != ref.connection) return {};
  return std::exchange(slots_[ref.slot].sent, {});
}

SessionState ClientHarness::State(ClientRef ref) const {
  std::lock_guard<std::mutex> g(m_);
  const Slot* s = Live(ref);
  return s ? s->state : kDisconnecting;
}

std::string ClientHarness::Name(ClientRef ref) const {
  std::lock_guard<std::mutex> g(m_);
  const Slot* s = Live(ref);
  return s ? s->name : std::string();
}

uint8_t ClientHarness::Permission(ClientRef ref) const {
  std::lock_guard<std::mutex> g(m_);
  const Slot* s = Live(ref);
  return s ? s->permission : 0;
}

int ClientHarness::EndedCalls(ClientRef ref) const {
  std::lock_guard<std::mutex> g(m_);
  for (const auto& [r, n] : endedCalls_)
    if (r == ref) return n;
  return 0;
}

std::vector<std::string> ClientHarness::LogLines() const {
  std::lock_guard<std::mutex> g(m_);
  return log_;
}

std::vector<std::string> ClientHarness::Events() const {
  std::lock_guard<std::mutex> g(m_);
  return events_;
}

bool ClientHarness::LogHas(std::string_view text) const {
  std::lock_guard<std::mutex> g(m_);
  for (const auto& l : log_)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

bool ClientHarness::Send(ClientRef ref, const fix::FixPacket& built) {
  const fix::FixPacket* one = &built;
  return SendSequence(ref, &one, 1);
}

bool ClientHarness::SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t count) {
  std::lock_guard<std::mutex> g(m_);
  Slot* s = Live(ref);
  if (!s) return false;
  // Every packet is checked before any is recorded, so one unfinished packet rejects the whole
  // sequence.
  for (size_t i = 0; i < count; ++i)
    if (!IsFinished(*built[i])) return false;
  for (size_t i = 0; i < count; ++i) {
    SentMessage m;
    const fix::MsgView v = fix::View(*built[i]);
    for (size_t f = 1; f <= v.count; ++f) m.fields.emplace_back(std::string(v.Tag(f)), std::string(v.Value(f)));
    s->sent.push_back(std::move(m));
  }
  return true;
}

void ClientHarness::End(ClientRef ref, EndMode mode) {
  {
    std::lock_guard<std::mutex> g(m_);
    Slot* s = Live(ref);
    if (!s) return;
    if (mode == EndMode::AfterAnswers) {
      // A second AfterAnswers keeps the first delayedSince, so the 3 s close is not pushed back.
      if (s->state != kDelayedClose) {
        s->state = kDelayedClose;
        s->delayedSince = clock_.Ticks();
      }
      return;
    }
    s->state = kDisconnecting;
  }
  Ended(ref);
}

bool ClientHarness::SetLoggedIn(ClientRef ref) {
  std::lock_guard<std::mutex> g(m_);
  Slot* s = Live(ref);
  // Login can complete only from kLoginUnderWay, which Deliver sets when admitting a login
  // message.
  if (!s || s->state != kLoginUnderWay) return false;
  s->state = kLoggedIn;
  return true;
}

void ClientHarness::Log(std::string_view text) {
  std::lock_guard<std::mutex> g(m_);
  log_.emplace_back(text);
}

void ClientHarness::Event(std::string_view text) {
  std::lock_guard<std::mutex> g(m_);
  // Event text is capped at 100 characters.
  events_.emplace_back(text.substr(0, 100));
}

}  // namespace kx::relay::testing
