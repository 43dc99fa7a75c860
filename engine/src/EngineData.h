// The engine's reference stores and the state of its start-up chain, bills and notices.
//
// The stores lock themselves (RefData.h). The rest is touched only by the message handlers,
// which run on the response thread (and, for the first logon answer, on the host thread inside
// Login before the response thread starts), except the atomics, which host threads read.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "RefData.h"

namespace kx::engine {

struct EngineData {
  ContractStore contracts;
  TradingCodeStore codes;
  RateStore rates;
  MaxVolumeStore maxVolume;

  // Read by host threads and the order and funds code.
  std::atomic<int> bankOption{0};          // 10083 of the logon answer names a bank-option broker
  std::atomic<int> floatingProfitMode{0};  // 10473: which floating results count as available funds
  std::atomic<int> optionQueryFlag{0};     // 10531 (trade type 3 without it)
  std::atomic<int> optionQueryCount{0};    // 16499
  std::mutex connectionLock;               // guards connectionId only
  std::string connectionId;                // 16003

  // Start-up chain.
  bool billBeforeContracts = false;  // a bill or its confirmation was asked for by the start-up
  bool contractLoadDue = false;      // waits for the password-change answer
  bool codeRetried = false;          // a refused trading-code list was asked for again

  // Lists being received.
  ListCount contractList, codeList, currencyList, optionMarginList, optionCommissionList;
  ListCount billList, htmlNotice, textNotice;
  std::vector<KXTD_Contract> receivedContracts;  // the list as it arrives, written when complete

  // The bill being received: its file (empty: not written), the archived name and its date.
  std::string billFile, billArchive, billDate;
};

}  // namespace kx::engine
