/*
 * Builds the status snapshot from a RelayApp and renders it in two forms for the status endpoint.
 * CollectStatusFacts takes the window's Status() and, only when the relay context exists, the pool
 * and queue figures. StatusJson writes one JSON object by hand, converting each GBK text to UTF-8
 * and escaping it. StatusPrometheus writes one gauge family after another through the small
 * Exposition builder, turning GBK texts into escaped label values.
 */
#include "relay/status/StatusDocument.h"

#include <cstdio>
#include <vector>

#include "platform/Encoding.h"
#include "relay/RelayContext.h"
#include "relay/model/RelayApp.h"

namespace kx::relay {

namespace {

// Columns of the account grid as JSON keys; the stored-password column (4) is not published.
constexpr const char* kAccountKeys[kAccountGridColumns] = {"number", "address", "port", "account", nullptr,
                                                           "enabled", "broker", "state", "companyCode", "remark"};

void JsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The relay's texts are GBK, so each one is converted to UTF-8 before it is escaped.
void JsonGbk(std::string& out, const std::string& gbk) { JsonString(out, platform::GbkToUtf8(gbk)); }

// Writes a leading comma, so it may only follow an earlier member of the open object; an empty
// list gives "key":[].
void JsonGbkList(std::string& out, const char* key, const std::vector<std::string>& lines) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ',';
    JsonGbk(out, lines[i]);
  }
  out += ']';
}

