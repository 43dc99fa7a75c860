// The agreed layout of every record: its size and the offset of each field, written from the
// record tables the engine and its hosts share (not computed from the declarations), so any
// change to a record that would move a byte stops the build.
#pragma once
#include <cstddef>

#define KXTD_SIZE(T, n) static_assert(sizeof(T) == (n), #T " size")
#define KXTD_AT(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " offset")

// The size is 128 + 128 + 4 + 4 + 4 = 268, with each field directly after the previous one.
KXTD_SIZE(KXTD_IpAndPort, 268);
KXTD_AT(KXTD_IpAndPort, m_szName, 0); KXTD_AT(KXTD_IpAndPort, m_szAddress, 128);
KXTD_AT(KXTD_IpAndPort, m_nPort, 256); KXTD_AT(KXTD_IpAndPort, m_nGroup, 260);
KXTD_AT(KXTD_IpAndPort, m_nSpare, 264);

// The size is 428 + 268 = 696: the fixed server record is embedded at 428. Any change to
// KXTD_IpAndPort therefore moves this size as well.
KXTD_SIZE(KXTD_Login, 696);
KXTD_AT(KXTD_Login, m_nFirst, 0); KXTD_AT(KXTD_Login, m_nMarketKind, 4); KXTD_AT(KXTD_Login, m_szFieldA, 8);
// The texts have odd lengths, so offsets go odd: m_szUserId at 41 = 24 + 17, and m_szPassword at
// 92 = 41 + 51.
KXTD_AT(KXTD_Login, m_szFieldB, 24); KXTD_AT(KXTD_Login, m_szUserId, 41); KXTD_AT(KXTD_Login, m_szPassword, 92);
// m_szFieldD at 165 = 124 + 41 is 4 bytes, which puts m_nNumeric at the unaligned offset 169.
// Under natural alignment it would sit at 172.
KXTD_AT(KXTD_Login, m_szFieldC, 124); KXTD_AT(KXTD_Login, m_szFieldD, 165); KXTD_AT(KXTD_Login, m_nNumeric, 169);
KXTD_AT(KXTD_Login, m_nProxyEnabled, 173); KXTD_AT(KXTD_Login, m_nProxyType, 177);
// m_nProxyPort is at 309 = 181 + 128, right after the proxy host text.
KXTD_AT(KXTD_Login, m_szProxyHost, 181); KXTD_AT(KXTD_Login, m_nProxyPort, 309);
KXTD_AT(KXTD_Login, m_nProxyOption, 313); KXTD_AT(KXTD_Login, m_szProxyUser, 317);
KXTD_AT(KXTD_Login, m_szProxyPassword, 349); KXTD_AT(KXTD_Login, m_szFuturesType, 381);
// m_szFieldE is at 392 = 381 + 11, and 32 bytes later comes m_nBalancing at 424.
KXTD_AT(KXTD_Login, m_szFieldE, 392); KXTD_AT(KXTD_Login, m_nBalancing, 424); KXTD_AT(KXTD_Login, m_server, 428);

