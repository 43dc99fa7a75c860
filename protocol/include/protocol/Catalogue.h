// The message catalogue: every message type that crosses the client, account and engine links,
// the type that answers it, the body tags the system reads or writes, and the names of those
// tags. One table, used by the relay, the link library and the engine alike.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace kx::catalogue {

enum Link : uint8_t {
  kClientLink = 1,   // trading client <-> relay
  kAccountLink = 2,  // relay <-> trade server
  kEngineLink = 4,   // engine <-> trade server
};

enum class Direction : uint8_t { ToServer, FromServer, Both };

struct MessageType {
  std::string_view type;      // tag 35
  std::string_view reply;     // the type that answers it; empty when none
  uint8_t links;              // Link bits
  Direction direction;        // ToServer = request (client -> relay, relay/engine -> server)
  std::string_view meaning;
  std::string_view bodyTags;  // space-separated tags the system reads or writes
};

struct Tag {
  uint32_t tag;
  std::string_view name;
};

std::span<const MessageType> Messages();
std::span<const Tag> Tags();

// The catalogue entry of a type, or nullptr.
const MessageType* Find(std::string_view type);
// The answer type: the catalogue's when listed, else the numeric rule (a request ending in 00
// is answered by the same number plus 50); empty when neither applies.
std::string_view ReplyType(std::string_view type, char* scratch6);
// The name of a tag, or empty.
std::string_view TagName(uint32_t tag);

// Tag numbers the code refers to by name.
namespace tag {
inline constexpr std::string_view kTestReqId = "112";
inline constexpr std::string_view kAccount = "10001";
inline constexpr std::string_view kPassword = "10002";
inline constexpr std::string_view kStatementConfirmed = "10011";
inline constexpr std::string_view kRecordCount = "10029";
inline constexpr std::string_view kExchange = "10030";
inline constexpr std::string_view kContract = "10035";
inline constexpr std::string_view kChannel = "10285";
inline constexpr std::string_view kLoggedIn = "10297";
inline constexpr std::string_view kPermission = "10444";
inline constexpr std::string_view kRelayVersion = "10460";
inline constexpr std::string_view kResult = "10901";
inline constexpr std::string_view kCode = "10902";
inline constexpr std::string_view kReason = "10903";
inline constexpr std::string_view kQueryId = "10908";
inline constexpr std::string_view kTradeType = "11002";
}  // namespace tag

}  // namespace kx::catalogue
