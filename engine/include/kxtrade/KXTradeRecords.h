// The records the engine exchanges with its host. Every record is packed (no gaps), holds only
// fixed-width integers, floats, doubles and character arrays, and is checked here field by
// field, so a host built with any compiler sees the same bytes. Texts are GBK, NUL-terminated
// within their arrays; the engine reads a text only within its array, never past it. Time
// fields marked "seconds" are 32-bit calendar seconds.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One trade server.
struct KXTD_IpAndPort {
  // The name is 128 bytes, so it can hold at most 127 text bytes before its NUL.
  char m_szName[128];
  char m_szAddress[128];
  int32_t m_nPort;
  int32_t m_nGroup;
  int32_t m_nSpare;  // 1 may be tried as an alternative, 0 in use or tried
};

// The login request the host hands to Login.
struct KXTD_Login {
  int32_t m_nFirst;       // not read
  int32_t m_nMarketKind;  // 0 domestic futures, 1 stock, 2 foreign futures
  char m_szFieldA[16];
  char m_szFieldB[17];
  // This text can hold up to 50 bytes before the NUL.
  char m_szUserId[51];
  char m_szPassword[32];
  char m_szFieldC[41];
  char m_szFieldD[4];
  // The texts before this field total 165 bytes, so this int begins at 169 and is not 4-aligned.
  int32_t m_nNumeric;
  int32_t m_nProxyEnabled;
  int32_t m_nProxyType;
  char m_szProxyHost[128];
  int32_t m_nProxyPort;
  int32_t m_nProxyOption;
  char m_szProxyUser[32];
  char m_szProxyPassword[32];
  char m_szFuturesType[11];
  char m_szFieldE[32];
  int32_t m_nBalancing;  // -1, 0, or 1 = fixed server
  KXTD_IpAndPort m_server;
};

// Describes one contract. Fields named only by numbers are kept as they are and placed as the
// layout table requires.
struct KXTD_Contract {
  int32_t m_nExchange;
  char m_szExchange[128];
  char m_szCode[81];
  char m_szShortName[81];
  char m_szName[128];
  int32_t m_nUnit;
  char m_cFlagA;
  char m_cFlagB;
  char m_cSpare;
  char m_szDate[11];
  int32_t m_n10141;
  int32_t m_n10142;
  int32_t m_nMarket;
  int32_t m_n10414;
  int32_t m_nCurrency;
  // This double sits at offset 460. A pointer to it taken as a plain double* assumes an alignment
  // that the packing does not give.
  double m_dFactor;
  double m_dTick;
  int32_t m_nDecimals;
  int32_t m_nDecimals2;
  double m_dRate;
  char m_szVariety[7];
  char m_szText[32];
  int32_t m_nMarginMode;
  int32_t m_nKind;  // 1 futures, 2 option, 3 arbitrage combination
  char m_sz12103[16];
  int32_t m_n12101;
  char m_sz13222[9];
  char m_sz10034[5];
  int32_t m_nMarketKind;
};

// A trading code of one exchange.
struct KXTD_Code {
  // The three leading ints keep the two 17-byte codes at 12 and 29.
  int32_t m_nExchange;
  int32_t m_nFlag;
  int32_t m_nHedgeType;
  char m_szCode[17];
  char m_szCode2[17];
};

struct KXTD_Margin {
  char m_szContract[31];
  // This one byte brings the doubles that follow to offset 32.
  char m_cHedge;
  double m_dLongRate;
  double m_dLongAmount;
  double m_dShortRate;
  double m_dShortAmount;
  double m_dOption[4];  // 10178, 16108, 10179, 16109
};

struct KXTD_Commission {
  char m_szContract[31];
  // This int sits at offset 31, right after the 31-byte contract text.
  int32_t m_nValue;
  double m_dRates[6];    // 10361, 10360, 10363, 10362, 10365, 10364
  float m_fOption[4];    // 16121 .. 16124
};

// A currency rate.
struct KXTD_Rate {
  int32_t m_nSpare;
  int32_t m_nCurrency;
  // This double begins at 8, directly after the two ints.
  double m_dRate;
  char m_szName[9];
  char m_szEnName[9];
};

