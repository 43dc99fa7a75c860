// The request head reader of the status endpoint: complete, incomplete and refused heads, and
// every split of a good one.
#include <gtest/gtest.h>

#include <string>

#include "relay/status/StatusRequest.h"

namespace {

using kx::relay::ParseStatusRequest;
using kx::relay::StatusRequest;

// One table row. Method and path stay empty for any result but kComplete, because the parser
// writes out only then.
struct Case {
  const char* name;
  std::string bytes;
  StatusRequest::Result result;
  const char* method;
  const char* path;
};

TEST(StatusRequestTest, ShouldReadOnlyWellFormedHeads) {
  // The rows cover both line endings, dropped queries, kept non-GET methods and each kind of
  // refusal. The last two rows exceed kStatusRequestMax, one without an ending and one with it.
  const Case cases[] = {
      {"plain", "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", StatusRequest::kComplete, "GET", "/metrics"},
      {"query dropped", "GET /status?pretty=1 HTTP/1.0\r\n\r\n", StatusRequest::kComplete, "GET", "/status"},
      {"bare line feeds", "HEAD / HTTP/1.1\nAccept: */*\n\n", StatusRequest::kComplete, "HEAD", "/"},
      {"other method kept", "POST /status HTTP/1.1\r\n\r\n", StatusRequest::kComplete, "POST", "/status"},
      {"no end yet", "GET /metrics HTTP/1.1\r\nHost: x\r\n", StatusRequest::kIncomplete, "", ""},
      {"nothing", "", StatusRequest::kIncomplete, "", ""},
      {"no version", "GET /metrics\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"version 2", "GET / HTTP/2\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"double space", "GET  / HTTP/1.1\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"extra word", "GET / HTTP/1.1 x\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"control byte", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), StatusRequest::kInvalid, "", ""},
      {"high byte", "GET /\xc4\xe3 HTTP/1.1\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"empty line first", "\r\n\r\n", StatusRequest::kInvalid, "", ""},
      {"endless head", "GET / HTTP/1.1\r\n" + std::string(kx::relay::kStatusRequestMax, 'a'), StatusRequest::kInvalid,
       "", ""},
      {"head too long", "GET / HTTP/1.1\r\nX: " + std::string(kx::relay::kStatusRequestMax, 'a') + "\r\n\r\n",
       StatusRequest::kInvalid, "", ""},
  };
  // A fresh StatusRequest per row means leftovers from an earlier row cannot satisfy the empty
  // expectations.
  for (const Case& c : cases) {
    StatusRequest req;
    EXPECT_EQ(ParseStatusRequest(c.bytes, &req), c.result) << c.name;
    EXPECT_EQ(req.method, c.method) << c.name;
    EXPECT_EQ(req.path, c.path) << c.name;
  }
}

TEST(StatusRequestTest, ShouldWaitForTheWholeHeadInEverySplit) {
  const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Every strict prefix must be incomplete, from the empty string up to one byte short of the
  // final line feed. The longest cut ends in CR LF CR, which neither end marker matches.
  for (size_t cut = 0; cut < head.size(); ++cut) {
    StatusRequest req;
    EXPECT_EQ(ParseStatusRequest(std::string_view(head).substr(0, cut), &req), StatusRequest::kIncomplete) << cut;
  }
  StatusRequest req;
  ASSERT_EQ(ParseStatusRequest(head, &req), StatusRequest::kComplete);
  EXPECT_EQ(req.path, "/metrics");
}

}  // namespace
