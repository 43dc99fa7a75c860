// A real SMTP peer (the peer script over aiosmtpd) started per test on loopback, with helpers
// to read what it stored and what the mailer wrote to its day log.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mailer/MailSettings.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kx::mailer::testing {

class MailPeerFixture : public ::testing::Test {
 protected:
  MailPeerFixture();

  // Starts the peer script in mode ("smtp", "silent", "close") with extra arguments; the
  // stored messages go to store().
  void StartPeer(const std::string& mode = "smtp", const std::vector<std::string>& extra = {});
  // Built-in settings aimed at the peer, with short waits.
  MailSettings PeerSettings(uint32_t replyTimeoutMs = 5000) const;

  const std::string& dir() const { return dir_.path(); }
  std::string store() const { return dir_.path() + "store/"; }
  // Path of the n-th stored message (1-based) and whether it exists.
  std::string Message(int n) const { return store() + "msg_" + std::to_string(n) + ".eml"; }
  int StoredCount() const;
  // key=value lines of the checker script for a stored message.
  std::map<std::string, std::string> Check(const std::string& eml, const std::string& original = {}) const;
  std::map<std::string, std::string> Envelope(int n) const;
  // Texts of the day log's entries (time stamps removed), in order; the log is the only file
  // named *.log in folder.
  static std::vector<std::string> LogTexts(const std::string& folder);
  // Writes bytes to path (folders created).
  static void WriteFile(const std::string& path, const std::string& bytes);

  static std::string PeerScript();
  static std::string CheckScript();

  TempDir dir_;
  PeerProcess peer_;
};

}  // namespace kx::mailer::testing