// Maximum openable volume: the request fields the engine reads, then texts that belong to the
// host, and the exchange text used for account index 1 at the end.
struct KXTD_MaxPos {
  int32_t m_nMaxVol;
  char m_szContract[81];
  char m_cDirection;
  char m_cHedge;
  char m_szSpare[3];
  double m_dPrice;
  char m_szHostTexts[133];
  char m_szExchange[16];
};

struct KXTD_Order {
  // These 51 host-area bytes come first, so every engine field in the order starts at offset 51 or
  // later.
  char m_szHostArea[51];
  char m_szLocalNo[25];     // 10067
  char m_szOrderNo[25];     // 10051
  char m_szExchangeNo[25];  // 10062
  char m_szContract[81];    // 10035
  int32_t m_nExchange;      // 10030
  double m_dPrice;          // 10058
  char m_cDirection;        // 10038
  char m_szOffset[5];       // 10039
  char m_szHedge[5];        // 10036
  int32_t m_nVolume;        // 10057
  int32_t m_nRemaining;     // 10061
  int32_t m_nTraded;        // 10059
  int32_t m_nCancelled;     // 10063
  char m_szTime[21];        // 10208
  int32_t m_nStatus;        // 10053
  char m_szDate[9];         // 10207
  int32_t m_nChaseNo;
  int32_t m_nReverseNo;
  int32_t m_nReverseMark;
  int32_t m_nOrderKind;
  char m_szAccount[32];
  int32_t m_nSource;
  int32_t m_nAccepted;
  char m_szErrorText[128];  // 10903
  int32_t m_nErrorCode;     // 10902
  // The padding holds its space, so m_szRequestId stays at 486. Removing it would move that field
  // to 468 and fail the layout check.
  char m_byReserved1[18];
  char m_szRequestId[32];   // 10908
  int32_t m_nValueA;
  int32_t m_nValueB;
  // These 73 bytes keep m_nAutoStopOff at 599.
  char m_byReserved2[73];
  int32_t m_nAutoStopOff;
  int32_t m_nCreateStops;
  int32_t m_nTrailing;
  double m_dTakeProfit;
  double m_dStopLoss;
  int32_t m_nValueC;
  int32_t m_nValueD;
  char m_szNoteA[32];
  char m_szNoteB[32];
};

struct KXTD_BillInfo {
  int32_t m_nDateSet;
  // The date is 9 bytes: up to 8 characters and a NUL.
  char m_szDate[9];
  int32_t m_nMarketKind;
};

struct KXTD_Position {
  char m_szContract[81];
  char m_szDisplayName[81];
  int32_t m_nExchange;
  // The two one-byte codes at 166 and 167 put m_nUnit at 168.
  char m_cDirection;
  char m_cHedge;
  int32_t m_nUnit;
  int32_t m_nVolume;
  int32_t m_nClosable;
  int32_t m_nTodayVolume;
  int32_t m_nTodayClosable;
  double m_dPositionPrice;
  double m_dOpenPrice;
  double m_dMtmProfit;
  double m_dTbtProfit;
  double m_dLastChange;
  double m_dValuationPrice;
  // These reserved bytes hold m_dPositionValue at 252, and the 24 bytes after it hold m_szAccount
  // at 284.
  char m_byReserved1[16];
  double m_dPositionValue;
  char m_byReserved2[24];
  char m_szAccount[32];
};

struct KXTD_ReqPosition {
  char m_szContract[81];
  int32_t m_nDirection;  // 2 short, else long
  int32_t m_nHedge;      // 2 hedge, else speculation
};

struct KXTD_FloatingValue {
  // The three doubles carry the same names as fields in KXTD_Position, but here they are packed
  // together with no gaps.
  double m_dTbtProfit;
  double m_dMtmProfit;
  double m_dPositionValue;
};

struct KXTD_Match {
  char m_szAccount[17];
  char m_szOrderNo[25];
  char m_szExchangeOrderNo[25];
  char m_szContract[81];
  char m_szFillNo[21];
  char m_szFillDate[9];
  char m_szFillTime[9];
  double m_dPrice;
  int32_t m_nVolume;
  // This field and the next three are one-byte codes in bytes 199 to 202.
  char m_cDirection;
  char m_cOffset;
  char m_cHedge;
  char m_cFillKind;
  int32_t m_nExchange;
  // The closed profit is a 4-byte float, not a double.
  float m_fClosedProfit;
  char m_szRequestId[32];
};

