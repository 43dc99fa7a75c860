// What the worker assembles before it talks to the server, and where it sends it.
#pragma once
#include <cstdint>
#include <string>

namespace kx::mailer {

struct MailAccount {
  std::string user;
  std::string password;
  std::string address;
};

struct MailServer {
  std::string host;
  uint16_t port = 25;
  // A silent server must not keep the invisible window alive: every wait is bounded.
  uint32_t connectTimeoutMs = 10000;
  uint32_t replyTimeoutMs = 60000;
  // The reply to the end of the message may take long for a large attachment.
  uint32_t dataTimeoutMs = 300000;
};

struct MailJob {
  MailAccount account;
  // Addresses separated by ","; blanks around them are ignored.
  std::string recipients;
  std::string senderName;  // GBK
  std::string subject;     // GBK, at most 127 bytes
  std::string body;        // GBK, at most 2,047 bytes
  std::string date;        // the "Date:" text (FormatMailDate)
  std::string messageId;   // the "Message-ID:" text with its angle brackets (MakeMessageId)
};

}  // namespace kx::mailer