// The size is 573 + 4 = 577, which ends with m_nMarketKind.
KXTD_SIZE(KXTD_Contract, 577);
KXTD_AT(KXTD_Contract, m_nExchange, 0); KXTD_AT(KXTD_Contract, m_szExchange, 4); KXTD_AT(KXTD_Contract, m_szCode, 132);
// Each text follows the previous one: 132 + 81 = 213, 213 + 81 = 294, and 294 + 128 = 422.
KXTD_AT(KXTD_Contract, m_szShortName, 213); KXTD_AT(KXTD_Contract, m_szName, 294); KXTD_AT(KXTD_Contract, m_nUnit, 422);
KXTD_AT(KXTD_Contract, m_cFlagA, 426); KXTD_AT(KXTD_Contract, m_cFlagB, 427); KXTD_AT(KXTD_Contract, m_cSpare, 428);
// Three single-byte flags fill 426–428, then m_szDate takes 11 bytes and the next int starts at
// 440.
KXTD_AT(KXTD_Contract, m_szDate, 429); KXTD_AT(KXTD_Contract, m_n10141, 440); KXTD_AT(KXTD_Contract, m_n10142, 444);
KXTD_AT(KXTD_Contract, m_nMarket, 448); KXTD_AT(KXTD_Contract, m_n10414, 452); KXTD_AT(KXTD_Contract, m_nCurrency, 456);
// m_dFactor starts at 460, which is 4 past a multiple of 8, so this double and the two after it
// are not 8-aligned.
KXTD_AT(KXTD_Contract, m_dFactor, 460); KXTD_AT(KXTD_Contract, m_dTick, 468); KXTD_AT(KXTD_Contract, m_nDecimals, 476);
KXTD_AT(KXTD_Contract, m_nDecimals2, 480); KXTD_AT(KXTD_Contract, m_dRate, 484); KXTD_AT(KXTD_Contract, m_szVariety, 492);
// m_szVariety is at 492 = 484 + 8 and is 7 bytes, so m_szText starts at 499 and m_nMarginMode at
// 531.
KXTD_AT(KXTD_Contract, m_szText, 499); KXTD_AT(KXTD_Contract, m_nMarginMode, 531); KXTD_AT(KXTD_Contract, m_nKind, 535);
KXTD_AT(KXTD_Contract, m_sz12103, 539); KXTD_AT(KXTD_Contract, m_n12101, 555); KXTD_AT(KXTD_Contract, m_sz13222, 559);
KXTD_AT(KXTD_Contract, m_sz10034, 568); KXTD_AT(KXTD_Contract, m_nMarketKind, 573);

// The size is 12 + 17 + 17 = 46: three ints, then two 17-byte texts.
KXTD_SIZE(KXTD_Code, 46);
KXTD_AT(KXTD_Code, m_nExchange, 0); KXTD_AT(KXTD_Code, m_nFlag, 4); KXTD_AT(KXTD_Code, m_nHedgeType, 8);
KXTD_AT(KXTD_Code, m_szCode, 12); KXTD_AT(KXTD_Code, m_szCode2, 29);

// The single hedge byte at 31 brings the first double to 32. Four doubles end at 64, and the
// four-double array ends at 96.
KXTD_SIZE(KXTD_Margin, 96);
KXTD_AT(KXTD_Margin, m_szContract, 0); KXTD_AT(KXTD_Margin, m_cHedge, 31); KXTD_AT(KXTD_Margin, m_dLongRate, 32);
KXTD_AT(KXTD_Margin, m_dLongAmount, 40); KXTD_AT(KXTD_Margin, m_dShortRate, 48);
KXTD_AT(KXTD_Margin, m_dShortAmount, 56); KXTD_AT(KXTD_Margin, m_dOption, 64);

// The size is 35 + 6 × 8 + 4 × 4 = 99, and the doubles start at the odd offset 35.
KXTD_SIZE(KXTD_Commission, 99);
KXTD_AT(KXTD_Commission, m_szContract, 0); KXTD_AT(KXTD_Commission, m_nValue, 31);
KXTD_AT(KXTD_Commission, m_dRates, 35); KXTD_AT(KXTD_Commission, m_fOption, 83);

// The size is 25 + 9 = 34: two ints, one double, then two 9-byte texts.
KXTD_SIZE(KXTD_Rate, 34);
KXTD_AT(KXTD_Rate, m_nSpare, 0); KXTD_AT(KXTD_Rate, m_nCurrency, 4); KXTD_AT(KXTD_Rate, m_dRate, 8);
KXTD_AT(KXTD_Rate, m_szName, 16); KXTD_AT(KXTD_Rate, m_szEnName, 25);

