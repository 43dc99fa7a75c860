// The exported operations. Each checks for its engine, runs inside a guard so no exception
// leaves the library, and returns its neutral value otherwise.
#include "ApiGuard.h"
#include "kxtrade/TradeUserApi.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "SafeText.h"
#include "TradeUserImpl.h"
#include "UserFolders.h"

using kx::engine::Guarded;
using kx::engine::GuardedVoid;

namespace {

// Objects made by CreateApi: only these are ever deleted by Release (copies and objects the
// host made itself are not). Engines alive, each with its serial: a copy released after its
// original finds its engine gone instead of freeing it twice, even when a new engine took the
// same address (the serial differs). g_createdLock guards both and the serial counter.
std::mutex g_createdLock;
// Counts the engines made by Init. The first one gets 1, so no live serial is 0, and an object
// whose done-event handle is still null never matches a live engine.
uint64_t g_lastSerial = 0;
// Both containers are allocated on first use and never destroyed, so Release stays usable from
// code that runs during static destruction.
std::unordered_set<const CTradeUserApi*>& Created() {
  static auto* set = new std::unordered_set<const CTradeUserApi*>();
  return *set;
}
std::unordered_map<const CTradeUserImpl*, uint64_t>& LiveEngines() {
  static auto* map = new std::unordered_map<const CTradeUserImpl*, uint64_t>();
  return *map;
}

// The serial of an API object's engine rides in the done-event handle, which this platform
// does not use, so the object keeps its layout.
uint64_t SerialOf(const void* handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

// The caller must hold g_createdLock. Returns true only when impl is registered with the same
// serial this object carries, so a newer engine that reuses a freed address does not match.
bool LiveLocked(const CTradeUserImpl* impl, const void* handle) {
  const auto it = LiveEngines().find(impl);
  return it != LiveEngines().end() && it->second == SerialOf(handle);
}

}  // namespace

// Returns the neutral value from the enclosing function, or from the lambda when used inside
// Guarded, when the object has no engine.
#define KX_IMPL_OR(neutral) \
  if (!m_pImpl) return neutral

// Starts with no engine, no spi and a null done-event handle, which is serial 0 and so never live.
CTradeUserApi::CTradeUserApi()
    : m_pImpl(nullptr), m_nRspRunning(0), m_hStopEvent(nullptr), m_hDoneEvent(nullptr), m_pSpi(nullptr),
      m_nReleasing(0) {}

CTradeUserApi::~CTradeUserApi() = default;

// A copy shares m_pImpl and the serial in m_hDoneEvent. Whichever copy is released first frees the
// engine, and the others then find it gone in LiveEngines. A copy is not in Created, so its
// Release never deletes the copy itself.
CTradeUserApi::CTradeUserApi(const CTradeUserApi& o) = default;

CTradeUserApi& CTradeUserApi::operator=(const CTradeUserApi& o) = default;

// Registers the object so that Release may delete it. If allocation fails, null is returned and
// nothing is registered.
CTradeUserApi* CTradeUserApi::CreateApi() {
  return Guarded<CTradeUserApi*>(nullptr, [] {
    auto* api = new (std::nothrow) CTradeUserApi();
    if (!api) return api;
    std::lock_guard<std::mutex> g(g_createdLock);
    Created().insert(api);
    return api;
  });
}

// Calling Init again while an engine exists returns 0 and changes nothing. A failed Start deletes
// the new engine and leaves the object without one. The spi set before Init is handed on here, and
// the serial is recorded under the lock before m_pImpl is published.
int CTradeUserApi::Init() {
  return Guarded(-1, [&] {
    if (m_pImpl) return 0;
    auto* impl = new (std::nothrow) CTradeUserImpl(CTradeUserImpl::Settings{});
    if (!impl) return -1;
    if (!impl->Start()) {
      delete impl;
      return -1;
    }
    impl->SetSpi(m_pSpi);
    {
      std::lock_guard<std::mutex> g(g_createdLock);
      LiveEngines()[impl] = ++g_lastSerial;
      m_hDoneEvent = reinterpret_cast<void*>(static_cast<uintptr_t>(g_lastSerial));
    }
    m_pImpl = impl;
    m_nReleasing = 0;
    return 0;
  });
}

// The order of steps matters. The engine is first removed from LiveEngines under the lock, so
// copies see it gone. It is then marked releasing, stopped, the running flag is cleared, and it is
// shut down and deleted. Last, the object deletes itself if CreateApi made it, whether or not an
// engine was freed. A refused call returns -1 before any of this and deletes nothing.
int CTradeUserApi::Release() {
  // From inside a callback the response thread would wait for itself: refused, nothing freed.
  bool live = false;
  if (m_pImpl) {
    std::lock_guard<std::mutex> g(g_createdLock);
    live = LiveLocked(m_pImpl, m_hDoneEvent);
  }
  // m_pImpl is only dereferenced when its serial is still live, so a copy whose engine was freed
  // through another copy never touches that engine.
  if (live && m_pImpl->OnResponseThread()) {
    kx::engine::Diagnose("Release was called from inside a callback: refused");
    return -1;
  }
  const int result = Guarded(-1, [&] {
    if (!m_pImpl) return -1;
    {
      std::lock_guard<std::mutex> g(g_createdLock);
      if (!LiveLocked(m_pImpl, m_hDoneEvent)) {
        m_pImpl = nullptr;  // released already through a copy
        return -1;
      }
      LiveEngines().erase(m_pImpl);
    }
    // m_nReleasing is set before the engine stops, and only a later Init sets it back to 0.
    __atomic_store_n(&m_nReleasing, 1, __ATOMIC_SEQ_CST);
    m_pImpl->StopForRelease();
    __atomic_store_n(&m_nRspRunning, 0, __ATOMIC_SEQ_CST);
    m_pImpl->Shutdown();
    delete m_pImpl;
    m_pImpl = nullptr;
    return 0;
  });
  bool ours = false;
  {
    std::lock_guard<std::mutex> g(g_createdLock);
    ours = Created().erase(this) == 1;
  }
  // After this line the object must not be used by the host if CreateApi made it.
  if (ours) delete this;
  return result;
}

// The spi is stored even when there is no engine, so a later Init hands it to the engine it makes.
// When an engine exists, it gets the spi at once.
int CTradeUserApi::SetSpi(CTradeUserSpi* spi) {
  __atomic_store_n(&m_pSpi, spi, __ATOMIC_SEQ_CST);
  if (m_pImpl) m_pImpl->SetSpi(spi);
  return 0;
}

// m_nRspRunning becomes 1 only when the thread started, that is when r is 0.
int CTradeUserApi::CreateDealRsp() {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    const int r = m_pImpl->StartResponseThread(this);
    if (r == 0) __atomic_store_n(&m_nRspRunning, 1, __ATOMIC_SEQ_CST);
    return r;
  });
}