struct KXTD_Money {
  // Every amount here is a 16-byte text, not a number.
  char m_szUserId[32];
  char m_szOpeningEquity[16];
  char m_szFrozen[16];
  char m_szCommission[16];
  char m_szCurrentEquity[16];
  char m_szMargin[16];
  char m_szOrderMargin[16];
  char m_szClosedProfit[16];
  char m_szFloatingProfit[16];
  char m_szAvailable[16];
  char m_szUsageRate[16];
  char m_szAvailableReceived[16];
  char m_szDeposits[16];
  char m_szOrderCommission[16];
  char m_szMarginReceived[16];
  char m_sz10028[16];
  char m_szWithdrawable[16];
  // This is the only int among the texts, and it sits at 288.
  int32_t m_nMarketKind;
  char m_szPremium[16];
  char m_szOrderPremium[16];
  int32_t m_nFloatingMode;
};

struct KXTD_BankAccount {
  char m_szAccount[17];
  char m_szBankCode[13];
  char m_szBankAccount[64];
  char m_sz10237[64];
  // Two single bytes at 158 and 159 come before the balance text.
  char m_cCurrency;
  char m_c10239;
  char m_szBalance[16];
};

struct KXTD_BankRecord {
  char m_sz10102[64];
  char m_szAccount[17];
  char m_szBankAccount[64];
  char m_sz10237[64];
  char m_sz10240[24];
  char m_sz10242[9];
  char m_sz10241[9];
  char m_sz10243[24];
  // The amount is a double at the odd offset 275.
  double m_dAmount;
  char m_sz10244[24];
  char m_sz10245[64];
  char m_cSpare;
  char m_szBankCode[13];
  char m_c10239;
  char m_szTransferType[24];
  int32_t m_nLinkIndex;
};

struct KXTD_ContractPrice {
  char m_szContract[81];
  double m_dPrices[7];  // last, bid, ask, rise limit, fall limit, two reference prices
  // This int comes right after the seven prices, at 137.
  int32_t m_nLimitsKnown;
  int32_t m_tLimitTime;  // seconds
};

struct KXTD_MarketState {
  char m_szContract[64];
  char m_szVariety[64];
  // The two ints follow two 64-byte texts, at 128 and 132.
  int32_t m_nState;
  int32_t m_nKind;
};

struct KXTD_MarketState_ExNo {
  int32_t m_nQuoteState;
  int32_t m_nSecondWord;
  // Eight 4-byte states fill bytes 8 to 39.
  int32_t m_nExchangeStates[8];
};

struct KXTD_DiagonalPrice {
  int32_t m_nConditionNo;
  float m_fLastPrice;
  float m_fLinePrice;
  // This field and the one after it are 2 bytes each and end the 16-byte record.
  uint16_t m_wMarket;
  int16_t m_nLineTag;
};

struct KXTD_Condition {
  int32_t m_nKey;
  int32_t m_nAux1;
  int32_t m_nAux2;
  uint16_t m_wMarket;
  int16_t m_nLineTag;
  // This field is 4 bytes wide, unlike the 16-bit fields before it.
  int32_t m_wType;
  int32_t m_nAux3;
  char m_szContract[31];
  int32_t m_nBuySell;
  int32_t m_nKaiPing;
  int32_t m_nHedge;
  int32_t m_nVol;
  int32_t m_nPriceType;
  float m_nPrice;
  float m_nDealPrice;
  // This 2-byte count leaves m_nFlag at the odd offset 85.
  uint16_t m_wMatchNum;
  int32_t m_nFlag;
  int32_t m_nAux4;
  int32_t m_tStartTime;  // seconds
  int32_t m_nReserved;
  int32_t m_nValidKind;
  int32_t m_bArmed;
  int32_t m_bOwnStop;
  float m_fStopPrice;
  float m_fWinPrice;
  int32_t m_bRunning;
  int32_t m_bSecond;
  int32_t m_nFlag2;
  float m_nPrice2;
  // The account text is 64 bytes here, from 137 to 200.
  char m_szAccount[64];
  int32_t m_nAux5;
  int32_t m_nAux6;
  int32_t m_nAux7;
  int32_t m_nAux8;
  int32_t m_nAux9;
  int32_t m_nAux10;
};

