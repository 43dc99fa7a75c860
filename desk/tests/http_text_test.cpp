/*
 * Tests two things. FetchText is run against a real HTTP peer: a Python http.server child process
 * whose handler decides what each path returns. CopyTextToBuffer is run on its own. HttpPeer forks
 * the child, sends the child's stdout into a pipe and takes the first integer printed there as the
 * port. The DeskHttpText suite starts one peer in SetUpTestSuite and shares it across its tests.
 * The concurrency test starts a private peer. Quick() gives every fetch short limits, so a broken
 * peer fails a case instead of stalling the run.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HttpText.h"
#include "platform/Socket.h"

using namespace kx::desk;

namespace {

// Python's http.server on loopback with the handler of http_peer.py; stopped by its pid.
class HttpPeer {
 public:
  // If pipe fails, pid_ stays -1 and port_ stays 0, so tests fail on ASSERT_GT instead of waiting.
  // The child points stdout at the pipe, closes both original ends and execs python3. If exec
  // fails, _exit(127) stops the forked copy from running test code or exit handlers.
  HttpPeer() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/usr/bin/python3", "python3", KX_DESK_HTTP_PEER, static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent closes its write end. Without this, a child that died before printing would leave
    // fscanf blocked forever instead of seeing end of file.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    // A missing or non-numeric first token leaves port 0. fclose also closes out[0].
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }
  // SIGTERM stops the server, and waitpid reaps it so no zombie stays behind.
  ~HttpPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

FetchOptions Quick() {
  FetchOptions o;
  o.systemProxy = false;
  o.connectTimeoutMs = 2000;
  o.totalTimeoutMs = 3000;
  return o;
}

}  // namespace

class DeskHttpText : public ::testing::Test {
 protected:
  // The peer is created once for the whole suite and deleted in TearDownTestSuite. Tests in this
  // suite share it through the static pointer.
  static void SetUpTestSuite() { peer_ = new HttpPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  static HttpPeer* peer_;
};
HttpPeer* DeskHttpText::peer_ = nullptr;

// Every case starts with text set to "stale", so a failure must also clear the output. The limit
// lies between 102399 and 102400 bytes. It applies both with a Content-Length header and when
// bytes are only counted while reading. Non-ASCII bytes must come back unchanged. A redirect must
// be followed. A redirect loop is a transport failure.
TEST_F(DeskHttpText, ShouldGiveTheBodyOnlyForACompleteAnswerOf200) {
  ASSERT_GT(peer_->port(), 0);
  struct Case {
    std::string path;
    FetchResult want;
    std::string text;
  } cases[] = {
      {"/text", FetchResult::kOk, "abc"},
      {"/sized?3", FetchResult::kOk, "xxx"},
      {"/sized?0", FetchResult::kOk, ""},
      {"/sized?102399", FetchResult::kOk, std::string(102399, 'x')},
      {"/sized?102400", FetchResult::kTooLarge, ""},
      {"/sized?500000", FetchResult::kTooLarge, ""},
      {"/unsized?102399", FetchResult::kOk, std::string(102399, 'y')},
      {"/unsized?102400", FetchResult::kTooLarge, ""},  // no length header: counted while read
      {"/unsized?300000", FetchResult::kTooLarge, ""},
      {"/pieces", FetchResult::kOk, "0000000001000020000300004"},  // read to the end, not once
      {"/nul", FetchResult::kOk, "ab"},
      {"/gbk", FetchResult::kOk, "\xcc\xe1\xca\xbe\xd0\xc5\xcf\xa2"},
      {"/redirect", FetchResult::kOk, "abc"},
      {"/loop", FetchResult::kTransport, ""},
      {"/missing", FetchResult::kHttpStatus, ""},  // an error page is not the text
      {"/broken", FetchResult::kHttpStatus, ""},
      {"/agent", FetchResult::kOk, "Agent"},
  };
  for (auto& c : cases) {
    std::string text = "stale";
    FetchResult r = FetchText(peer_->Url(c.path).c_str(), Quick(), &text);
    EXPECT_EQ(r, c.want) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  // The optional fourth argument reports the HTTP status even when the result is not kOk.
  long status = 0;
  std::string text;
  FetchText(peer_->Url("/missing").c_str(), Quick(), &text, &status);
  EXPECT_EQ(status, 404);
}

// The total timeout of 400 ms must cut off a path that answers slowly. A timeout leaves the text
// empty.
TEST_F(DeskHttpText, ShouldGiveUpOnASlowAnswerWithinItsTimeOut) {
  FetchOptions o = Quick();
  o.totalTimeoutMs = 400;
  std::string text;
  EXPECT_EQ(FetchText(peer_->Url("/slow?3000").c_str(), o, &text), FetchResult::kTimeout);
  EXPECT_EQ(text, "");
}

// The listening socket lives only inside this block. Its port is recorded while bound and is
// closed by the time it is used, so a connection is refused: kTransport, not kBadUrl.
TEST_F(DeskHttpText, ShouldRefuseWhatIsNotAUsableUrl) {
  int closed = 0;
  {
    // A port that was free a moment ago and has no listener now.
    platform::Socket s = platform::ListenTcp("127.0.0.1", 0, 1);
    ASSERT_TRUE(s.valid());
    closed = platform::LocalPort(s.fd());
  }
  // Over 300 characters, which must be refused as a bad URL even though host and path are valid.
  std::string longUrl = peer_->Url("/text?") + std::string(300, 'a');
  struct Case {
    const char* url;
    FetchResult want;
  } cases[] = {
      {nullptr, FetchResult::kBadUrl},
      {"", FetchResult::kBadUrl},
      {longUrl.c_str(), FetchResult::kBadUrl},
      {"not a url", FetchResult::kBadUrl},
      {"file:///etc/passwd", FetchResult::kBadUrl},
      {"ftp://127.0.0.1/x", FetchResult::kBadUrl},
      {"http://", FetchResult::kBadUrl},
  };
  for (auto& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(FetchText(c.url, Quick(), &text), c.want) << (c.url ? c.url : "(null)");
    EXPECT_EQ(text, "");
  }
  std::string text;
  std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/";
  EXPECT_EQ(FetchText(refused.c_str(), Quick(), &text), FetchResult::kTransport);
  // A null output pointer counts as a bad request even for a good URL.
  EXPECT_EQ(FetchText(peer_->Url("/text").c_str(), Quick(), nullptr), FetchResult::kBadUrl);
}

// The size includes the NUL, so size n leaves room for n - 1 bytes of text. At size 5 there is
// room for 4 bytes: "A", one pair and half of the next pair, so the half pair is dropped and 3
// bytes remain. At size 3, "A" plus half a pair becomes just "A".
TEST(DeskHttpCopy, ShouldZeroTheBufferAndNeverSplitAGbkPair) {
  const std::string gbk = "A\xcc\xe1\xca\xbe";  // "A提示"
  struct Case {
    std::string text;
    int size;
    std::string want;
  } cases[] = {
      {gbk, 6, gbk},
      {gbk, 5, "A\xcc\xe1"},  // room for 4: the second character would be cut in half
      {gbk, 4, "A\xcc\xe1"},
      {gbk, 3, "A"},
      {gbk, 2, "A"},
      {gbk, 1, ""},
      {std::string("ab\0cd", 5), 10, "ab"},
      {"abc", 4, "abc"},
      {"abc", 3, "ab"},
  };
  for (auto& c : cases) {
    // Four extra '#' bytes past the declared size catch any write beyond it. Every byte from the
    // text's end up to the size must be NUL.
    std::vector<char> buf(static_cast<size_t>(c.size) + 4, '#');
    CopyTextToBuffer(c.text, buf.data(), c.size);
    EXPECT_EQ(std::string(buf.data()), c.want) << c.size;
    for (int i = static_cast<int>(c.want.size()); i < c.size; ++i) ASSERT_EQ(buf[i], '\0');
    for (size_t i = static_cast<size_t>(c.size); i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "past the buffer";
  }
  char one = '#';
  // A null buffer, zero size or negative size must leave memory untouched.
  CopyTextToBuffer("abc", nullptr, 5);
  CopyTextToBuffer("abc", &one, 0);
  CopyTextToBuffer("abc", &one, -1);
  EXPECT_EQ(one, '#');
}

// Four threads fetch from their own peer at the same time. Each writes only its own slot in got,
// so the vector needs no lock.
TEST(DeskHttpTextConcurrentTest, ShouldFetchFromSeveralThreadsAtOnce) {
  HttpPeer peer;
  ASSERT_GT(peer.port(), 0);
  std::vector<std::thread> threads;
  std::vector<std::string> got(4);
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { FetchText(peer.Url("/text").c_str(), Quick(), &got[i]); });
  for (auto& t : threads) t.join();
  for (auto& g : got) EXPECT_EQ(g, "abc");
}
