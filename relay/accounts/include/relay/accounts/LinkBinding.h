// The relay's binding to the link library: loaded at start by its Windows file name and used
// only through the flat operations resolved by their exported names.
#pragma once
#include <string>

namespace kx::relay {

// The flat operations the relay calls (a test may fill this table with its own functions).
struct LinkApi {
  void (*sslInit)() = nullptr;
  void* (*newLink)(bool) = nullptr;
  int (*delLink)(void*) = nullptr;
  int (*login)(void*, const char*) = nullptr;  // DEPHI_A: blocks until answered
  int (*set)(void*, const char*, const char*, int, int) = nullptr;
  int (*init)(void*, const char*, int) = nullptr;
  int (*send)(void*, const char*, const char*) = nullptr;
  int (*getRecvBuffA)(void*) = nullptr;  // resolved, not called
  int (*recvBuff)(void*, char*) = nullptr;
  int (*getState)(void*) = nullptr;
  void (*test)(const char*) = nullptr;   // resolved, not called
  // Optional: an eventfd the link signals when a message arrives or its state changes.
  int (*setNotify)(void*, int) = nullptr;
};

class TLinkBinding {
 public:
  static constexpr const char* kLibraryName = "CTA_LinkManager.dll";
  TLinkBinding() = default;
  ~TLinkBinding();
  TLinkBinding(const TLinkBinding&) = delete;
  TLinkBinding& operator=(const TLinkBinding&) = delete;

  // Loads the library from folder (the program's folder when empty), resolves every entry the
  // relay needs and initialises SSL once. False with *err naming the library or the missing
  // entry; the relay then refuses to start.
  bool Load(const std::string& folder, std::string* err);
  const LinkApi& api() const { return api_; }

 private:
  void* lib_ = nullptr;
  LinkApi api_;
};

}  // namespace kx::relay
