// One tag-value message of the engine: built by the engine to send a request, handed to the
// host in OnRspMessage (valid only during that call), or built locally as an answer.
//
// The text holds either the fields while a request is built ("tag=value" SOH ...), or a whole
// framed message (received, or framed by Frame). A field is found as SOH + tag + "=", except
// that the first field of the text also counts (so "8=" at the start is found).
#pragma once
#include <cstdint>

#include "kxtrade/KXTradeTypes.h"

class KXTRADE_API CTradeMsg {
 public:
  static constexpr int kTextSize = 4096;
  static constexpr int kShortField = 128;  // the buffer GetField(tag, buf) fills

  CTradeMsg();
  virtual ~CTradeMsg();
  CTradeMsg(const CTradeMsg&) = delete;
  CTradeMsg& operator=(const CTradeMsg&) = delete;

  // Writes the decimal type into m_szMsgType.
  void SetMsgType(int type);
  // Appends tag "=" value SOH under the message's lock. Returns 0; -1 (nothing appended, and
  // the message is marked so that sending it fails) when the value is null, holds SOH, or the
  // field would not fit the 4,096-byte text with its terminator.
  int AddField(int tag, const char* value);
  int AddField(int tag, int value);
  // Copies the value of the first field with this tag, at most capacity - 1 bytes (cut before a
  // split GBK character) and a terminator: 0. A missing field (or one without its closing SOH)
  // clears the buffer: -1. A null buffer or capacity < 1: -1.
  int GetField(int tag, char* buf, int capacity) const;
  // The same into a buffer of kShortField bytes.
  int GetField(int tag, char* buf) const;
  // The value of tag 35 into a 16-byte buffer; an empty text when missing.
  void GetMsgType(char* buf16) const;
  // The numeric type: tag 35 read as a decimal number, a type starting with "A" (the link's
  // logon answer) as 11050; -1 when missing or not a number.
  int GetMsgTypeNumber() const;
  // An error text built from 10902 and 10903 into a 128-byte buffer.
  void GetErrorText(char* buf128) const;
  // 10902 as a number, 0 when missing.
  int GetErrorCode() const;
  // Turns the fields text into a whole framed message (begin string, body length, header of
  // type, sender, target, sequence number and local time, the fields, checksum): 0, or -1 when
  // it would not fit (the text is then unchanged).
  int Frame();
  // A copy of `text` for a log line, with the values of 10002, 10275 and 10094 removed wherever
  // they occur; at most cap - 1 bytes and a terminator. Returns the bytes written.
  static int MaskPasswords(const char* text, int length, char* out, int cap);

  const char* Text() const { return m_szText; }
  int TextLength() const { return static_cast<int>(m_nTextLen); }
  int AccountIndex() const { return m_nAccountIndex; }

  int32_t m_nBodyLength;
  int32_t m_nSeqNum;
  char m_szMsgType[128];
  char m_szBeginString[128];
  char m_szSenderID[128];
  char m_szTargetID[128];
  int32_t m_nTime;
  char m_szText[kTextSize];
  uint32_t m_nTextLen;
  alignas(8) unsigned char m_lock[64];  // the message's lock, private to the engine
  int32_t m_nSpare1;
  int32_t m_nSpare2;
  int32_t m_nAccountIndex;
  int32_t m_nSpare3;
  int32_t m_nBuildError;  // 1 once an AddField was refused: the request is not sent
};
