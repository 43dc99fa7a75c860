// The engine's exported class: one object per account.
//
// Lifecycle: CreateApi, Init, SetSpi, Login (which starts the response thread), the query,
// order and automation operations, then Release, which stops every engine thread, frees the
// engine and deletes the object when it came from CreateApi.
//
// Results: 0 or 1 success, -1 failure or not found, -2 no connection. Every operation first
// checks that the engine exists (Init succeeded, Release not yet called) and otherwise returns
// its neutral value: 0 for counts, tests and most integers; -1 where noted; 0.0 for floating
// results (-1.0 for GetOpiMargin); null for pointers. No exception leaves an operation.
// Records passed in are copied; texts are read only within their record fields.
//
// Copying an object (assignment) copies its members, so both copies share one engine; only the
// object that CreateApi returned is ever deleted by Release.
//
// Operations marked "not built yet" keep the neutral value of an engine without data.
#pragma once
#include <cstdint>

#include "kxtrade/KXTradeRecords.h"
#include "kxtrade/KXTradeTypes.h"
#include "kxtrade/TradeMsg.h"
#include "kxtrade/TradeUserSpi.h"

class CTradeUserImpl;

class KXTRADE_API CTradeUserApi {
 public:
  CTradeUserApi();
  ~CTradeUserApi();
  CTradeUserApi(const CTradeUserApi& other);
  CTradeUserApi& operator=(const CTradeUserApi& other);

  // ---- lifecycle
  // A new object with no engine, no callback and no response thread; null when out of memory.
  static CTradeUserApi* CreateApi();
  // Creates the engine and its worker threads: 0; -1 when it cannot be created (nothing runs).
  int Init();
  // Stops the response thread and every engine thread, writes the queued log lines, frees the
  // engine: 0; -1 when there was no engine. Deletes the object itself when CreateApi made it.
  // Must not be called from inside a callback.
  int Release();
  // Stores the callback object (null: no callbacks are made): 0.
  int SetSpi(CTradeUserSpi* spi);

  // ---- connection
  int AddIP(KXTD_IpAndPort* server);  // -1 without engine or record
  // 0 logged in (on the record's server or, unless its balancing mode is 1, another listed
  // server, same group first); -2 no usable connection (also without engine or record, on a
  // time-out, and on a busy server when others are listed); -1 refused because the account
  // is logged in or relogging (or another Login runs); another negative value: the server's
  // refusal code.
  int Login(KXTD_Login* login);
  int GetLoginState();  // 0 not logged in, 1 logged in, 2 relogging
  void GetLinkIPInfo(KXTD_IpAndPort* out);
  int ChangeNpForMulti(KXTD_IpAndPort server);  // -1 without engine
  void SetInChangeNP(int on);
  void SetServerTime(CTimeSpan serverMinusLocal);
  int GetTradeType();  // -1 without engine

  // ---- identity
  // The 32-hex-digit enciphered user id into a buffer of at least 33 chars: 1; 0 when no user
  // id is set or there is no engine.
  int EncryptUserName(char* out);
  void SetDate(const char* date);  // a bill date of 6 or 8 digits; anything else is ignored
  void SetZjzh(const char* name);  // the name part of bill files (folder characters refused)

  // ---- requests (each returns the send result: 0 sent, -2 no connection, -1 refused)
  int Req_12400(int which, char* oldPassword, char* newPassword);
  int Req_12500(KXTD_MaxPos* request);
  int Req_13100(KXTD_BankRecord* record, char* text, int value, char* fundPassword);
  int Req_13200(char* date, int flag);
  int Req_13300(char* from, char* to, int automatic);
  int Req_13400(char* contract, char unused, int kind);
  int Req_17600(char* contract, int hedge);
  int Req_17700(char* contract);
  int Req_18177();
  int Refresh(int requestType);