// The size is 231 + 16 = 247. The 133 host bytes from 98 end at 231, where the exchange text
// begins.
KXTD_SIZE(KXTD_MaxPos, 247);
KXTD_AT(KXTD_MaxPos, m_nMaxVol, 0); KXTD_AT(KXTD_MaxPos, m_szContract, 4); KXTD_AT(KXTD_MaxPos, m_cDirection, 85);
KXTD_AT(KXTD_MaxPos, m_cHedge, 86); KXTD_AT(KXTD_MaxPos, m_szSpare, 87); KXTD_AT(KXTD_MaxPos, m_dPrice, 90);
KXTD_AT(KXTD_MaxPos, m_szHostTexts, 98); KXTD_AT(KXTD_MaxPos, m_szExchange, 231);

// The size is 667 + 32 = 699, which ends with the second 32-byte note.
KXTD_SIZE(KXTD_Order, 699);
KXTD_AT(KXTD_Order, m_szHostArea, 0); KXTD_AT(KXTD_Order, m_szLocalNo, 51); KXTD_AT(KXTD_Order, m_szOrderNo, 76);
KXTD_AT(KXTD_Order, m_szExchangeNo, 101); KXTD_AT(KXTD_Order, m_szContract, 126); KXTD_AT(KXTD_Order, m_nExchange, 207);
// m_dPrice is at 211 = 207 + 4 and is not aligned. The direction byte follows at 219 = 211 + 8,
// then the 5-byte offset text at 220.
KXTD_AT(KXTD_Order, m_dPrice, 211); KXTD_AT(KXTD_Order, m_cDirection, 219); KXTD_AT(KXTD_Order, m_szOffset, 220);
KXTD_AT(KXTD_Order, m_szHedge, 225); KXTD_AT(KXTD_Order, m_nVolume, 230); KXTD_AT(KXTD_Order, m_nRemaining, 234);
KXTD_AT(KXTD_Order, m_nTraded, 238); KXTD_AT(KXTD_Order, m_nCancelled, 242); KXTD_AT(KXTD_Order, m_szTime, 246);
// m_szTime is 21 bytes from 246, so m_nStatus lands at 267.
KXTD_AT(KXTD_Order, m_nStatus, 267); KXTD_AT(KXTD_Order, m_szDate, 271); KXTD_AT(KXTD_Order, m_nChaseNo, 280);
KXTD_AT(KXTD_Order, m_nReverseNo, 284); KXTD_AT(KXTD_Order, m_nReverseMark, 288); KXTD_AT(KXTD_Order, m_nOrderKind, 292);
KXTD_AT(KXTD_Order, m_szAccount, 296); KXTD_AT(KXTD_Order, m_nSource, 328); KXTD_AT(KXTD_Order, m_nAccepted, 332);
// The 18 reserved bytes from 468 keep m_szRequestId at 486.
KXTD_AT(KXTD_Order, m_szErrorText, 336); KXTD_AT(KXTD_Order, m_nErrorCode, 464); KXTD_AT(KXTD_Order, m_byReserved1, 468);
KXTD_AT(KXTD_Order, m_szRequestId, 486); KXTD_AT(KXTD_Order, m_nValueA, 518); KXTD_AT(KXTD_Order, m_nValueB, 522);
// The 73 reserved bytes from 526 put m_nAutoStopOff at 599.
KXTD_AT(KXTD_Order, m_byReserved2, 526); KXTD_AT(KXTD_Order, m_nAutoStopOff, 599);
KXTD_AT(KXTD_Order, m_nCreateStops, 603); KXTD_AT(KXTD_Order, m_nTrailing, 607); KXTD_AT(KXTD_Order, m_dTakeProfit, 611);
// The two doubles at 611 and 619 are 8 bytes each, so m_nValueC starts at 627.
KXTD_AT(KXTD_Order, m_dStopLoss, 619); KXTD_AT(KXTD_Order, m_nValueC, 627); KXTD_AT(KXTD_Order, m_nValueD, 631);
KXTD_AT(KXTD_Order, m_szNoteA, 635); KXTD_AT(KXTD_Order, m_szNoteB, 667);

// The size is 4 + 9 + 4 = 17.
KXTD_SIZE(KXTD_BillInfo, 17);
KXTD_AT(KXTD_BillInfo, m_nDateSet, 0); KXTD_AT(KXTD_BillInfo, m_szDate, 4); KXTD_AT(KXTD_BillInfo, m_nMarketKind, 13);

