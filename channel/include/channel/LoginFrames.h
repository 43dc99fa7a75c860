// The login frames the channel sends and the answers it reads. Pure: no I/O, no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::channel {

inline constexpr size_t kNewLoginFrameSize = 262;  // type 230, wDataSize 258
inline constexpr size_t kOldLoginFrameSize = 333;  // type 18, wDataSize 329
inline constexpr size_t kReplyInfoSize = 2300;
inline constexpr size_t kReplyStatusOffset = 1631;
inline constexpr size_t kServerEntrySize = 20;

inline constexpr uint8_t kTypeLoginNew = 230;
inline constexpr uint8_t kTypeLoginOld = 18;
inline constexpr uint8_t kTypeServerList = 160;
inline constexpr uint16_t kReplyKindA = 0x4101;
inline constexpr uint16_t kReplyKindB = 0x4103;

// "%d.%d.%d" as major * 1,000,000 + minor * 10,000 + patch; -1 without three numbers or when
// the result does not fit an int.
int VersionNumber(const std::string& text);

struct NewLoginFields {
  bool ad = false;           // request kind 259 instead of 257
  std::string user;          // at most 15 characters are sent
  std::string password;      // at most 15
  int mark = 1;              // 1 quotation and option, 0 history
  int version = -1;
  int firstNumber = 0;
  int secondNumber = 0;      // written as decimal text only when above 0
  std::string macText;       // "%02x" * 6; empty when no adapter matched
  std::string clientText;    // at most 31
  uint8_t flag = 0;          // byte 166
};
std::vector<uint8_t> BuildNewLogin(const NewLoginFields& f);
// Older form: user name and password of at most 12 characters each.
std::vector<uint8_t> BuildOldLogin(const std::string& user, const std::string& password);

// Answer type 230: kind and status once the frame is long enough to hold them.
struct LoginReply {
  bool valid = false;        // long enough and of kind 0x4101 or 0x4103
  int status = 0;
  const uint8_t* info = nullptr;
  size_t infoLength = 0;     // bytes of the 2,300 that the frame holds
};
LoginReply ParseLoginReply(const uint8_t* frame, size_t length);

// Answer type 160: the address texts of its 20-byte entries. Entries without a terminating NUL,
// empty ones and ones that would break a configuration line (CR, LF, "[", "]", "=") are left
// out; so are entries past the frame's end.
std::vector<std::string> ParseServerList(const uint8_t* frame, size_t length);

}  // namespace kx::channel