  // ---- orders
  int TradeOrder(KXTD_Order* order);
  int WithdrawOrder(KXTD_Order* order);
  int CancelOrderByID(char* id, int kind);
  void GetOrderVol(char* contract, int side, int volume, int& todayClose, int& oldClose, int& todayCancel,
                   int& oldCancel, int allowCancel);  // not built yet
  int GetOrderNum();
  void GetOrderInfo(int index, KXTD_Order* out);
  int GetOrder(KXTD_Order& out, int index);
  void AddOrder(KXTD_Order* order);
  void ListOrder(HWND& list, int filter, CString& contract);
  void ListArbiOrder(HWND& list, int filter);

  // ---- contracts
  int GetContractNum();
  void GetContractInfo(int index, KXTD_Contract* out);
  int GetConInfoByCon(char* contract, KXTD_Contract* out);
  int GetContractUnit(char* contract);
  double GetContractPriceMinUnit(char* contract);
  float GetMinPrice(char* contract);
  float GetAdjustInt(char* contract, int value);  // not built yet
  int GetContractPriceInfo(char* contract, KXTD_ContractPrice* out);
  int UpdateContractPrice(char* contract, double price, int kind);
  int GetContractName(char* contract, char* out, int capacity);
  void GetContractID(char* name, char* out, int capacity);
  char* GetCodeByContract(char* contract);
  void GetKXContract(char* contract, int capacity);
  int GetExchNoByContract(char* contract);
  char* GetCodeByExNo(int exchange, int hedge);
  int GetMarketID(char* contract);
  int IsOptionContract(char* contract);
  int IsArbiContract(char* contract);
  int IsWpContract(char* contract, int market);
  int IsWpByMarket(int market);
  void DivideCombinName(char* name, char* first, char* second);
  int GetRiseFallLimit(char* contract, float& rise, float& fall);
  int GetOpenStatus(char* contract);  // not built yet (the market states)
  void GetTodayLimit();
  int IsTrade(int market);
  double ChangeToGPrice(char* contract, double price);
  double GPriceChange(char* contract, double price, int direction);

  // ---- positions
  int GetPositionNum();
  void GetPositionAtIndex(int index, KXTD_Position* out);
  int GetPosition(KXTD_ReqPosition* key, KXTD_Position* out);
  int GetPositionFml(KXTD_ReqPosition* key, KXTD_Position* out);
  KXTD_Position* GetArbiTradeSinglePosition(char* contract, int direction, int hedge, char* leg);
  void ListArbiOPI(HWND& list);
  int GetStockOpiVol(const char* contract, int kind);
  void CloseAllOpi();  // does nothing
  void GetFloatingValue(char* contract, char direction, char hedge, KXTD_FloatingValue* out);
  double GetOpiMargin(char* contract, char direction, char hedge);
  int GetMaxPosInfo(KXTD_MaxPos* out, char* contract, double price);

  // ---- fills
  int GetMatchNum();
  int GetMatchInfo(KXTD_Match* out, int index);
  void ListMugMatch(HWND list);  // not built yet, nor the other fill views and exports below
  void ListMugMatchByHY(HWND list, char* contract, unsigned char direction);
  void MatchReLocateForSaveFile();
  void MatchSaveToTxt(char* path);
  void MatchSaveToExcel(char* path);
  void MatchSaveToCSV(char* path);

  // ---- funds
  void GetMoneyInfo(KXTD_Money* out);
  KXTD_Margin* GetMargin(char* contract, int hedge);
  KXTD_Commission* GetCommission(char* contract);
  int GetRate(KXTD_Rate* out, int index);
  void GetChangeCurrency(char* contract, double& rate);
  void GetBZEnName(char* name, char* out);
  int GetBankAccountNum();
  void GetBankAccountInfo(int index, KXTD_BankAccount* out);
  float GetBankMoney(char* bank);
  int GetBankRecordNum();
  void GetBankRecordInfo(int index, KXTD_BankRecord* out);
  int GetSharCodeNum();
  int GetSharCode(KXTD_Code* out, int index);

