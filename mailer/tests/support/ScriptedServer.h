// A scripted SMTP peer behind the SmtpTransport interface: it collects what the client sends,
// cuts it into commands (the message between DATA and its end line counts as one, "<message>")
// and answers each turn with the next scripted reply, handed out in the chunks given, one chunk
// per receive. When the script runs out the peer is silent or closed, as chosen.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "mailer/SmtpTransport.h"

namespace kx::mailer::testing {

class ScriptedServer final : public SmtpTransport {
 public:
  // One entry per turn (greeting first); each turn a list of chunks.
  std::vector<std::vector<std::string>> turns;
  long afterScript = kTimeout;
  bool connectOk = true;
  // Sends fail once this many bytes have gone out.
  size_t sendLimit = static_cast<size_t>(-1);

  std::string sent;
  std::vector<std::string> commands;
  std::string message;  // the bytes between DATA's reply and the end line, end line included
  bool closed = false;
  std::string connectedHost;

  bool Connect(const std::string& host, uint16_t, uint32_t) override {
    connectedHost = host;
    if (!connectOk) return false;
    NextTurn();
    return true;
  }
  bool Send(const char* data, size_t len, uint32_t) override {
    if (closed || sent.size() + len > sendLimit) {
      closed = true;
      return false;
    }
    sent.append(data, len);
    pending_.append(data, len);
    Cut();
    return true;
  }
  long Recv(char* buf, size_t cap, uint32_t) override {
    if (closed) return kError;
    if (out_.empty()) return afterScript;
    std::string& chunk = out_.front();
    size_t n = chunk.size() < cap ? chunk.size() : cap;
    chunk.copy(buf, n);
    chunk.erase(0, n);
    if (chunk.empty()) out_.pop_front();
    return static_cast<long>(n);
  }
  void Close() override { closed = true; }

 private:
  void NextTurn() {
    if (turn_ < turns.size())
      for (const auto& c : turns[turn_]) out_.push_back(c);
    lastTurn_ = turn_ < turns.size() && !turns[turn_].empty() ? turns[turn_].front() : std::string();
    ++turn_;
  }
  void Cut() {
    for (;;) {
      if (inData_) {
        size_t end = pending_.find("\r\n.\r\n");
        if (end == std::string::npos) return;
        message = pending_.substr(0, end + 5);
        pending_.erase(0, end + 5);
        commands.push_back("<message>");
        inData_ = false;
        NextTurn();
        continue;
      }
      size_t crlf = pending_.find("\r\n");
      if (crlf == std::string::npos) return;
      std::string line = pending_.substr(0, crlf);
      pending_.erase(0, crlf + 2);
      commands.push_back(line);
      NextTurn();
      if (line == "DATA" && lastTurn_.rfind("354", 0) == 0) inData_ = true;
    }
  }

  std::deque<std::string> out_;
  std::string pending_;
  std::string lastTurn_;
  size_t turn_ = 0;
  bool inData_ = false;
};

}  // namespace kx::mailer::testing