// The size is 284 + 32 = 316. The reserved blocks span 236–251 and 260–283.
KXTD_SIZE(KXTD_Position, 316);
KXTD_AT(KXTD_Position, m_szContract, 0); KXTD_AT(KXTD_Position, m_szDisplayName, 81);
KXTD_AT(KXTD_Position, m_nExchange, 162); KXTD_AT(KXTD_Position, m_cDirection, 166); KXTD_AT(KXTD_Position, m_cHedge, 167);
KXTD_AT(KXTD_Position, m_nUnit, 168); KXTD_AT(KXTD_Position, m_nVolume, 172); KXTD_AT(KXTD_Position, m_nClosable, 176);
KXTD_AT(KXTD_Position, m_nTodayVolume, 180); KXTD_AT(KXTD_Position, m_nTodayClosable, 184);
KXTD_AT(KXTD_Position, m_dPositionPrice, 188); KXTD_AT(KXTD_Position, m_dOpenPrice, 196);
KXTD_AT(KXTD_Position, m_dMtmProfit, 204); KXTD_AT(KXTD_Position, m_dTbtProfit, 212);
KXTD_AT(KXTD_Position, m_dLastChange, 220); KXTD_AT(KXTD_Position, m_dValuationPrice, 228);
KXTD_AT(KXTD_Position, m_byReserved1, 236); KXTD_AT(KXTD_Position, m_dPositionValue, 252);
KXTD_AT(KXTD_Position, m_byReserved2, 260); KXTD_AT(KXTD_Position, m_szAccount, 284);

// The size is 81 + 4 + 4 = 89.
KXTD_SIZE(KXTD_ReqPosition, 89);
KXTD_AT(KXTD_ReqPosition, m_szContract, 0); KXTD_AT(KXTD_ReqPosition, m_nDirection, 81);
KXTD_AT(KXTD_ReqPosition, m_nHedge, 85);

// Three doubles, 8 bytes each, make 24.
KXTD_SIZE(KXTD_FloatingValue, 24);
KXTD_AT(KXTD_FloatingValue, m_dTbtProfit, 0); KXTD_AT(KXTD_FloatingValue, m_dMtmProfit, 8);
KXTD_AT(KXTD_FloatingValue, m_dPositionValue, 16);

// The size is 211 + 32 = 243. Four one-byte codes take 199–202, and m_nExchange follows at 203.
KXTD_SIZE(KXTD_Match, 243);
KXTD_AT(KXTD_Match, m_szAccount, 0); KXTD_AT(KXTD_Match, m_szOrderNo, 17); KXTD_AT(KXTD_Match, m_szExchangeOrderNo, 42);
KXTD_AT(KXTD_Match, m_szContract, 67); KXTD_AT(KXTD_Match, m_szFillNo, 148); KXTD_AT(KXTD_Match, m_szFillDate, 169);
KXTD_AT(KXTD_Match, m_szFillTime, 178); KXTD_AT(KXTD_Match, m_dPrice, 187); KXTD_AT(KXTD_Match, m_nVolume, 195);
KXTD_AT(KXTD_Match, m_cDirection, 199); KXTD_AT(KXTD_Match, m_cOffset, 200); KXTD_AT(KXTD_Match, m_cHedge, 201);
KXTD_AT(KXTD_Match, m_cFillKind, 202); KXTD_AT(KXTD_Match, m_nExchange, 203);
KXTD_AT(KXTD_Match, m_fClosedProfit, 207); KXTD_AT(KXTD_Match, m_szRequestId, 211);

