// The status polls of accounts whose trade servers do not push order and fill changes.
#include "relay/accounts/AccountRelay.h"

namespace kx::relay {

// Not built yet: order tracking has nothing to poll, so no poll is ever due.
uint32_t AccountRelay::PollAccount(AccountSession&, uint64_t) { return 0xFFFFFFFFu; }

}  // namespace kx::relay
