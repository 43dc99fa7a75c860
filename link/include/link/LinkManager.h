// Links to trade servers: one SSL connection per account, optionally through a proxy, with
// framing, body scrambling, sequence numbers, heartbeats and a silence watch.
//
// Two forms share one implementation:
//  - flat: DEPHI_* functions with plain C names taking an opaque link handle (for callers
//    that load the library at run time);
//  - object: SLink, embedded by value, whose first 4,096 bytes hold the last taken message.
//
// Results: 0 or positive is success, negative is failure. No exception leaves the library.
// A link never reconnects by itself: when its state falls to 0 the caller drains what was
// received and logs in again. The caller owns every string and buffer it passes; the library
// owns a link from NewLink to DelLink. Operations on one link may be called from several
// threads, except that nothing may run on a link concurrently with its deletion.
#pragma once
#include <cstddef>

namespace kx::link {
// Link states.
inline constexpr int kStateNotConnected = 0;
inline constexpr int kStateConnecting = 1;
inline constexpr int kStateConnected = 2;  // TCP, tunnel and SSL up, not logged in
inline constexpr int kStateLoggedIn = 3;

// Results of DEPHI_A / S_A besides 0 and the server's own (negative) refusal codes.
inline constexpr int kLoginNoHost = -1;          // DEPHI_Init was never given a host
inline constexpr int kLoginConnectFailed = -2;   // connection, tunnel, SSL or framing failure; null handle
inline constexpr int kLoginRefused = -7001;      // refused without a usable negative code
inline constexpr int kLoginTimedOut = -7002;     // no login answer within 10 s (20 s for 10444=1/2)

// Results of DEPHI_Send / S_Send; each failure means nothing was queued.
inline constexpr int kSendNullHandle = -1;
inline constexpr int kSendNotConnected = -2;  // state 0 and the type does not begin with "A"
inline constexpr int kSendQueueFull = -3;     // 3,000 frames already waiting
inline constexpr int kSendTooLong = -4;       // body over 4,096 bytes or framed message of 4,096 or more
inline constexpr int kSendBadArgument = -5;   // null body or type

inline constexpr size_t kRecvTextSize = 4096;
}  // namespace kx::link

// The only symbols the library exports (everything else is hidden).
#define LINK_API __attribute__((visibility("default")))

extern "C" {

// Creates a link and its three threads. The flag is not used. Null when out of memory.
LINK_API void* DEPHI_NewLink(bool unused);
// Stops the threads, closes the connection, frees the link: 1; -1 for a null handle.
LINK_API int DEPHI_DelLink(void* link);
// Server host (name or dotted address, first 31 bytes kept) and port: 0; -2 for a null handle.
LINK_API int DEPHI_Init(void* link, const char* host, int port);
// Tag 49 and 56 values (first 31 bytes kept), heartbeat interval in seconds (0 = none, no
// silence watch) and scramble flag (1 scrambles every frame's body region): 0; -1 for null.
LINK_API int DEPHI_Set(void* link, const char* sender, const char* target, int heartbeat, int scramble);
// Connects and logs in with the given body (fields each ending with SOH, no header; tags
// 108, 10315 and 10359 are added). Blocks until answered: 0 logged in (state 3); kLogin*
// results; or the server's refusal code from tag 10902 (read as a signed number; codes that
// are not negative, -2 or missing give kLoginRefused). The login answer, accepted or not, is
// placed in the receive queue. At most two connection attempts; a refusal or time-out closes
// the link (state 0).
LINK_API int DEPHI_A(void* link, const char* body);
// Frames (type in tag 35, body fields each ending with SOH) and queues one message: 0 when
// queued; kSend* on failure (nothing queued; the sequence number of a frame refused for a full
// queue or its size is used up).
LINK_API int DEPHI_Send(void* link, const char* body, const char* msgType);
// Takes the oldest received message into the link's receive text: its length, -1 when none.
LINK_API int DEPHI_GetRecvBuffA(void* link);
// As DEPHI_GetRecvBuffA, then copies the whole 4,096-byte receive text (the message,
// NUL-terminated) to buf. -1 for a null handle or buffer or an empty queue.
LINK_API int DEPHI_RecvBuff(void* link, char* buf);
// Link state 0..3; 0 for a null handle.
LINK_API int DEPHI_GetState(void* link);
// Our own addition for callers that wait instead of polling: fd is an eventfd (or any
// descriptor where writing an 8-byte 1 counts as a signal) that the link signals after it
// queues a received message and after every state change, and once at once when set. Many
// links may share one fd. -1 turns it off. The caller owns the fd: turn it off before closing
// it. 0; -1 for a null handle. Waiting: wake, reset the counter, then drain every link with
// DEPHI_RecvBuff until -1 and read DEPHI_GetState; a message queued after the reset signals
// again, so none is missed.
LINK_API int DEPHI_SetNotify(void* link, int fd);
// Initialises the SSL library once per process (also done by the first login).
LINK_API void SSL_Init();
// Passes "[S_Test]" + text to the trace hook.
LINK_API void S_Test(const char* text);

}  // extern "C"

// Object form. The receive text is the first member: a caller reads the last taken message as
// a C string at the object's address. Reserve at most 4,124 bytes for it.
class LINK_API SLink {
 public:
  char recvText[kx::link::kRecvTextSize];

  SLink();
  ~SLink();  // deletes a link that is still held
  SLink(const SLink&) = delete;
  SLink& operator=(const SLink&) = delete;

  // DEPHI_NewLink, keeping the handle: 1 on success, 0 when out of memory. A link already
  // held is deleted first.
  int NewLink(bool unused);
  int DelLink();
  int S_Init(char* host, int port);
  int S_Set(char* sender, char* target, int heartbeat, int scramble);
  int S_SetProxy(int type, char* host, int port, int useAuth, char* user, char* password);
  int S_A(char* body);  // initialises the SSL library on first use
  int S_Send(char* body, char* msgType);
  // Takes the oldest message into recvText: its length, -1 when none.
  int GetRecvBuff();
  int GetState();
  int S_SetNotify(int fd);  // DEPHI_SetNotify on the held link
  void* handle() const { return handle_; }

 private:
  void* handle_;
};
