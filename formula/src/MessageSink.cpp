/*
 * Sends each message to the sink set by SetMessageSink, which returns the sink it replaces; with
 * none set, it writes a "caption: text" line to stderr, both converted from GBK to UTF-8.
 */
#include "formula/MessageSink.h"

#include <cstdio>
#include <mutex>

#include "platform/Encoding.h"

namespace formula {
namespace {

std::mutex g_sinkLock;  // guards g_sink; the sink itself is called outside the lock
MessageSinkFn g_sink;

void StandardErrorSink(const std::string& text, const std::string& caption, MessageIcon) {
  std::string line = platform::GbkToUtf8(caption) + ": " + platform::GbkToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
  MessageSinkFn sink;
  {
    std::lock_guard<std::mutex> g(g_sinkLock);
    sink = g_sink;
  }
  // The copy taken under the lock lets a sink call SetMessageSink without deadlocking on the
  // non-recursive mutex.
  if (sink) sink(text, caption, icon);
  else StandardErrorSink(text, caption, icon);
}

MessageSinkFn SetMessageSink(MessageSinkFn sink) {
  std::lock_guard<std::mutex> g(g_sinkLock);
  MessageSinkFn old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

}  // namespace formula