// The running flag is cleared whatever StopResponseThread returned.
int CTradeUserApi::CloseDealRsp() {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    const int r = m_pImpl->StopResponseThread();
    __atomic_store_n(&m_nRspRunning, 0, __ATOMIC_SEQ_CST);
    return r;
  });
}

// The thread entry point. arg is an API object, and the engine's loop runs until it returns. The
// return value is always 0.
unsigned CTradeUserApi::DealRsp(void* arg) {
  auto* api = static_cast<CTradeUserApi*>(arg);
  if (api && api->m_pImpl) api->m_pImpl->ResponseLoop();
  return 0;
}

// ---------------------------------------------------------------- connection

int CTradeUserApi::AddIP(KXTD_IpAndPort* s) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    if (!s) return -1;
    return m_pImpl->AddIP(*s);
  });
}

// Returns -2 when the engine or the record is missing, and also when the engine is releasing. The
// record is copied first. Only a result of 0 while not releasing starts the response thread, and
// CreateDealRsp's own result is not passed back.
int CTradeUserApi::Login(KXTD_Login* rec) {
  return Guarded(-2, [&] {
    if (!m_pImpl || !rec) return -2;
    if (m_pImpl->Releasing()) return -2;
    const KXTD_Login copy = *rec;
    const int r = m_pImpl->Login(copy);
    if (r == 0 && !m_pImpl->Releasing()) CreateDealRsp();
    return r;
  });
}

// This call runs without a guard and gives 0 when there is no engine.
int CTradeUserApi::GetLoginState() {
  KX_IMPL_OR(0);
  return m_pImpl->LoginState();
}