// The size is 324 + 4 = 328. From 32 to 288 there are sixteen 16-byte texts (256 bytes) before
// m_nMarketKind.
KXTD_SIZE(KXTD_Money, 328);
KXTD_AT(KXTD_Money, m_szUserId, 0); KXTD_AT(KXTD_Money, m_szOpeningEquity, 32); KXTD_AT(KXTD_Money, m_szFrozen, 48);
KXTD_AT(KXTD_Money, m_szCommission, 64); KXTD_AT(KXTD_Money, m_szCurrentEquity, 80); KXTD_AT(KXTD_Money, m_szMargin, 96);
KXTD_AT(KXTD_Money, m_szOrderMargin, 112); KXTD_AT(KXTD_Money, m_szClosedProfit, 128);
KXTD_AT(KXTD_Money, m_szFloatingProfit, 144); KXTD_AT(KXTD_Money, m_szAvailable, 160);
KXTD_AT(KXTD_Money, m_szUsageRate, 176); KXTD_AT(KXTD_Money, m_szAvailableReceived, 192);
KXTD_AT(KXTD_Money, m_szDeposits, 208); KXTD_AT(KXTD_Money, m_szOrderCommission, 224);
KXTD_AT(KXTD_Money, m_szMarginReceived, 240); KXTD_AT(KXTD_Money, m_sz10028, 256);
KXTD_AT(KXTD_Money, m_szWithdrawable, 272); KXTD_AT(KXTD_Money, m_nMarketKind, 288);
KXTD_AT(KXTD_Money, m_szPremium, 292); KXTD_AT(KXTD_Money, m_szOrderPremium, 308);
KXTD_AT(KXTD_Money, m_nFloatingMode, 324);

// The size is 160 + 16 = 176. The two single bytes at 158 and 159 bring m_szBalance to 160.
KXTD_SIZE(KXTD_BankAccount, 176);
KXTD_AT(KXTD_BankAccount, m_szAccount, 0); KXTD_AT(KXTD_BankAccount, m_szBankCode, 17);
KXTD_AT(KXTD_BankAccount, m_szBankAccount, 30); KXTD_AT(KXTD_BankAccount, m_sz10237, 94);
KXTD_AT(KXTD_BankAccount, m_cCurrency, 158); KXTD_AT(KXTD_BankAccount, m_c10239, 159);
KXTD_AT(KXTD_BankAccount, m_szBalance, 160);

// The size is 410 + 4 = 414. m_dAmount starts at the odd offset 275, just after the 24-byte text
// at 251.
KXTD_SIZE(KXTD_BankRecord, 414);
KXTD_AT(KXTD_BankRecord, m_sz10102, 0); KXTD_AT(KXTD_BankRecord, m_szAccount, 64);
KXTD_AT(KXTD_BankRecord, m_szBankAccount, 81); KXTD_AT(KXTD_BankRecord, m_sz10237, 145);
KXTD_AT(KXTD_BankRecord, m_sz10240, 209); KXTD_AT(KXTD_BankRecord, m_sz10242, 233);
KXTD_AT(KXTD_BankRecord, m_sz10241, 242); KXTD_AT(KXTD_BankRecord, m_sz10243, 251);
KXTD_AT(KXTD_BankRecord, m_dAmount, 275); KXTD_AT(KXTD_BankRecord, m_sz10244, 283);
KXTD_AT(KXTD_BankRecord, m_sz10245, 307); KXTD_AT(KXTD_BankRecord, m_cSpare, 371);
KXTD_AT(KXTD_BankRecord, m_szBankCode, 372); KXTD_AT(KXTD_BankRecord, m_c10239, 385);
KXTD_AT(KXTD_BankRecord, m_szTransferType, 386); KXTD_AT(KXTD_BankRecord, m_nLinkIndex, 410);

// Seven doubles from 81 end at 81 + 56 = 137, and the total is 141 + 4 = 145.
KXTD_SIZE(KXTD_ContractPrice, 145);
KXTD_AT(KXTD_ContractPrice, m_szContract, 0); KXTD_AT(KXTD_ContractPrice, m_dPrices, 81);
KXTD_AT(KXTD_ContractPrice, m_nLimitsKnown, 137); KXTD_AT(KXTD_ContractPrice, m_tLimitTime, 141);

