// Data: the message catalogue. Keep it in step with the documentation of the links.
#include "protocol/Catalogue.h"

#include <algorithm>

namespace kx::catalogue {

namespace {

// Short names keep the table rows narrow; each row ORs together the links the message type is used
// on.
constexpr uint8_t C = kClientLink, A = kAccountLink, E = kEngineLink;
using D = Direction;

// Each row gives the type, its reply type (empty when the table fixes none), the links mask, the
// direction, a description and the tags it carries, separated by spaces. Find returns the first
// row whose type matches, so a type listed twice would hide its later row. Rows whose reply does
// not follow the xx00 to xx50 rule must be listed with it, as 11800 to 13750 and 12000 to 12001
// are.
constexpr MessageType kMessages[] = {
    // Connection level.
    {"0", "", C | A | E, D::Both, "heartbeat", "112"},
    {"1", "0", C | A | E, D::Both, "test request", "112"},
    {"5", "", C, D::ToServer, "logout", ""},
    {"A", "A", C | A | E, D::Both, "login (client link); login answer (account and engine links)",
     "10001 10002 10444 10901 10902 10903 10460 11002 10011 10320 10551 10317 10473"},
    {"10100", "A", A | E, D::ToServer, "login request framed by the link library",
     "10001 10002 10407 10461 10550 10003 10004 108 11001 11002 141 789 10291 11366 16105"},
    // Client requests and how the relay carries them.
    {"12700", "12750", C | A | E, D::ToServer, "trading-code query", "10908"},
    {"11200", "11250", C | A | E, D::ToServer, "funds query", "10908"},
    {"11300", "11350", C | A | E, D::ToServer, "positions query", "10908 10470"},
    {"11400", "11450", C | A | E, D::ToServer, "orders query; with 10330 an order or cancel status poll",
     "10908 10049 10050 10470 10001 10002 10330 10331 10332"},
    {"11500", "11550", C | A | E, D::ToServer, "fills query; with 10330 a fill status poll",
     "10908 10049 10050 10470 10001 10002 10330 10331"},
    {"13200", "13250", C | A | E, D::ToServer, "statement (bill) query", "10908 10012"},
    {"13300", "13350", C | A | E, D::ToServer, "statement confirmation", "10285 10035 10030 10908"},
    {"13400", "13450", C | A | E, D::ToServer, "contract query", "10035 10030"},
    {"13500", "13550", C | A | E, D::ToServer, "contract query", "10035 10030 10140"},
    {"12500", "12550", C | A | E, D::ToServer, "maximum order volume", "10908 10030 10035 10036 10038 10058 10141"},
    {"11700", "11750", C | A | E, D::ToServer, "order entry", "10285 10030 10035 10040 10036 10038 10039 10057 10058 10067"},
    {"11800", "13750", C | A | E, D::ToServer, "order cancel", "10285 10030 10051 10062 10063 10067"},
    {"12000", "12001", C | A | E, D::ToServer, "order request of a third kind", "10285 10030"},
    {"18001", "18002", C, D::ToServer, "account list (answered by the relay)", "10001 10460 10285 10118 10297"},
    {"18019", "18020", C, D::ToServer, "option list (answered by the relay)", "10029 10001 10285 10419 10420 10421 10422"},
    {"18021", "18022", C, D::ToServer, "set one option (answered by the relay)", "10334 10419 10420 10421 10422"},
    // Requests the relay sends to accounts on its own.
    {"18011", "18012", A, D::ToServer, "follow-up login step of trade type 3", "10001 10002"},
    {"18155", "18156", A, D::ToServer, "follow-up login step of trade type 3", "10001 10002 10473"},
    {"17300", "17350", A, D::ToServer, "orders of a past date", "10908 10049 10470"},
    {"17400", "17450", A, D::ToServer, "fills of a past date", "10908 10049 10470"},
    {"17600", "17650", A, D::ToServer, "contract parameters for the maximum volume", "10908 10001 10002 10035 10036"},
    {"17700", "17750", A, D::ToServer, "contract parameters for the maximum volume", "10908 10001 10002 10035"},
    // Answers and pushes from the accounts.
    {"12750", "", C | A | E, D::FromServer, "trading codes", "10040 10030"},
    {"11250", "", C | A | E, D::FromServer, "funds", "10908 10029 10473"},
    {"11350", "", C | A | E, D::FromServer, "positions", "10908 10029"},
    {"11450", "", C | A | E, D::FromServer, "orders", "10908 10029"},
    {"17350", "", A, D::FromServer, "orders of a past date", "10908 10029"},
    {"11550", "", C | A | E, D::FromServer, "fills", "10908 10029"},
    {"17450", "", A, D::FromServer, "fills of a past date", "10908 10029"},
    {"13250", "", C | A | E, D::FromServer, "statement", "10908 10029"},
    {"13350", "", C | A | E, D::FromServer, "statement confirmation answer", "10901"},
    {"13450", "", C | A | E, D::FromServer, "contract query answer", ""},
    {"13550", "", C | A | E, D::FromServer, "contract query answer", "10035 10140"},
    {"12550", "", C | A | E, D::FromServer, "maximum order volume", "10141"},
    {"11750", "", C | A | E, D::FromServer, "order entry answer", "10051 10067"},
    {"13750", "", C | A | E, D::FromServer, "order cancel answer", "10051"},
    {"12001", "", C | A | E, D::FromServer, "third-kind order answer", ""},
    {"12050", "", C | A | E, D::FromServer, "third-kind push", ""},
    {"16850", "", C | A | E, D::FromServer, "order status push", "10051 10062 10063 10067"},
    {"11850", "", C | A | E, D::FromServer, "cancel push", "10051"},
    {"11950", "", C | A | E, D::FromServer, "fill push", "10051 10057 10058 10059"},
    {"17650", "", A, D::FromServer, "contract parameters", ""},
    {"17750", "", A, D::FromServer, "contract parameters", ""},
    {"18012", "", A, D::FromServer, "follow-up login answer (completes the login)", ""},
    {"18156", "", A, D::FromServer, "follow-up login answer", "10473"},
    {"18002", "", C, D::FromServer, "one account's state", "10001 10460 10285 10118 10297"},
    {"18020", "", C, D::FromServer, "option list", "10029 10001 10285 10419 10420 10421 10422"},
    {"18022", "", C, D::FromServer, "option stored", "10001"},
};

// Tag numbers with readable names for TagName; a number absent here simply gets no name.
constexpr Tag kTags[] = {
    {112, "test request id"},
    {10001, "account"},
    {10002, "password"},
    {10011, "statement confirmed"},
    {10012, "statement account key"},
    {10029, "number of records that follow"},
    {10030, "exchange number"},
    {10035, "contract code"},
    {10036, "order attribute"},
    {10038, "direction"},
    {10039, "open/close flag"},
    {10040, "trading code at the exchange"},
    {10049, "start date"},
    {10050, "end date"},
    {10051, "order number"},
    {10057, "order volume"},
    {10058, "price"},
    {10059, "filled volume"},
    {10062, "exchange order number"},
    {10063, "second exchange reference"},
    {10067, "client's local order reference"},
    {10118, "account remark"},
    {10140, "contract size"},
    {10141, "maximum order volume"},
    {10285, "account (trading channel)"},
    {10297, "account logged in"},
    {10317, "statement still to be confirmed"},
    {10320, "statement key reported at login"},
    {10330, "status poll kind"},
    {10331, "status poll order reference"},
    {10332, "status poll flag"},
    {10334, "option key"},
    {10419, "option value 1"},
    {10420, "option value 2"},
    {10421, "option value 3"},
    {10422, "option value 4"},
    {10444, "CTA permission level"},
    {10460, "relay version"},
    {10470, "sent by the relay"},
    {10473, "number reported at login"},
    {10551, "futures company code"},
    {10901, "result Y/N"},
    {10902, "result code"},
    {10903, "result text"},
    {10908, "query id"},
    {11002, "trade type"},
    {16105, "broker authorisation text"},
};

}  // namespace

// Both spans view static constant arrays, so they stay valid for the whole run.
std::span<const MessageType> Messages() { return kMessages; }
std::span<const Tag> Tags() { return kTags; }

// Linear scan comparing the whole type string exactly, so "110" does not match "11000"; nullptr
// when no row has that type.
const MessageType* Find(std::string_view type) {
  for (const MessageType& m : kMessages)
    if (m.type == type) return &m;
  return nullptr;
}

// Table first, then a numeric rule. scratch6 must hold at least six chars: index 5 is always
// written with a NUL when the rule applies, and the returned view then points into it, so it lives
// only as long as the caller's buffer.
std::string_view ReplyType(std::string_view type, char* scratch6) {
  // A listed reply wins over the rule: "12000" gives "12001" here, although the rule would give
  // "12050". A row with an empty reply falls through to the rule.
  if (const MessageType* m = Find(type); m && !m->reply.empty()) return m->reply;
  // The rule applies only to five ASCII digits ending in "00". For example, "14100", which is not
  // in the table, passes; "12750" fails because its fourth char is '5'; "A" fails on length.
  if (type.size() == 5 && type[3] == '0' && type[4] == '0' &&
      std::all_of(type.begin(), type.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // All five chars are copied into the caller's buffer, since the view must not point into type,
    // which may not outlive the call.
    for (size_t i = 0; i < 5; ++i) scratch6[i] = type[i];
    // Only the fourth digit changes: "14100" becomes "14150".
    scratch6[3] = '5';
    // The view does not need the NUL, but it lets the scratch buffer be used as a C string too.
    scratch6[5] = '\0';
    return std::string_view(scratch6, 5);
  }
  // An empty view means no reply is known: either the type has an empty reply and fails the rule,
  // or it is not listed and fails the rule.
  return {};
}

// Linear scan over kTags; the first row with that number gives the name.
std::string_view TagName(uint32_t t) {
  for (const Tag& x : kTags)
    if (x.tag == t) return x.name;
  // An empty view means the tag has no name in the catalogue, so callers should fall back to
  // printing the number.
  return {};
}

}  // namespace kx::catalogue