// Label values: backslash, double quote and line feed escaped, as the format asks.
std::string LabelValue(const std::string& gbk) {
  std::string out;
  for (char c : platform::GbkToUtf8(gbk)) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Gathers the exposition text. Family writes the HELP and TYPE lines that must come before a
// family's samples. Sample writes the name, labels in braces only when there are any, and the
// value.
class Exposition {
 public:
  void Family(const char* name, const char* type, const char* help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
  }
  void Sample(const char* name, const std::string& labels, double value) {
    out_ += name;
    if (!labels.empty()) out_ += "{" + labels + "}";
    char buf[64];
    // %.17g keeps every significant digit of a double and prints whole numbers without a fraction:
    // 1 gives "1" and 1.5 gives "1.5".
    std::snprintf(buf, sizeof buf, " %.17g\n", value);
    out_ += buf;
  }
  // Moves the buffer out, so Take is meant to be called once, after the last sample.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

// Status() comes first because it also does the window's once-a-second upkeep. Without a context
// (threads not started), running stays false and every pool figure stays 0.
StatusFacts CollectStatusFacts(RelayApp& app) {
  StatusFacts f;
  f.status = app.Status();
  f.clientPort = app.port();
  f.version = app.version();
  if (const RelayContext* c = app.context()) {
    f.running = true;
    const auto msg = c->messageStore.Stats();
    const auto lg = c->logStore.Stats();
    PoolFigures& p = f.pools;
    p.sessionsTotal = c->freeSessions.Total();
    // The free session slots are the ones waiting in the freeSessions queue.
    p.sessionsFree = c->freeSessions.Queued();
    p.clientsLoggedIn = static_cast<int>(c->activeSessions.Count());
    p.clientsDeleting = static_cast<int>(c->deletingSessions.Queued());
    p.logPagesTotal = lg.pagesAtStart;
    p.logPagesFree = lg.freePages;
    p.logPagesUsed = lg.pagesInUse;
    p.logLinesQueued = c->logQueue.Queued();
    p.dataPagesTotal = msg.pagesAtStart;
    p.dataPagesFree = msg.freePages;
    p.dataPagesUsed = msg.pagesInUse;
    p.dataPageFreeBytes = msg.currentPageFree;
  }
  return f;
}

// Keys are written in a fixed order. Each account cell is taken by its grid column, and the column
// whose key is null (the stored password) is skipped, so it never appears in the output.
std::string StatusJson(const StatusFacts& f) {
  const RelayStatus& s = f.status;
  std::string out = "{\"version\":";
  JsonString(out, f.version);
  out += ",\"running\":";
  out += f.running ? "true" : "false";
  out += ",\"clientPort\":" + std::to_string(f.clientPort);
  out += ",\"accounts\":[";
  for (size_t i = 0; i < s.accounts.size(); ++i) {
    if (i) out += ',';
    out += '{';
    bool first = true;
    for (int col = 0; col < kAccountGridColumns; ++col) {
      if (!kAccountKeys[col]) continue;
      if (!first) out += ',';
      first = false;
      JsonString(out, kAccountKeys[col]);
      out += ':';
      JsonGbk(out, s.accounts[i].cells[col]);
    }
    out += '}';
  }
  out += "],\"threads\":[";
  for (size_t i = 0; i < s.threads.size(); ++i) {
    const ThreadRow& t = s.threads[i];
    if (i) out += ',';
    out += "{\"name\":";
    JsonGbk(out, t.name);
    out += ",\"state\":";
    JsonGbk(out, t.state);
    out += ",\"work\":";
    JsonGbk(out, t.work);
    out += ",\"sinceLastPassMs\":" + std::to_string(t.sinceLastPassMs);
    out += std::string(",\"waiting\":") + (t.waiting ? "true" : "false");
    out += std::string(",\"stuck\":") + (t.stopped ? "true" : "false") + "}";
  }
  // The model's threadsStopped and each row's stopped are published under the names "threadsStuck"
  // and "stuck".
  out += "],\"threadsCounted\":" + std::to_string(s.threadsCounted);
  out += ",\"threadsStuck\":" + std::to_string(s.threadsStopped);
  const PoolFigures& p = f.pools;
  out += ",\"pools\":{\"sessionsTotal\":" + std::to_string(p.sessionsTotal) +
         ",\"sessionsFree\":" + std::to_string(p.sessionsFree) +
         ",\"clientsLoggedIn\":" + std::to_string(p.clientsLoggedIn) +
         ",\"clientsDeleting\":" + std::to_string(p.clientsDeleting) +
         ",\"logPagesTotal\":" + std::to_string(p.logPagesTotal) +
         ",\"logPagesFree\":" + std::to_string(p.logPagesFree) +
         ",\"logPagesUsed\":" + std::to_string(p.logPagesUsed) +
         ",\"logLinesQueued\":" + std::to_string(p.logLinesQueued) +
         ",\"dataPagesTotal\":" + std::to_string(p.dataPagesTotal) +
         ",\"dataPagesFree\":" + std::to_string(p.dataPagesFree) +
         ",\"dataPagesUsed\":" + std::to_string(p.dataPagesUsed) +
         ",\"dataPageFreeBytes\":" + std::to_string(p.dataPageFreeBytes) + "}";
  // memoryLines is copied into a vector because JsonGbkList takes a vector.
  JsonGbkList(out, "statusLines", std::vector<std::string>(s.memoryLines.begin(), s.memoryLines.end()));
  JsonGbkList(out, "connectionEvents", s.connectionEvents);
  JsonGbkList(out, "clientMessages", s.clientMessages);
  // The closing newline ends the body as a text line.
  out += "}\n";
  return out;
}

// Every family is a gauge, and each family's HELP and TYPE come right before its samples.
std::string StatusPrometheus(const StatusFacts& f) {
  const RelayStatus& s = f.status;
  Exposition e;
  e.Family("kx_relay_up", "gauge", "1 while the relay's threads run");
  // The version travels as a label; the value is 1 when the threads were started and 0 otherwise.
  e.Sample("kx_relay_up", "version=\"" + LabelValue(f.version) + "\"", f.running ? 1 : 0);

  e.Family("kx_relay_account_info", "gauge", "Configured accounts with the state the window shows");
  // One sample per account with the value fixed at 1. The facts are in the labels, taken from
  // cells 0, 3, 1, 2 and 7 (number, account, address, port, state); the password cell 4 is never
  // read.
  for (const AccountRow& a : s.accounts)
    e.Sample("kx_relay_account_info",
             "number=\"" + LabelValue(a.cells[0]) + "\",account=\"" + LabelValue(a.cells[3]) + "\",address=\"" +
                 LabelValue(a.cells[1]) + "\",port=\"" + LabelValue(a.cells[2]) + "\",state=\"" +
                 LabelValue(a.cells[7]) + "\"",
             1);

  e.Family("kx_relay_thread_since_last_pass_seconds", "gauge", "Time since each thread's last recorded pass");
  for (const ThreadRow& t : s.threads)
    e.Sample("kx_relay_thread_since_last_pass_seconds", "thread=\"" + LabelValue(t.name) + "\"",
             static_cast<double>(t.sinceLastPassMs) / 1000.0);
  e.Family("kx_relay_thread_waiting", "gauge", "1 while the thread waits for work");
  for (const ThreadRow& t : s.threads)
    e.Sample("kx_relay_thread_waiting", "thread=\"" + LabelValue(t.name) + "\"", t.waiting ? 1 : 0);
  e.Family("kx_relay_thread_stuck", "gauge", "1 when the thread is neither waiting nor passing its loop");
  for (const ThreadRow& t : s.threads)
    e.Sample("kx_relay_thread_stuck", "thread=\"" + LabelValue(t.name) + "\"", t.stopped ? 1 : 0);
  e.Family("kx_relay_threads_stuck", "gauge", "Watched threads that are stuck");
  e.Sample("kx_relay_threads_stuck", "", s.threadsStopped);

  const PoolFigures& p = f.pools;
  e.Family("kx_relay_sessions", "gauge", "Client session slots by use");
  e.Sample("kx_relay_sessions", "state=\"free\"", p.sessionsFree);
  // The used session count is derived as total minus free: 64 total with 60 free gives 4. Log and
  // data pages instead use the in-use counts from the store statistics.
  e.Sample("kx_relay_sessions", "state=\"used\"", p.sessionsTotal - p.sessionsFree);
  e.Family("kx_relay_clients_logged_in", "gauge", "Clients logged in");
  e.Sample("kx_relay_clients_logged_in", "", p.clientsLoggedIn);
  e.Family("kx_relay_clients_deleting", "gauge", "Client sessions waiting to be deleted");
  e.Sample("kx_relay_clients_deleting", "", p.clientsDeleting);
  e.Family("kx_relay_log_pages", "gauge", "Log buffer pages by use");
  e.Sample("kx_relay_log_pages", "state=\"free\"", static_cast<double>(p.logPagesFree));
  e.Sample("kx_relay_log_pages", "state=\"used\"", static_cast<double>(p.logPagesUsed));
  e.Family("kx_relay_log_lines_queued", "gauge", "Log lines queued for the log thread");
  e.Sample("kx_relay_log_lines_queued", "", static_cast<double>(p.logLinesQueued));
  e.Family("kx_relay_data_pages", "gauge", "Message buffer pages by use");
  e.Sample("kx_relay_data_pages", "state=\"free\"", static_cast<double>(p.dataPagesFree));
  e.Sample("kx_relay_data_pages", "state=\"used\"", static_cast<double>(p.dataPagesUsed));
  e.Family("kx_relay_data_page_free_bytes", "gauge", "Free bytes of the current message page");
  e.Sample("kx_relay_data_page_free_bytes", "", static_cast<double>(p.dataPageFreeBytes));
  e.Family("kx_relay_connection_events", "gauge", "Rows in the connection event log (at most 1000)");
  // These counts are the sizes of the snapshot's event lists at the moment it was collected.
  e.Sample("kx_relay_connection_events", "", static_cast<double>(s.connectionEvents.size()));
  e.Family("kx_relay_client_messages", "gauge", "Rows in the client message log (at most 20)");
  e.Sample("kx_relay_client_messages", "", static_cast<double>(s.clientMessages.size()));
  return e.Take();
}

}  // namespace kx::relay