void CTradeUserApi::GetLinkIPInfo(KXTD_IpAndPort* out) {
  GuardedVoid([&] {
    if (m_pImpl && out) m_pImpl->GetLinkIPInfo(out);
  });
}

int CTradeUserApi::ChangeNpForMulti(KXTD_IpAndPort server) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    return m_pImpl->ChangeNpForMulti(server);
  });
}

void CTradeUserApi::SetInChangeNP(int on) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->SetInChangeNP(on);
  });
}

// Only the span's total seconds reach the engine.
void CTradeUserApi::SetServerTime(CTimeSpan span) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->SetServerTime(span.GetTotalSeconds());
  });
}

int CTradeUserApi::GetTradeType() {
  KX_IMPL_OR(-1);
  return m_pImpl->TradeType();
}

// ---------------------------------------------------------------- identity

int CTradeUserApi::EncryptUserName(char* out) {
  return Guarded(0, [&] {
    KX_IMPL_OR(0);
    // The host's signature gives no buffer size, so a room of 33 bytes is assumed.
    return m_pImpl->EncryptUserName(out, 33);
  });
}

void CTradeUserApi::SetDate(const char* date) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->SetDate(date);
  });
}

void CTradeUserApi::SetZjzh(const char* name) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->SetZjzh(name);
  });
}

// ---------------------------------------------------------------- requests

int CTradeUserApi::Req_12400(int which, char* oldPw, char* newPw) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    return m_pImpl->Req12400(which, oldPw, newPw);
  });
}


int CTradeUserApi::Req_13100(KXTD_BankRecord* rec, char* text, int value, char* fundPw) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    if (!rec) return -1;
    // The engine works on a copy, so the host may change or free its record once the call returns.
    const KXTD_BankRecord copy = *rec;
    return m_pImpl->Req13100(copy, text, value, fundPw);
  });
}

int CTradeUserApi::Req_13200(char* date, int flag) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    return m_pImpl->Req13200(date, flag);
  });
}

int CTradeUserApi::Req_13300(char* from, char* to, int automatic) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    return m_pImpl->Req13300(from, to, automatic);
  });
}

int CTradeUserApi::Req_18177() {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    return m_pImpl->Req18177();
  });
}

int CTradeUserApi::Refresh(int type) {
  return Guarded(-1, [&] {
    KX_IMPL_OR(-1);
    return m_pImpl->Refresh(type);
  });
}

// ---------------------------------------------------------------- orders (the rest: TradeUserApiTrade.cpp)

void CTradeUserApi::GetOrderVol(char*, int, int, int& todayClose, int& oldClose, int& todayCancel, int& oldCancel,
                                int) {
  // All four outputs are set to 0 whatever the arguments are.
  todayClose = oldClose = todayCancel = oldCancel = 0;
}

// ---------------------------------------------------------------- contracts (the rest: TradeUserApiRefData.cpp)

float CTradeUserApi::GetAdjustInt(char*, int) { return 0.0f; }
int CTradeUserApi::GetOpenStatus(char*) { return 0; }

// ---------------------------------------------------------------- positions (the rest: TradeUserApiTrade.cpp)

void CTradeUserApi::CloseAllOpi() {}

// ---------------------------------------------------------------- fills (not built yet)

void CTradeUserApi::ListMugMatch(HWND) {}
void CTradeUserApi::ListMugMatchByHY(HWND, char*, unsigned char) {}
void CTradeUserApi::MatchReLocateForSaveFile() {}
void CTradeUserApi::MatchSaveToTxt(char*) {}
void CTradeUserApi::MatchSaveToExcel(char*) {}
void CTradeUserApi::MatchSaveToCSV(char*) {}

// ---------------------------------------------------------------- funds (not built yet)


// ---------------------------------------------------------------- market states (not built yet)

void CTradeUserApi::SetExNoState(KXTD_MarketState_ExNo*) {}
void CTradeUserApi::SetHQMarketState(int) {}
void CTradeUserApi::AddConVecToDll(KXTD_MarketState*) {}
void CTradeUserApi::AddVarVecToDll(KXTD_MarketState*) {}

// ---------------------------------------------------------------- automation (not built yet)