  // ---- market states (not built yet)
  void SetExNoState(KXTD_MarketState_ExNo* state);
  void SetHQMarketState(int state);
  void AddConVecToDll(KXTD_MarketState* state);
  void AddVarVecToDll(KXTD_MarketState* state);

  // ---- conditional orders (not built yet)
  int GetConditionNum(int triggered);
  void GetConditionInfo(int index, KXTD_Condition* out, int triggered);
  void AddConditon(KXTD_Condition* condition);
  void AddToDeal(KXTD_Condition* condition);
  void DeleteConditon(int number, int triggered);
  void DeleteAllConditon(int triggered);
  void OrderNow(KXTD_Condition* condition);
  void ModifyConditon(KXTD_Condition* condition);
  int GetConditon(int number, KXTD_Condition& out, int triggered);
  void StopConditon(int number);
  void StartConditon(int number);
  void TranslateToUnDealed(int number);
  void SaveCondition(int which);
  void InitCondition();
  void AddDiagonalPrice(KXTD_DiagonalPrice price);

  // ---- stop-loss and take-profit (not built yet)
  void AddStopWin(KXTD_StopWin* stop);
  void AddStopWinAuto(KXTD_StopWin* stop);
  void DelStopWin(int number);
  void DelAllStopWin();
  void ModStopWin(KXTD_StopWin* stop);
  void SetStopWinState(int number, int state);
  void OrderStop(int number, int now);
  int GetStopWinNum();
  int GetStopWinAtIndex(int index, KXTD_StopWin* out);
  int GetStopWinByStopID(int number, KXTD_StopWin* out);
  int GetStopWinByTeamNo(int group, KXTD_StopWin* out);

  // ---- chase and reverse orders (not built yet)
  int AddChaseOrder(KXTD_CHASEORDER* chase);
  int ChaseAddOrderByID(char* id, int key, int mode, float price);
  int GetChaseOrderByID(int id, int kind, KXTD_CHASEORDER& out);
  void SetChaseOrder(KXTD_CHASEORDER* chase);
  void ChaseAddWithdraw(KXTD_CHASEORDER* chase);
  int AddReserverOrder(KXTD_RESERVER* reverse);
  void ClearReserver();

  // ---- risk orders (not built yet)
  void ListMugRisk(HWND list);
  void AddRisk(KXTD_Risk* risk);
  int GetRisk(int id, KXTD_Risk& out);
  void DelAllRisk();
  void ModRisk(KXTD_Risk* risk);
  void DelRisk(int id);
  void SetRiskState(int id, int state);
  void DealRisk(int id);

  // ---- batch volumes (not built yet)
  void AddBatchVol(KXTD_BatchVolSet* set);
  void DeleteBatchVol(char* contract);
  int GetBatchVolNum();
  void GetBatchVolInfo(int index, KXTD_BatchVolSet* out);
  KXTD_BatchVolSet* GetVolSet(char* contract);
  int GetVolSetByContract(char* contract, KXTD_BatchVolSet& out);
  void SetBatchVolByType(char* contract, int scope, int type, int* a, int* b);
  void LoadMugVolSet(char* path);

  // ---- options, bills and summaries
  void ReadTradeIni(char* path);  // not built yet
  void GetBillInfo(KXTD_BillInfo* out);
  int GetCFMMCHasShow();  // -1 without engine
  void SetBillOut(int on);  // not built yet

 protected:
  // Starts the response thread: 0; -1 when it already runs (or there is no engine).
  int CreateDealRsp();
  // Stops it and waits for it: 0; -1 when it does not run.
  int CloseDealRsp();
  // The response thread's body; the argument is the API object.
  static unsigned DealRsp(void* api);

 private:
  friend class CTradeUserImpl;

  CTradeUserImpl* m_pImpl;
  int32_t m_nRspRunning;
  void* m_hStopEvent;
  void* m_hDoneEvent;
  CTradeUserSpi* m_pSpi;
  int32_t m_nReleasing;
};
