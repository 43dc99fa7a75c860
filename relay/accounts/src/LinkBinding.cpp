/*
 * Loads the link library from the given folder and copies its exported entry points into api_; the
 * destructor frees the library if it was loaded. Load fails with a message in err when the library
 * cannot be opened or any required entry is missing, and it runs the library's SSL initialisation
 * only after every required entry has been resolved.
 */
#include "relay/accounts/LinkBinding.h"

#include "platform/Library.h"

namespace kx::relay {

TLinkBinding::~TLinkBinding() {
  if (lib_) platform::FreeLibraryHandle(lib_);
}

bool TLinkBinding::Load(const std::string& folder, std::string* err) {
  std::string why;
  lib_ = platform::LoadLibraryByName(kLibraryName, folder, &why);
  if (!lib_) {
    if (err) *err = std::string(kLibraryName) + ": " + why;
    return false;
  }
  bool ok = true;
  // Missing optional entries stay null. Only the first missing required entry is written to err,
  // but every entry is still looked up.
  auto resolve = [&](auto& slot, const char* name, bool needed) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(platform::GetProc(lib_, name));
    if (!slot && needed && ok) {
      ok = false;
      if (err) *err = std::string(kLibraryName) + ": no entry " + name;
    }
  };
  resolve(api_.sslInit, "SSL_Init", true);
  resolve(api_.newLink, "DEPHI_NewLink", true);
  resolve(api_.delLink, "DEPHI_DelLink", true);
  resolve(api_.login, "DEPHI_A", true);
  resolve(api_.set, "DEPHI_Set", true);
  resolve(api_.init, "DEPHI_Init", true);
  resolve(api_.send, "DEPHI_Send", true);
  resolve(api_.getRecvBuffA, "DEPHI_GetRecvBuffA", true);
  resolve(api_.recvBuff, "DEPHI_RecvBuff", true);
  resolve(api_.getState, "DEPHI_GetState", true);
  resolve(api_.test, "S_Test", true);
  resolve(api_.setNotify, "DEPHI_SetNotify", false);
  if (!ok) return false;
  // The SSL initialisation is called only once every required entry has been found.
  api_.sslInit();
  return true;
}

}  // namespace kx::relay