// The size is 64 + 64 + 4 + 4 = 136.
KXTD_SIZE(KXTD_MarketState, 136);
KXTD_AT(KXTD_MarketState, m_szContract, 0); KXTD_AT(KXTD_MarketState, m_szVariety, 64);
KXTD_AT(KXTD_MarketState, m_nState, 128); KXTD_AT(KXTD_MarketState, m_nKind, 132);

// The size is 4 + 4 + 8 × 4 = 40.
KXTD_SIZE(KXTD_MarketState_ExNo, 40);
KXTD_AT(KXTD_MarketState_ExNo, m_nQuoteState, 0); KXTD_AT(KXTD_MarketState_ExNo, m_nSecondWord, 4);
KXTD_AT(KXTD_MarketState_ExNo, m_nExchangeStates, 8);

// Two 16-bit fields at 12 and 14 make the total 16.
KXTD_SIZE(KXTD_DiagonalPrice, 16);
KXTD_AT(KXTD_DiagonalPrice, m_nConditionNo, 0); KXTD_AT(KXTD_DiagonalPrice, m_fLastPrice, 4);
KXTD_AT(KXTD_DiagonalPrice, m_fLinePrice, 8); KXTD_AT(KXTD_DiagonalPrice, m_wMarket, 12);
KXTD_AT(KXTD_DiagonalPrice, m_nLineTag, 14);

// The size is 221 + 4 = 225. m_wType is 4 bytes, because m_nAux3 follows at 20. The 2-byte
// m_wMatchNum at 83 puts m_nFlag at 85.
KXTD_SIZE(KXTD_Condition, 225);
KXTD_AT(KXTD_Condition, m_nKey, 0); KXTD_AT(KXTD_Condition, m_nAux1, 4); KXTD_AT(KXTD_Condition, m_nAux2, 8);
KXTD_AT(KXTD_Condition, m_wMarket, 12); KXTD_AT(KXTD_Condition, m_nLineTag, 14); KXTD_AT(KXTD_Condition, m_wType, 16);
KXTD_AT(KXTD_Condition, m_nAux3, 20); KXTD_AT(KXTD_Condition, m_szContract, 24); KXTD_AT(KXTD_Condition, m_nBuySell, 55);
KXTD_AT(KXTD_Condition, m_nKaiPing, 59); KXTD_AT(KXTD_Condition, m_nHedge, 63); KXTD_AT(KXTD_Condition, m_nVol, 67);
KXTD_AT(KXTD_Condition, m_nPriceType, 71); KXTD_AT(KXTD_Condition, m_nPrice, 75);
KXTD_AT(KXTD_Condition, m_nDealPrice, 79); KXTD_AT(KXTD_Condition, m_wMatchNum, 83); KXTD_AT(KXTD_Condition, m_nFlag, 85);
KXTD_AT(KXTD_Condition, m_nAux4, 89); KXTD_AT(KXTD_Condition, m_tStartTime, 93); KXTD_AT(KXTD_Condition, m_nReserved, 97);
KXTD_AT(KXTD_Condition, m_nValidKind, 101); KXTD_AT(KXTD_Condition, m_bArmed, 105);
KXTD_AT(KXTD_Condition, m_bOwnStop, 109); KXTD_AT(KXTD_Condition, m_fStopPrice, 113);
KXTD_AT(KXTD_Condition, m_fWinPrice, 117); KXTD_AT(KXTD_Condition, m_bRunning, 121);
KXTD_AT(KXTD_Condition, m_bSecond, 125); KXTD_AT(KXTD_Condition, m_nFlag2, 129); KXTD_AT(KXTD_Condition, m_nPrice2, 133);
KXTD_AT(KXTD_Condition, m_szAccount, 137); KXTD_AT(KXTD_Condition, m_nAux5, 201); KXTD_AT(KXTD_Condition, m_nAux6, 205);
KXTD_AT(KXTD_Condition, m_nAux7, 209); KXTD_AT(KXTD_Condition, m_nAux8, 213); KXTD_AT(KXTD_Condition, m_nAux9, 217);
KXTD_AT(KXTD_Condition, m_nAux10, 221);

