// The channel operations the terminal calls, exported by their plain names from
// libQuoteChannel.so. Every operation works on the library's one connection set; none throws.
// Yes/no operations return 1 or 0; logins return 0 for success or a result:
//   1 refused (answer 8, or 230 with status 1)   2 answer 88   3 no answer within 10 s, the wait
//   aborted by CloseChannel, the connection not connected, or 230 with another status
//   4 answer 19   5 answer 73
// Frame buffers passed to the Get operations hold at least 32,772 bytes; the frames handed
// out are at most 32,767 bytes (longer ones are dropped and logged).
#pragma once
#include <cstdint>

extern "C" {

// Host flags; the library never reads or writes them.
extern int gbTCPChannelOK;
extern int gbUDPChannelOK;

// Quotation and history: open to "CEI_Addr" of "config.ini"; to an entry of the server list
// (index clamped; selector 0 both, 1 history, other quotation); to a given address.
int OpenChannel();
int NewOpenChannel(int serverIndex, int unused1, int unused2, int unused3, int selector);
int NewOpenChannelEx(const char* address, int unused1, int unused2, int selector, int unused3);
int OpenOptionChannel(const char* address, int port, int retry);
int NewOpenTestChannel(const char* address, int port);
// 0: quotation and history both open; 1 history; 2 quotation; 3 option; other kinds 1.
int CheckChannel(int kind);
// 0 quotation and history, 1 history only, -1 both and their threads, other quotation only.
// Also ends every login wait running at the time of the call.
int CloseChannel(int socketIndex);
int CloseOptionChannel(int socketIndex);
int CloseTestChannel(int socketIndex);

// Queue a copy of one frame (logged-in connection only; length's low 16 bits, not 0).
int SendAFrame(const char* frame, int length);
int SendAFrameToHDataSocket(const char* frame, int length);
int SendAFrameToOption(const char* frame, int length);
// Hand out the oldest frame (clock and hang-up frames are consumed; "QMC15" history data expanded).
int GetACeiFrame(char* buffer, short* length);
int GetATcpFrameFromHDataSocket(char* buffer, short* length);
int GetOptionTcpFrame(char* buffer, short* length);

int Ping();
int pingOptionApply();
int GetLatestInfo();
int TestApply();
int TestApply_Ex(int value);
int ReceiveTestInfo();
int ReceiveTestInfo_Ex(void* record8);

int CheckNameAndPWDExWhenLogOn(int unused, const char* user, const char* password, const char* version, int firstNumber,
                               int secondNumber, int bAD, int flag);
int CheckNameAndPWDWhenRetry(int unused);
int CheckNameAndPWDExWhenRetry(int unused, const char* version, int selector, int bAD);
int CheckOptionUser(const char* user, const char* password, const char* version, int firstNumber, int secondNumber,
                    int bAD);
int CheckOptionUserWhenRetry(const char* version, int bAD);
int SendForLogin(const char* clientText, int unused);
char* GetUserLoginReplyInfo();
char* GetChannelType();
// The last receive time (calendar seconds) written to *result, whose address is returned.
int64_t* GetLastHQRecvTime(int64_t* result);
int64_t* GetLastHSRecvTime(int64_t* result);
int64_t* GetLastOptionRecvTime(int64_t* result);
int GetKXVersion();
}
