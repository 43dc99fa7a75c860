// A simulated quote server for tests and demos: plain TCP on loopback, binary frames.
//
// One port serves quotation and history connections, told apart by the mark of their login
// (1 quotation and option, 0 history; the older login form counts as quotation); option and
// test servers are further instances on their own ports.
//
// Script (thread-safe, effective for the next frame):
//   SetAnswer(mark, answer)     how a login with that mark is answered (list, type, 230 status,
//                               frames sent right behind the answer, or silence)
//   Send(mark, bytes)           to every connection that logged in with mark (kAnyMark: all)
//   SetOneByteSlices(true)      every write goes out one byte at a time
//   SetSilent(true)             answer nothing (logins, tests, pings)
//   DropAll()                   close every connection
// Answers of its own: test request (type 1) -> ":" 1 with 36 zero bytes; extended test
// (0x0210) -> 0x4210 with the 4 bytes it got and 4 more; latest-info (0x0C) -> 0x0C frame;
// ping (0x56) -> nothing but a count.
// Observation: Frames(), WaitFor(type, count, ms), Connections().
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "platform/Thread.h"

namespace kx::sim {

using QBytes = std::vector<uint8_t>;

// Frame makers (the headers the channel cuts).
QBytes QFrame(uint8_t type, const QBytes& data);
QBytes QFrameEx(uint16_t type, uint16_t flags, const QBytes& data);
QBytes QLongFrame(uint8_t kind /* 0xA3 or 0xC7 */, uint16_t type, const QBytes& data);
// A carrier holding `block` as stored, or (flags 0xC0) an already compressed block of the
// stated total size.
QBytes QStoredCarrier(const QBytes& block);
QBytes QCompressedCarrier(uint16_t total, const QBytes& compressed);
QBytes QConcat(const std::vector<QBytes>& parts);

struct LoginAnswer {
  std::vector<std::string> servers;  // when set, a type-160 list goes out first
  uint8_t type = 20;                  // 7, 20, 8, 19, 73, 88, 230, or 0 for no answer at all
  uint16_t kind = 0x4101;             // for 230
  int status = 0;                     // for 230
  uint8_t infoByte = 0;               // every byte of the 2,300-byte information, but the status
  std::vector<QBytes> behind;         // written in the same write as the answer
};

struct ClientFrame {
  int mark;   // the connection's mark when it arrived (-1 before any login)
  QBytes bytes;
};

class QuoteServer {
 public:
  static constexpr int kAnyMark = -2;

  QuoteServer();
  ~QuoteServer();
  QuoteServer(const QuoteServer&) = delete;
  QuoteServer& operator=(const QuoteServer&) = delete;

  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t port() const { return port_; }

  void SetAnswer(int mark, const LoginAnswer& a);
  void Send(int mark, const QBytes& bytes);
  void SetOneByteSlices(bool on) { slices_ = on; }
  void SetSilent(bool on) { silent_ = on; }
  void DropAll();

  std::vector<ClientFrame> Frames();
  bool WaitFor(uint8_t type, size_t count, int ms);
  size_t Count(uint8_t type);
  int Connections();
  // Waits until `count` connections have logged in with mark.
  bool WaitLoggedIn(int mark, int count, int ms);

 private:
  struct Conn {
    platform::Socket sock;
    std::mutex writeLock;
    std::atomic<int> mark{-1};
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> alive{true};
    platform::Thread reader;
  };
  void AcceptLoop(platform::Thread* self);
  void ReadLoop(Conn* c, platform::Thread* self);
  void OnFrame(Conn* c, const QBytes& f);
  void Write(Conn* c, const QBytes& bytes);

  platform::Socket listen_;
  uint16_t port_ = 0;
  platform::Thread acceptor_;
  std::atomic<bool> slices_{false}, silent_{false};

  // Guards conns_, answers_, frames_; no other lock is taken while holding it (writes take a
  // connection's writeLock after this one is released).
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::map<int, LoginAnswer> answers_;
  std::vector<ClientFrame> frames_;
};

}  // namespace kx::sim