// The size is 263 + 4 = 267. The two 9-byte texts from 93 end at 111, where the doubles begin.
KXTD_SIZE(KXTD_StopWin, 267);
KXTD_AT(KXTD_StopWin, m_nStopID, 0); KXTD_AT(KXTD_StopWin, m_nType, 4); KXTD_AT(KXTD_StopWin, m_nState, 8);
KXTD_AT(KXTD_StopWin, m_szContract, 12); KXTD_AT(KXTD_StopWin, m_szStopAux1, 93); KXTD_AT(KXTD_StopWin, m_szStopAux2, 102);
KXTD_AT(KXTD_StopWin, m_dStopPrice, 111); KXTD_AT(KXTD_StopWin, m_dKeepOffset, 119); KXTD_AT(KXTD_StopWin, m_dRetrace, 127);
KXTD_AT(KXTD_StopWin, m_dOpenPrice, 135); KXTD_AT(KXTD_StopWin, m_High, 143); KXTD_AT(KXTD_StopWin, m_Low, 151);
KXTD_AT(KXTD_StopWin, m_bCapType, 159); KXTD_AT(KXTD_StopWin, m_bCapOver, 163); KXTD_AT(KXTD_StopWin, m_nVol, 167);
KXTD_AT(KXTD_StopWin, m_nSide, 171); KXTD_AT(KXTD_StopWin, m_iValid, 175); KXTD_AT(KXTD_StopWin, m_nCount, 179);
KXTD_AT(KXTD_StopWin, m_iOrderType, 183); KXTD_AT(KXTD_StopWin, m_nStopAux3, 187);
KXTD_AT(KXTD_StopWin, m_nStopAux4, 191); KXTD_AT(KXTD_StopWin, m_szAccount, 195); KXTD_AT(KXTD_StopWin, m_nHedge, 227);
KXTD_AT(KXTD_StopWin, m_szTeam, 231); KXTD_AT(KXTD_StopWin, m_nTeamNo, 263);

// The size is 357 + 32 = 389. The nine-int m_nStopSet takes 289 + 36 = 325.
KXTD_SIZE(KXTD_CHASEORDER, 389);
KXTD_AT(KXTD_CHASEORDER, m_AddID, 0); KXTD_AT(KXTD_CHASEORDER, m_state, 4); KXTD_AT(KXTD_CHASEORDER, m_szPriNum, 8);
KXTD_AT(KXTD_CHASEORDER, m_szLocalNo, 33); KXTD_AT(KXTD_CHASEORDER, m_szContract, 58);
KXTD_AT(KXTD_CHASEORDER, m_nDirection, 139); KXTD_AT(KXTD_CHASEORDER, m_nOffset, 143);
KXTD_AT(KXTD_CHASEORDER, m_nHedge, 147); KXTD_AT(KXTD_CHASEORDER, m_nVol, 151);
KXTD_AT(KXTD_CHASEORDER, m_nResendVol, 155); KXTD_AT(KXTD_CHASEORDER, m_fFirstPrice, 159);
KXTD_AT(KXTD_CHASEORDER, m_fCurPrice, 163); KXTD_AT(KXTD_CHASEORDER, m_tSendTime, 167);
KXTD_AT(KXTD_CHASEORDER, m_dTick, 171); KXTD_AT(KXTD_CHASEORDER, m_nAddPriceTime, 179);
KXTD_AT(KXTD_CHASEORDER, m_nOverTicks, 183); KXTD_AT(KXTD_CHASEORDER, m_nAddStop, 187);
KXTD_AT(KXTD_CHASEORDER, m_nAddFirstPrice, 191); KXTD_AT(KXTD_CHASEORDER, m_nAddPriceType, 195);
KXTD_AT(KXTD_CHASEORDER, m_nChaseAux1, 199); KXTD_AT(KXTD_CHASEORDER, m_nValueB, 203);
KXTD_AT(KXTD_CHASEORDER, m_nValueA, 207); KXTD_AT(KXTD_CHASEORDER, m_szChaseText, 211);
KXTD_AT(KXTD_CHASEORDER, m_bPause, 236); KXTD_AT(KXTD_CHASEORDER, m_iReserverID, 240);
KXTD_AT(KXTD_CHASEORDER, m_nResendCount, 244); KXTD_AT(KXTD_CHASEORDER, m_nChaseAux2, 248);
KXTD_AT(KXTD_CHASEORDER, m_nChaseAux3, 252); KXTD_AT(KXTD_CHASEORDER, m_nReserverVol, 256);
KXTD_AT(KXTD_CHASEORDER, m_byUnused, 260); KXTD_AT(KXTD_CHASEORDER, m_nCancelSecs, 277);
KXTD_AT(KXTD_CHASEORDER, m_bAutoCancel, 281); KXTD_AT(KXTD_CHASEORDER, m_nSource, 285);
KXTD_AT(KXTD_CHASEORDER, m_nStopSet, 289); KXTD_AT(KXTD_CHASEORDER, m_szNoteA, 325);
KXTD_AT(KXTD_CHASEORDER, m_szNoteB, 357);

