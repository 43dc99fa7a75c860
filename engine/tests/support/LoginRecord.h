// The login record the engine tests log in with: a sample user on a server at 127.0.0.1.
#pragma once
#include <cstdint>
#include <cstring>

#include "kxtrade/KXTradeRecords.h"

namespace kx::engine::testing {

inline KXTD_Login MakeLogin(const char* user = "12345678", const char* password = "pw", uint16_t port = 1) {
  KXTD_Login rec{};
  std::strcpy(rec.m_szUserId, user);
  std::strcpy(rec.m_szPassword, password);
  std::strcpy(rec.m_szFuturesType, "1");
  std::strcpy(rec.m_server.m_szName, "sim");
  std::strcpy(rec.m_server.m_szAddress, "127.0.0.1");
  rec.m_server.m_nPort = port;
  return rec;
}

}  // namespace kx::engine::testing