struct KXTD_StopWin {
  int32_t m_nStopID;
  int32_t m_nType;
  int32_t m_nState;
  char m_szContract[81];
  char m_szStopAux1[9];
  char m_szStopAux2[9];
  double m_dStopPrice;
  double m_dKeepOffset;
  double m_dRetrace;
  double m_dOpenPrice;
  // This field and m_Low are doubles at 143 and 151.
  double m_High;
  double m_Low;
  int32_t m_bCapType;
  int32_t m_bCapOver;
  int32_t m_nVol;
  int32_t m_nSide;
  int32_t m_iValid;
  int32_t m_nCount;
  int32_t m_iOrderType;
  int32_t m_nStopAux3;
  int32_t m_nStopAux4;
  char m_szAccount[32];
  int32_t m_nHedge;
  char m_szTeam[32];
  int32_t m_nTeamNo;
};

struct KXTD_CHASEORDER {
  int32_t m_AddID;
  int32_t m_state;
  char m_szPriNum[25];
  char m_szLocalNo[25];
  char m_szContract[81];
  int32_t m_nDirection;
  int32_t m_nOffset;
  int32_t m_nHedge;
  int32_t m_nVol;
  int32_t m_nResendVol;
  float m_fFirstPrice;
  float m_fCurPrice;
  int32_t m_tSendTime;  // seconds
  double m_dTick;
  int32_t m_nAddPriceTime;
  int32_t m_nOverTicks;
  int32_t m_nAddStop;
  int32_t m_nAddFirstPrice;
  int32_t m_nAddPriceType;
  int32_t m_nChaseAux1;
  int32_t m_nValueB;
  int32_t m_nValueA;
  char m_szChaseText[25];
  int32_t m_bPause;
  int32_t m_iReserverID;
  int32_t m_nResendCount;
  int32_t m_nChaseAux2;
  int32_t m_nChaseAux3;
  int32_t m_nReserverVol;
  // These 17 unused bytes keep m_nCancelSecs at 277.
  char m_byUnused[17];
  int32_t m_nCancelSecs;
  int32_t m_bAutoCancel;
  int32_t m_nSource;
  // Nine ints take 36 bytes, from 289 to 324.
  int32_t m_nStopSet[9];
  char m_szNoteA[32];
  char m_szNoteB[32];
};

struct KXTD_RESERVER {
  int32_t m_tTime;  // seconds
  char m_szOrderNo1[25];
  char m_szOrderNo2[25];
  int32_t m_nVol;
  char m_szContract[81];
  int32_t m_nOpenSide;
  int32_t m_nHedge;
  // This double sits at the odd offset 147.
  double m_dGivenPrice;
  int32_t m_nPriceType;
  int32_t m_iReserverID;
  int32_t m_bTwoOrders;
  int32_t m_nSource;
};

struct KXTD_Risk {
  int32_t m_nRiskID;
  char m_szStartTime[32];
  char m_szTriggerTime[32];
  int32_t m_nRiskState;
  int32_t m_nRiskType;
  int32_t m_nCompare;
  // This double sits at 80, after three ints and two 32-byte texts.
  double m_dValue;
  int32_t m_nAction;
  int32_t m_nPriceMode;
  int32_t m_nValidType;
  char m_szAccount[32];
};

struct KXTD_BatchVolSet {
  char m_szContract[81];
  char m_szBatchText[128];
  int32_t m_nMarket;
  int32_t m_nVolSet1;
  double m_dVolSet;
  int32_t m_nVolSet2A;
  int32_t m_nVolAux1;
  int32_t m_nVolSet2B;
  int32_t m_nVolAux2;
  // This int is at 241, and the last field follows at 245.
  int32_t m_nOverBuy;
  // The record ends with this field: the 249-byte size that BatchVol.dat stores leaves no room
  // for a separate flag byte after it.
  int32_t m_nOverSell;
};

#pragma pack(pop)

#include "kxtrade/KXTradeRecordLayout.h"