// The size is 167 + 4 = 171. m_dGivenPrice is a double at 147.
KXTD_SIZE(KXTD_RESERVER, 171);
KXTD_AT(KXTD_RESERVER, m_tTime, 0); KXTD_AT(KXTD_RESERVER, m_szOrderNo1, 4); KXTD_AT(KXTD_RESERVER, m_szOrderNo2, 29);
KXTD_AT(KXTD_RESERVER, m_nVol, 54); KXTD_AT(KXTD_RESERVER, m_szContract, 58); KXTD_AT(KXTD_RESERVER, m_nOpenSide, 139);
KXTD_AT(KXTD_RESERVER, m_nHedge, 143); KXTD_AT(KXTD_RESERVER, m_dGivenPrice, 147);
KXTD_AT(KXTD_RESERVER, m_nPriceType, 155); KXTD_AT(KXTD_RESERVER, m_iReserverID, 159);
KXTD_AT(KXTD_RESERVER, m_bTwoOrders, 163); KXTD_AT(KXTD_RESERVER, m_nSource, 167);

// The size is 100 + 32 = 132.
KXTD_SIZE(KXTD_Risk, 132);
KXTD_AT(KXTD_Risk, m_nRiskID, 0); KXTD_AT(KXTD_Risk, m_szStartTime, 4); KXTD_AT(KXTD_Risk, m_szTriggerTime, 36);
KXTD_AT(KXTD_Risk, m_nRiskState, 68); KXTD_AT(KXTD_Risk, m_nRiskType, 72); KXTD_AT(KXTD_Risk, m_nCompare, 76);
KXTD_AT(KXTD_Risk, m_dValue, 80); KXTD_AT(KXTD_Risk, m_nAction, 88); KXTD_AT(KXTD_Risk, m_nPriceMode, 92);
KXTD_AT(KXTD_Risk, m_nValidType, 96); KXTD_AT(KXTD_Risk, m_szAccount, 100);

// The size is 245 + 4 = 249, so m_nOverSell ends exactly at 249.
KXTD_SIZE(KXTD_BatchVolSet, 249);
KXTD_AT(KXTD_BatchVolSet, m_szContract, 0); KXTD_AT(KXTD_BatchVolSet, m_szBatchText, 81);
KXTD_AT(KXTD_BatchVolSet, m_nMarket, 209); KXTD_AT(KXTD_BatchVolSet, m_nVolSet1, 213);
KXTD_AT(KXTD_BatchVolSet, m_dVolSet, 217); KXTD_AT(KXTD_BatchVolSet, m_nVolSet2A, 225);
KXTD_AT(KXTD_BatchVolSet, m_nVolAux1, 229); KXTD_AT(KXTD_BatchVolSet, m_nVolSet2B, 233);
KXTD_AT(KXTD_BatchVolSet, m_nVolAux2, 237); KXTD_AT(KXTD_BatchVolSet, m_nOverBuy, 241);
KXTD_AT(KXTD_BatchVolSet, m_nOverSell, 245);

#undef KXTD_SIZE
#undef KXTD_AT