int CTradeUserApi::GetConditionNum(int) { return 0; }
void CTradeUserApi::GetConditionInfo(int, KXTD_Condition*, int) {}
void CTradeUserApi::AddConditon(KXTD_Condition*) {}
void CTradeUserApi::AddToDeal(KXTD_Condition*) {}
void CTradeUserApi::DeleteConditon(int, int) {}
void CTradeUserApi::DeleteAllConditon(int) {}
void CTradeUserApi::OrderNow(KXTD_Condition*) {}
void CTradeUserApi::ModifyConditon(KXTD_Condition*) {}
int CTradeUserApi::GetConditon(int, KXTD_Condition&, int) { return 0; }
void CTradeUserApi::StopConditon(int) {}
void CTradeUserApi::StartConditon(int) {}
void CTradeUserApi::TranslateToUnDealed(int) {}
void CTradeUserApi::SaveCondition(int) {}
void CTradeUserApi::InitCondition() {}
void CTradeUserApi::AddDiagonalPrice(KXTD_DiagonalPrice) {}

void CTradeUserApi::AddStopWin(KXTD_StopWin*) {}
void CTradeUserApi::AddStopWinAuto(KXTD_StopWin*) {}
void CTradeUserApi::DelStopWin(int) {}
void CTradeUserApi::DelAllStopWin() {}
void CTradeUserApi::ModStopWin(KXTD_StopWin*) {}
void CTradeUserApi::SetStopWinState(int, int) {}
void CTradeUserApi::OrderStop(int, int) {}
int CTradeUserApi::GetStopWinNum() { return 0; }
int CTradeUserApi::GetStopWinAtIndex(int, KXTD_StopWin*) { return 0; }
int CTradeUserApi::GetStopWinByStopID(int, KXTD_StopWin*) { return 0; }
int CTradeUserApi::GetStopWinByTeamNo(int, KXTD_StopWin*) { return 0; }

int CTradeUserApi::AddChaseOrder(KXTD_CHASEORDER*) { return 0; }
int CTradeUserApi::ChaseAddOrderByID(char*, int, int, float) { return 0; }
int CTradeUserApi::GetChaseOrderByID(int, int, KXTD_CHASEORDER&) { return 0; }
void CTradeUserApi::SetChaseOrder(KXTD_CHASEORDER*) {}
void CTradeUserApi::ChaseAddWithdraw(KXTD_CHASEORDER*) {}
int CTradeUserApi::AddReserverOrder(KXTD_RESERVER*) { return 0; }
void CTradeUserApi::ClearReserver() {}

void CTradeUserApi::ListMugRisk(HWND) {}
void CTradeUserApi::AddRisk(KXTD_Risk*) {}
int CTradeUserApi::GetRisk(int, KXTD_Risk&) { return 0; }
void CTradeUserApi::DelAllRisk() {}
void CTradeUserApi::ModRisk(KXTD_Risk*) {}
void CTradeUserApi::DelRisk(int) {}
void CTradeUserApi::SetRiskState(int, int) {}
void CTradeUserApi::DealRisk(int) {}

void CTradeUserApi::AddBatchVol(KXTD_BatchVolSet*) {}
void CTradeUserApi::DeleteBatchVol(char*) {}
int CTradeUserApi::GetBatchVolNum() { return 0; }
void CTradeUserApi::GetBatchVolInfo(int, KXTD_BatchVolSet*) {}
KXTD_BatchVolSet* CTradeUserApi::GetVolSet(char*) { return nullptr; }
int CTradeUserApi::GetVolSetByContract(char*, KXTD_BatchVolSet&) { return 0; }
void CTradeUserApi::SetBatchVolByType(char*, int, int, int*, int*) {}
void CTradeUserApi::LoadMugVolSet(char*) {}

// ---------------------------------------------------------------- options, bills

void CTradeUserApi::ReadTradeIni(char*) {}

// A null out or a missing engine leaves everything untouched.
void CTradeUserApi::GetBillInfo(KXTD_BillInfo* out) {
  GuardedVoid([&] {
    if (m_pImpl && out) m_pImpl->GetBillInfo(out);
  });
}

// Returns -1 without an engine; otherwise it returns the engine's own value.
int CTradeUserApi::GetCFMMCHasShow() {
  KX_IMPL_OR(-1);
  return m_pImpl->CFMMCShown();
}

void CTradeUserApi::SetBillOut(int) {}
