/*
 * Tests the HTTP exchange layer. A request is written into an ExchangeBuffer record, and
 * HttpWorker performs it on a worker thread and writes back a response record, while
 * FetchWithTimeout pumps events until the worker ends or the clock passes the deadline. Servers
 * run locally: HttpServer answers through httplib routes, and RawHttpServer records raw request
 * bytes and sends scripted replies. The fixture points the process cookie store at a file of its
 * own for each test, and at teardown checks that every worker has finished. The groups cover
 * record layouts, the bytes sent, refused requests, redirects, TLS, cookies, the header capture
 * size, bad servers, time-outs and thread reuse.
 */
#include "search/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "search/exchange_worker.h"
#include "support/certificate.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::HttpServer;
using testing::RawConnection;
using testing::RawHttpServer;
using testing::TempDir;
using testing::TestCertificate;
using namespace std::chrono_literals;

// Test byte strings are taken as GBK text as they stand.
Text G(std::string_view bytes) { return Text::FromGbk(bytes); }

// The Accept line sent when the caller's extra headers carry no Accept line of their own.
constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";
// The User-Agent line sent unless the caller supplies one.
constexpr std::string_view kAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// ---- buffer and records --------------------------------------------------------------------

TEST(ExchangeBufferTest, RequestRecordIsEightZeroEndedTexts) {
  // The marker, then the seven fields, each ending in a zero byte, with empty fields as lone
  // zeros: 8 + 12 + 4 + 3 + 7 + 4 = 38 bytes.
  ExchangeBuffer buffer;
  const ExchangeRequest request{G("http://abc/"), G("GET"),      Text(),  Text(),
                                Text(),           G("X: 1\r\n"), G("a=1")};
  WriteRequestRecord(buffer, request);
  EXPECT_EQ(buffer.Bytes(), std::string("Quibsel\0http://abc/\0GET\0\0\0\0X: 1\r\n\0a=1\0", 38));
  // Reading the record back gives an equal request.
  EXPECT_EQ(ReadRequestRecord(buffer), request);
}

TEST(ExchangeBufferTest, ResponseRecordEndsWithALengthPrefixedBody) {
  // The marker and the header text each end in a zero, then comes a 4-byte length (04 00 00 00)
  // and the body raw, zero bytes included: 11 + 18 + 4 + 4 = 37 bytes.
  ExchangeBuffer buffer;
  const ExchangeResponse response{G("HTTP/1.1 200 OK\r\n"), std::string("b\0dy", 4)};
  WriteResponseRecord(buffer, response);
  EXPECT_EQ(buffer.Bytes(), std::string("Quibsel_OK\0HTTP/1.1 200 OK\r\n\0\x04\0\0\0b\0dy", 37));
  EXPECT_EQ(ReadResponseRecord(buffer), response);
  // TakeResponseRecord reads the record and also empties the buffer.
  EXPECT_EQ(TakeResponseRecord(buffer), response);
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(ExchangeBufferTest, ATextIsCutAtItsFirstZeroByte) {
  // Writing stops at the first zero, and reading past the last text gives nullopt.
  ExchangeBuffer buffer;
  buffer.WriteText(Text::FromGbk(std::string_view("ab\0cd", 5)));
  buffer.WriteText(G("e"));
  buffer.Seek(0);
  EXPECT_EQ(buffer.ReadText(), G("ab"));
  EXPECT_EQ(buffer.ReadText(), G("e"));
  EXPECT_EQ(buffer.ReadText(), std::nullopt);
}

TEST(ExchangeBufferTest, WritingInTheMiddleOverwritesAndGrows) {
  // WriteBytes writes a 4-byte length before its bytes, starting at the current position. Here it
  // overwrites from offset 2 and grows the 7-byte buffer to 2 + 4 + 3 = 9 bytes.
  ExchangeBuffer buffer;
  buffer.WriteText(G("abcdef"));
  buffer.Seek(2);
  buffer.WriteBytes("xyz");
  EXPECT_EQ(buffer.Bytes(), std::string("ab\x03\0\0\0xyz", 9));
  buffer.Truncate();
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Position(), 0u);
}

// write prepares the buffer contents that the read must refuse.
struct BadRecordCase {
  const char* name;
  std::function<void(ExchangeBuffer&)> write;
};

// Test listings show the row's name.
void PrintTo(const BadRecordCase& row, std::ostream* out) { *out << row.name; }

class BadResponseRecordTest : public ::testing::TestWithParam<BadRecordCase> {};

// Each malformed buffer reads as no record rather than as a partial one.
TEST_P(BadResponseRecordTest, ReadsNothing) {
  ExchangeBuffer buffer;
  GetParam().write(buffer);
  EXPECT_EQ(ReadResponseRecord(buffer), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadResponseRecordTest,
    ::testing::Values(BadRecordCase{"Empty", [](ExchangeBuffer&) {}},
                      BadRecordCase{"RequestRecord",
                                    [](ExchangeBuffer& buffer) {
                                      WriteRequestRecord(buffer, {.url = G("u")});
                                    }},
                      BadRecordCase{"NoBodyLength",
                                    [](ExchangeBuffer& buffer) {
                                      buffer.WriteText(G("Quibsel_OK"));
                                      buffer.WriteText(G("H"));
                                    }},
                      BadRecordCase{"BodyShorterThanItsLength",
                                    [](ExchangeBuffer& buffer) {
                                      buffer.WriteText(G("Quibsel_OK"));
                                      buffer.WriteText(G("H"));
                                      const std::size_t length_at = buffer.Position();
                                      buffer.WriteBytes("bod");
                                      buffer.Seek(length_at);
                                      // The text writes 04 and its zero over the first two length
                                      // bytes (03 00), so the length reads 4 while only three body
                                      // bytes follow.
                                      buffer.WriteText(G("\x04"));  // the length now says 4
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the request marker, the worker returns false and leaves the buffer as it found it.
TEST(HttpWorkerTest, WritesNothingForABufferWithoutTheRequestMarker) {
  HttpExchange exchange;
  exchange.buffer.WriteText(G("Quibsel_OK"));
  EXPECT_FALSE(HttpWorker(exchange));
  EXPECT_EQ(exchange.buffer.Bytes(), std::string("Quibsel_OK\0", 11));
}

// ---- exchanges -----------------------------------------------------------------------------

class ExchangeTest : public ::testing::Test {
 protected:
  // Each test has its own cookie file, so cookies stored in one test never appear in another.
  void SetUp() override { CookieStore::Process().Reopen(dir_ / "cookies.dat"); }
  void TearDown() override {
    // Every exchange must end its worker within 10 seconds of the test.
    EXPECT_TRUE(WaitForHttpWorkers(10s)) << "a worker outlived its exchange";
  }

  // The clock stands still: only the worker's end can finish the wait.
  std::string Fetch(const std::string& url, const Text& post_data = {}, const Text& verb = {},
                    const Text& extra_headers = {}, Text* header_text = nullptr) {
    // A time-out of 0 selects the 90-second default shown in the time-out cases. header_text is
    // filled only when the caller passes one.
    return FetchWithTimeout(
        pump_, clock_,
        {.url = G(url), .verb = verb, .extra_headers = extra_headers, .post_data = post_data}, 0,
        header_text);
  }

  TempDir dir_;
  ManualEventPump pump_;
  FixedClock clock_;
};

// header_lines use the single word Referer as a placeholder for a Referer line that carries the
// request URL.
struct WireCase {
  const char* name;
  std::string verb;
  std::string extra_headers;
  std::string post_data;
  std::string request_line;
  std::vector<std::string> header_lines;  // all but Host, in order
  std::string body;
};

void PrintTo(const WireCase& row, std::ostream* out) { *out << row.name; }

class ExchangeWireTest : public ExchangeTest, public ::testing::WithParamInterface<WireCase> {};

// Skips the request line and collects lines up to the blank line. Host is left out because its
// port changes from run to run.
std::vector<std::string> HeaderLinesWithoutHost(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = head.find("\r\n") + 2;
  for (;;) {
    const std::size_t end = head.find("\r\n", start);
    // end == start is the empty line that ends the head.
    if (end == std::string::npos || end == start) break;
    std::string line = head.substr(start, end - start);
    if (!line.starts_with("Host: ")) lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

// The raw server records the bytes exactly as sent, so the request line, the header order, Host
// with the server's port, and the body can each be checked.
TEST_P(ExchangeWireTest, SendsTheseBytes) {
  const WireCase& row = GetParam();
  RawHttpServer server(RawHttpServer::AnswerOk("ok"));
  const std::string url = server.Url("/search.action?q=1");
  EXPECT_EQ(Fetch(url, G(row.post_data), G(row.verb), G(row.extra_headers)), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  const std::size_t head_end = request.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << request;
  const std::string head = request.substr(0, head_end + 2);
  EXPECT_EQ(head.substr(0, head.find("\r\n")), row.request_line);
  std::vector<std::string> expected = row.header_lines;
  for (std::string& line : expected) {
    // The default Referer is the requested URL itself.
    if (line == "Referer") line = "Referer: " + url;
  }
  EXPECT_EQ(HeaderLinesWithoutHost(head), expected) << head;
  EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(request.substr(head_end + 4), row.body);
}

// Default lines in the order they are sent.
const std::vector<std::string> kDefaultLines = {std::string(kAgent), std::string(kDefaultAccept),
                                                "Referer", "Accept-Language: zh-cn"};

// An empty or lowercase verb is sent as GET. Extra lines follow the agent, in the caller's order.
// A caller's line in any letter case keeps its default out, and a caller's User-Agent takes the
// first place. POST adds a form content type and the body's length, 7 for a=1&b=2, and POST
// without data adds neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeWireTest,
    ::testing::Values(
        WireCase{"GetWithDefaults", "GET", "", "", "GET /search.action?q=1 HTTP/1.1", kDefaultLines,
                 ""},
        WireCase{"EmptyVerbIsGet", "", "", "", "GET /search.action?q=1 HTTP/1.1", kDefaultLines,
                 ""},
        WireCase{"LowerCaseGet", "get", "", "", "GET /search.action?q=1 HTTP/1.1", kDefaultLines,
                 ""},
        WireCase{"ExtraLinesFirstInTheirOrder",
                 "GET",
                 "X-One: 1\r\nX-Two: 2\r\n",
                 "",
                 "GET /search.action?q=1 HTTP/1.1",
                 {std::string(kAgent), "X-One: 1", "X-Two: 2", std::string(kDefaultAccept),
                  "Referer", "Accept-Language: zh-cn"},
                 ""},
        WireCase{"OwnAcceptInLowerCaseKeepsTheDefaultOut",
                 "GET",
                 "accept: text/html\r\n",
                 "",
                 "GET /search.action?q=1 HTTP/1.1",
                 {std::string(kAgent), "accept: text/html", "Referer", "Accept-Language: zh-cn"},
                 ""},
        WireCase{"OwnRefererAndLanguageKept",
                 "GET",
                 "REFERER: http://elsewhere/\r\nAccept-Language: en\r\n",
                 "",
                 "GET /search.action?q=1 HTTP/1.1",
                 {std::string(kAgent), "REFERER: http://elsewhere/", "Accept-Language: en",
                  std::string(kDefaultAccept)},
                 ""},
        WireCase{"UserAgentLineReplacesTheAgent",
                 "GET",
                 "User-Agent: Tester/1.0\r\n",
                 "",
                 "GET /search.action?q=1 HTTP/1.1",
                 {"User-Agent: Tester/1.0", std::string(kDefaultAccept), "Referer",
                  "Accept-Language: zh-cn"},
                 ""},
        WireCase{
            "PostWithData",
            "POST",
            "",
            "a=1&b=2",
            "POST /search.action?q=1 HTTP/1.1",
            {std::string(kAgent), std::string(kDefaultAccept), "Referer", "Accept-Language: zh-cn",
             "Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"},
            "a=1&b=2"},
        WireCase{"PostKeepsOwnContentType",
                 "post",
                 "content-type: text/plain\r\n",
                 "x",
                 "POST /search.action?q=1 HTTP/1.1",
                 {std::string(kAgent), "content-type: text/plain", std::string(kDefaultAccept),
                  "Referer", "Accept-Language: zh-cn", "Content-Length: 1"},
                 "x"},
        WireCase{"PostWithoutData", "POST", "", "", "POST /search.action?q=1 HTTP/1.1",
                 kDefaultLines, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A verb other than GET or POST returns empty text and clears the stale header text. The probe
// fetch shows that the server received only the later request.
TEST_F(ExchangeTest, AnotherVerbIsRefusedBeforeAnythingReachesTheServer) {
  RawHttpServer server(RawHttpServer::AnswerOk("ok"));
  Text header_text = G("stale");
  EXPECT_EQ(Fetch(server.Url("/put"), G("data"), G("PUT"), Text(), &header_text), "");
  EXPECT_EQ(header_text, Text());
  EXPECT_EQ(Fetch(server.Url("/probe")), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests()[0].starts_with("GET /probe ")) << server.Requests()[0];
}

struct RefusedCase {
  const char* name;
  std::string path;  // after the server's address
  std::string extra_headers;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class ExchangeRefusedTest : public ExchangeTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

// The URL also goes into the Referer line: a line break in it would be a header of its own.
TEST_P(ExchangeRefusedTest, NothingReachesTheServer) {
  // A stale header text shows that a refused exchange clears it.
  RawHttpServer server(RawHttpServer::AnswerOk("ok"));
  Text header_text = G("stale");
  EXPECT_EQ(
      Fetch(server.Url(GetParam().path), {}, G("GET"), G(GetParam().extra_headers), &header_text),
      "");
  EXPECT_EQ(header_text, Text());
  EXPECT_EQ(Fetch(server.Url("/probe")), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests()[0].starts_with("GET /probe ")) << server.Requests()[0];
}

// Control characters (CR, LF, tab, DEL) anywhere in the URL, and a lone CR, a lone LF or an escape
// byte in the extra headers, each refuse the whole exchange.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeRefusedTest,
    ::testing::Values(RefusedCase{"CrLfInTheUrl", "/search.action?page=2\r\nX-Injected: yes", ""},
                      RefusedCase{"LfInTheUrl", "/search.action?page=2\nX-Injected: yes", ""},
                      RefusedCase{"TabInTheUrl", "/search.action?page=\t2", ""},
                      RefusedCase{"DeleteInTheUrl", "/search.action?page=2\x7F", ""},
                      RefusedCase{"LoneLfInTheExtraHeaders", "/p", "X-A: 1\nX-Injected: yes\r\n"},
                      RefusedCase{"LoneCrInTheExtraHeaders", "/p", "X-A: 1\rX-Injected: yes\r\n"},
                      RefusedCase{"EscapeInTheExtraHeaders", "/p", "X-A: \x1B[2J\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, ANamedProxyCarriesTheRequest) {
  RawHttpServer proxy(RawHttpServer::AnswerOk("proxied"));
  // The proxy text comes with blanks around it, so it must be trimmed. The host in the URL is
  // never contacted; the proxy receives a request that names it.
  const std::string proxy_text = " 127.0.0.1:" + std::to_string(proxy.Port()) + " ";
  EXPECT_EQ(FetchWithTimeout(
                pump_, clock_,
                {.url = G("http://vellora.test/p?q=1"), .verb = G("GET"), .proxy = G(proxy_text)}),
            "proxied");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_NE(proxy.Requests()[0].find("vellora.test"), std::string::npos);
}

// Redirects are followed, and the header text comes from the final answer only, so no 302 appears
// in it.
TEST_F(ExchangeTest, FollowsRedirectsAndHandsBackTheFinalHeaderText) {
  HttpServer server;
  server.Routes().Get("/from", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/to");
  });
  server.Routes().Get("/to", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("arrived", "text/plain");
  });
  server.Start();
  Text header_text;
  EXPECT_EQ(Fetch(server.Url("/from"), {}, {}, {}, &header_text), "arrived");
  const std::string& head = header_text.Bytes();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("\r\nContent-Length: 7\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("302"), std::string::npos) << head;
}

struct TlsCase {
  const char* name;
  std::string certificate_names;
  // ca_file is set only for a trusted certificate; otherwise the exchange gets no CA file from the
  // test.
  bool trusted;     // the certificate is in the CA file given to the exchange
  bool redirected;  // reached through a redirect from a plain http address
  std::string body;
};

void PrintTo(const TlsCase& row, std::ostream* out) { *out << row.name; }

class ExchangeTlsTest : public ExchangeTest, public ::testing::WithParamInterface<TlsCase> {};

// A plain server redirects to a TLS server presenting the test certificate. An unknown issuer, or
// a certificate for another host name, ends the exchange with no body and no header text.
TEST_P(ExchangeTlsTest, FollowsToHttpsAndChecksTheCertificate) {
  const TlsCase& row = GetParam();
  const TestCertificate certificate(row.certificate_names);
  certificate.WritePem(dir_ / "ca.pem");
  const testing::HttpsRedirect servers(certificate);
  ExchangeRequest request{
      .url = G(row.redirected ? servers.plain.Url("/from") : servers.secure.Url("/to"))};
  if (row.trusted) request.ca_file = dir_ / "ca.pem";
  Text header_text;
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, request, 0, &header_text), row.body);
  // The header text starts with the status line exactly when a body came back.
  EXPECT_EQ(header_text.Bytes().starts_with("HTTP/1.1 200 OK\r\n"), !row.body.empty())
      << header_text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeTlsTest,
    ::testing::Values(TlsCase{"RedirectToHttps", "DNS:localhost,IP:127.0.0.1", true, true,
                              "secure"},
                      TlsCase{"HttpsAddress", "DNS:localhost,IP:127.0.0.1", true, false, "secure"},
                      TlsCase{"UnknownIssuer", "DNS:localhost,IP:127.0.0.1", false, true, ""},
                      TlsCase{"CertificateForAnotherHost", "DNS:elsewhere.test", true, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A POST answered with 302 is repeated as a GET to the Location, without a body or a
// Content-Length.
TEST_F(ExchangeTest, APostRedirectedBy302FetchesTheTargetWithoutABody) {
  RawHttpServer server([](RawConnection& connection) {
    if (connection.Request().starts_with("POST ")) {
      connection.Send(
          "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
    } else {
      connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nto");
    }
  });
  EXPECT_EQ(Fetch(server.Url("/from"), G("a=1"), G("POST")), "to");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].starts_with("GET /to HTTP/1.1\r\n")) << requests[1];
  EXPECT_EQ(requests[1].find("Content-Length"), std::string::npos) << requests[1];
}

// Set-Cookie lines are stored in arrival order under the answering host, with path / whether or
// not the line gave one. The next request sends them joined in that order.
TEST_F(ExchangeTest, SetCookieLinesAreStoredInOrderAndSentNextTime) {
  HttpServer server;
  server.Routes().Get("/set", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "b=2; path=/");
    response.set_header("Set-Cookie", "a=1");
    response.set_content("set", "text/plain");
  });
  server.Routes().Get("/check", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  server.Start();
  EXPECT_EQ(Fetch(server.Url("/set")), "set");
  const std::vector<Cookie> cookies = CookieStore::Process().Cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], (Cookie{"127.0.0.1", false, "/", false, 0, "b", "2"}));
  EXPECT_EQ(cookies[1], (Cookie{"127.0.0.1", false, "/", false, 0, "a", "1"}));
  EXPECT_EQ(Fetch(server.Url("/check")), "b=2; a=1");
}

// `head` with a filler line that makes it `size` bytes long (its blank line not counted); as it
// stands when it is that long already.
std::string PadHead(std::string head, std::size_t size) {
  const std::string filler_start = "X-Filler: ";
  // The filler line costs its name plus CR LF. For example, a 50-byte head padded to 100 gets 100
  // − 50 − 10 − 2 = 38 f's, so the line is 50 bytes.
  if (head.size() + filler_start.size() + 2 > size) return head;
  head += filler_start + std::string(size - head.size() - filler_start.size() - 2, 'f') + "\r\n";
  return head;
}

// The raw header text of a response whose head is exactly `size` bytes, with a cookie in it.
std::string HeadOfSize(std::size_t size) {
  // The head ends with the CR LF of its last line; the blank line is added by the caller.
  return PadHead("HTTP/1.1 200 OK\r\nSet-Cookie: big=1\r\nContent-Length: 4\r\n", size);
}

struct HeadSizeCase {
  const char* name;
  std::size_t size;
  bool captured;
};

void PrintTo(const HeadSizeCase& row, std::ostream* out) { *out << row.name; }

class ExchangeHeadSizeTest : public ExchangeTest,
                             public ::testing::WithParamInterface<HeadSizeCase> {};

// A head one byte shorter than the header buffer fits with its terminating zero. A longer head is
// not captured, and its cookies are not stored either, yet the body still comes back.
TEST_P(ExchangeHeadSizeTest, CapturesOnlyWhatFitsTheHeaderBuffer) {
  const std::string head = HeadOfSize(GetParam().size);
  ASSERT_EQ(head.size(), GetParam().size);
  RawHttpServer server(RawHttpServer::Answer(head + "\r\nbody"));
  Text header_text;
  EXPECT_EQ(Fetch(server.Url("/"), {}, {}, {}, &header_text), "body");
  if (GetParam().captured) {
    EXPECT_EQ(header_text, G(head));
    EXPECT_EQ(CookieStore::Process().Cookies().size(), 1u);
  } else {
    EXPECT_EQ(header_text, Text());
    EXPECT_TRUE(CookieStore::Process().Cookies().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeHeadSizeTest,
                         ::testing::Values(HeadSizeCase{"FitsWithItsZero", 1023, true},
                                           HeadSizeCase{"OneByteTooMany", 1024, false},
                                           HeadSizeCase{"FarTooLong", 70000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
  const char* name;
  std::string head;
  ExchangeAnswer answer;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class AnswerOfHeadTest : public ::testing::TestWithParam<AnswerCase> {};

// The status is read as three digits after HTTP/, and the Retry-After name matches in any letter
// case, with its value trimmed. A 65-character value is dropped while the status is kept. Four
// digits, or a line that is not HTTP, give the empty answer.
TEST_P(AnswerOfHeadTest, ReadsTheStatusAndRetryAfter) {
  EXPECT_EQ(AnswerOfHead(GetParam().head), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, AnswerOfHeadTest,
    ::testing::Values(
        AnswerCase{"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", {200, ""}},
        AnswerCase{
            "SecondsAnyCase", "HTTP/1.1 429 Too Many\r\nretry-after:  120 \r\n", {429, "120"}},
        AnswerCase{"Date",
                   "HTTP/1.0 503 Busy\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n",
                   {503, "Wed, 21 Oct 2015 07:28:00 GMT"}},
        AnswerCase{"NoReason", "HTTP/2 403\r\n", {403, ""}},
        AnswerCase{"OverlongRetryAfter",
                   "HTTP/1.1 429 x\r\nRetry-After: " + std::string(65, '9') + "\r\n",
                   {429, ""}},
        AnswerCase{"FourDigits", "HTTP/1.1 4290 x\r\nRetry-After: 5\r\n", {}},
        AnswerCase{"NotHttp", "ICY 200 OK\r\n", {}}, AnswerCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The status and Retry-After are reported even when the 5000-byte head is too long for
// header_text.
TEST_F(ExchangeTest, TheAnswerComesBackBesideTheBodyAlsoWithAHeadTooLongToCapture) {
  RawHttpServer server(RawHttpServer::Answer(
      PadHead("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\nContent-Length: 4\r\n", 5000) +
      "\r\nslow"));
  Text header_text;
  ExchangeAnswer answer;
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, {.url = G(server.Url("/"))}, 0, &header_text, &answer),
            "slow");
  EXPECT_EQ(header_text, Text());
  EXPECT_EQ(answer, (ExchangeAnswer{429, "60"}));

  // A failed exchange leaves no answer of an earlier one.
  RawHttpServer closing(RawHttpServer::Answer(""));
  // A failed exchange resets the answer to empty rather than leaving the earlier 429.
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, {.url = G(closing.Url("/"))}, 0, nullptr, &answer), "");
  EXPECT_EQ(answer, ExchangeAnswer{});
}

struct RedirectCookieCase {
  const char* name;
  std::size_t redirect_head_size;  // 0: as short as it comes
  std::size_t final_head_size;
  // cookies lists the cookies the store must end with.
  std::vector<std::string> cookies;  // "name=value", in the order they were set
};

void PrintTo(const RedirectCookieCase& row, std::ostream* out) { *out << row.name; }

class ExchangeRedirectCookieTest : public ExchangeTest,
                                   public ::testing::WithParamInterface<RedirectCookieCase> {};

// Each answer of a redirect chain is its own response: its Set-Cookie lines count, and so does
// the size of its head.
TEST_P(ExchangeRedirectCookieTest, StoresTheCookiesOfEveryAnswer) {
  const RedirectCookieCase& row = GetParam();
  const std::string redirect = PadHead(
      "HTTP/1.1 302 Found\r\nLocation: /to\r\nSet-Cookie: hop=1\r\nContent-Length: 0\r\n"
      "Connection: close\r\n",
      row.redirect_head_size);
  const std::string final_head =
      PadHead("HTTP/1.1 200 OK\r\nSet-Cookie: end=2\r\nContent-Length: 4\r\nConnection: close\r\n",
              row.final_head_size);
  RawHttpServer server([&](RawConnection& connection) {
    // The first request is answered with the redirect, and every other request with the final
    // answer.
    connection.Send(connection.Request().starts_with("GET /from ") ? redirect + "\r\n"
                                                                   : final_head + "\r\nbody");
  });
  Text header_text;
  EXPECT_EQ(Fetch(server.Url("/from"), {}, {}, {}, &header_text), "body");
  // Only the final head is captured, and only if it fits the header buffer.
  EXPECT_EQ(header_text, final_head.size() < kExchangeHeaderBufferBytes ? G(final_head) : Text());
  std::vector<std::string> cookies;
  for (const Cookie& cookie : CookieStore::Process().Cookies()) {
    EXPECT_EQ(cookie.domain, "127.0.0.1");
    cookies.push_back(cookie.name + "=" + cookie.value);
  }
  EXPECT_EQ(cookies, row.cookies);
}

// Each head's size is judged on its own. A too-long redirect head loses its cookie while the final
// one is still stored, and the other way round.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeRedirectCookieTest,
    ::testing::Values(RedirectCookieCase{"BothAnswersSetOne", 0, 0, {"hop=1", "end=2"}},
                      RedirectCookieCase{
                          "RedirectHeadFitsWithItsZero", 1023, 0, {"hop=1", "end=2"}},
                      RedirectCookieCase{"RedirectHeadOneByteTooMany", 1024, 0, {"end=2"}},
                      RedirectCookieCase{"FinalHeadOneByteTooMany", 0, 1024, {"hop=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Cookies do not tell ports apart, so the two servers go by different host names.
TEST_F(ExchangeTest, ACookieIsFiledUnderTheHostThatSentIt) {
  // The second server is reached as localhost and the first as 127.0.0.1. The first redirects to
  // the second, so each cookie is filed under its own host and sent back only to that host.
  HttpServer second;
  second.Routes().Get("/to", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "second=2");
    response.set_content("arrived", "text/plain");
  });
  const auto echo = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  };
  second.Routes().Get("/check", echo);
  second.Start();
  const std::string second_url = "http://localhost:" + std::to_string(second.Port());
  HttpServer first;
  first.Routes().Get("/from", [&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "first=1");
    response.set_redirect(second_url + "/to");
  });
  first.Routes().Get("/check", echo);
  first.Start();

  EXPECT_EQ(Fetch(first.Url("/from")), "arrived");
  const std::vector<Cookie> cookies = CookieStore::Process().Cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], (Cookie{"127.0.0.1", false, "/", false, 0, "first", "1"}));
  EXPECT_EQ(cookies[1], (Cookie{"localhost", false, "/", false, 0, "second", "2"}));
  EXPECT_EQ(Fetch(first.Url("/check")), "first=1");
  EXPECT_EQ(Fetch(second_url + "/check"), "second=2");
}

// Only a line whose name is Set-Cookie, in any case, makes a cookie; a name that merely contains
// it does not.
TEST_F(ExchangeTest, OnlyLinesStartingWithSetCookieMakeCookies) {
  RawHttpServer server(
      RawHttpServer::Answer("HTTP/1.1 200 OK\r\nX-Set-Cookie: fake=1\r\nset-cookie: real=2\r\n"
                            "Content-Length: 2\r\n\r\nok"));
  EXPECT_EQ(Fetch(server.Url("/")), "ok");
  const std::vector<Cookie> cookies = CookieStore::Process().Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "real");
}

// A body of exactly kMaxExchangeBodyBytes comes back whole; the bad-server cases show one byte
// more gives nothing.
TEST_F(ExchangeTest, ABodyAtTheLimitComesBackWhole) {
  HttpServer server;
  server.Routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kMaxExchangeBodyBytes, 'b'), "text/plain");
  });
  server.Start();
  EXPECT_EQ(Fetch(server.Url("/")).size(), kMaxExchangeBodyBytes);
}

TEST_F(ExchangeTest, AnHttpErrorStatusStillGivesItsBody) {
  RawHttpServer server(RawHttpServer::Answer(
      "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops"));
  Text header_text;
  EXPECT_EQ(Fetch(server.Url("/"), {}, {}, {}, &header_text), "oops");
  EXPECT_TRUE(header_text.Bytes().starts_with("HTTP/1.1 500 Oops\r\n"));
}

// ---- what a server may get wrong -----------------------------------------------------------

struct BadServerCase {
  const char* name;
  // start sets up whichever server the case needs and returns its URL. The servers belong to the
  // test, so they outlive the fetch.
  std::function<std::string(HttpServer&, std::unique_ptr<RawHttpServer>&)> start;
};

void PrintTo(const BadServerCase& row, std::ostream* out) { *out << row.name; }

class ExchangeBadServerTest : public ExchangeTest,
                              public ::testing::WithParamInterface<BadServerCase> {};

// The real clock and a one-second time-out end the cases that stall. Every case must give empty
// text, clear the stale header text and leave no worker running.
TEST_P(ExchangeBadServerTest, GivesTheEmptyResultAndLeavesNoThread) {
  HttpServer server;
  std::unique_ptr<RawHttpServer> raw;
  const std::string url = GetParam().start(server, raw);
  const SystemClock clock;
  Text header_text = G("stale");
  EXPECT_EQ(FetchWithTimeout(pump_, clock, {.url = G(url)}, 1, &header_text), "");
  EXPECT_EQ(header_text, Text());
  EXPECT_TRUE(WaitForHttpWorkers(10s));
}

// Promises a million-byte body and then sends one byte every 20 ms until sending or pausing fails.
// The exchange never completes, so only the deadline ends it.
RawHttpServer::Responder Trickle() {
  return [](RawConnection& connection) {
    if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
    while (connection.Send("x") && connection.Pause(20ms)) {
    }
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeBadServerTest,
    ::testing::Values(
        BadServerCase{"EndlessTrickle",
                      [](HttpServer&, std::unique_ptr<RawHttpServer>& raw) {
                        raw = std::make_unique<RawHttpServer>(Trickle());
                        return raw->Url("/");
                      }},
        BadServerCase{
            "BodyOverTheLimit",
            [](HttpServer& server, std::unique_ptr<RawHttpServer>&) {
              server.Routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(std::string(kMaxExchangeBodyBytes + 1, 'b'), "text/plain");
              });
              server.Start();
              return server.Url("/");
            }},
        BadServerCase{"ResetMidBody",
                      [](HttpServer&, std::unique_ptr<RawHttpServer>& raw) {
                        raw = std::make_unique<RawHttpServer>([](RawConnection& connection) {
                          connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" +
                                          std::string(1000, 'x'));
                          connection.Reset();
                        });
                        return raw->Url("/");
                      }},
        BadServerCase{"RedirectLoop",
                      [](HttpServer& server, std::unique_ptr<RawHttpServer>&) {
                        server.Routes().Get(
                            "/loop", [](const httplib::Request&, httplib::Response& response) {
                              response.set_redirect("/loop");
                            });
                        server.Start();
                        return server.Url("/loop");
                      }},
        BadServerCase{"GarbageInsteadOfHttp",
                      [](HttpServer&, std::unique_ptr<RawHttpServer>& raw) {
                        raw = std::make_unique<RawHttpServer>(
                            RawHttpServer::Answer("SSH-2.0-OpenSSH_9.2\r\n\r\nnot http at all"));
                        return raw->Url("/");
                      }},
        BadServerCase{"AcceptsAndNeverAnswers",
                      [](HttpServer&, std::unique_ptr<RawHttpServer>& raw) {
                        raw = std::make_unique<RawHttpServer>(
                            [](RawConnection& connection) { connection.WaitForPeerClose(); });
                        return raw->Url("/");
                      }},
        BadServerCase{"NobodyListens",
                      [](HttpServer&, std::unique_ptr<RawHttpServer>&) {
                        // The port comes from a server that is already gone, so no one listens on
                        // it.
                        int port = 0;
                        {
                          RawHttpServer gone(RawHttpServer::AnswerOk(""));
                          port = gone.Port();
                        }
                        return "http://127.0.0.1:" + std::to_string(port) + "/";
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The hook first waits until the request has reached the server. It then moves the clock 1 s per
// dispatch, so the 5-second deadline passes during a live transfer, and the server must see the
// connection closed.
TEST_F(ExchangeTest, ATimedOutTransferIsCancelledAndItsConnectionClosed) {
  RawHttpServer server([](RawConnection& connection) { connection.WaitForPeerClose(); });
  pump_.SetHook([&] {
    // Time runs only once the request is on the server, so there is a transfer to cancel.
    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    clock_.AdvanceSteady(1s);
    // Posting another event keeps the pump dispatching, so the hook runs again.
    pump_.PostEvent();
  });
  // The first event starts the chain of dispatches.
  pump_.PostEvent();
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, {.url = G(server.Url("/"))}, 5), "");
  EXPECT_TRUE(server.WaitForPeerCloses(1, 10s));
}

// ---- time-outs -----------------------------------------------------------------------------

struct TimeoutCase {
  const char* name;
  std::int32_t given_seconds;
  std::chrono::seconds effective;
};

void PrintTo(const TimeoutCase& row, std::ostream* out) { *out << row.name; }

class ExchangeTimeoutTest : public ExchangeTest,
                            public ::testing::WithParamInterface<TimeoutCase> {};

// A timer ticking every 100 ms runs inside the wait: it keeps the pump busy, and the exchange
// still ends exactly at its deadline.
TEST_P(ExchangeTimeoutTest, EndsAtTheDeadlineWhateverRunsInsideTheWait) {
  // Every dispatch moves the clock 100 ms. A 1 s deadline therefore gives 10 dispatches, the last
  // at 900 ms, and the wait ends exactly at 1 s.
  RawHttpServer server([](RawConnection& connection) { connection.WaitForPeerClose(); });
  const auto start = clock_.SteadyNow();
  std::vector<std::chrono::milliseconds> dispatched_at;
  pump_.SetHook([&] {
    dispatched_at.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.SteadyNow() - start));
    clock_.AdvanceSteady(100ms);
    pump_.PostEvent();
  });
  pump_.PostEvent();
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, {.url = G(server.Url("/"))}, GetParam().given_seconds),
            "");
  EXPECT_EQ(clock_.SteadyNow() - start, GetParam().effective);
  const auto ticks = static_cast<std::size_t>(GetParam().effective / 100ms);
  ASSERT_EQ(dispatched_at.size(), ticks);
  EXPECT_EQ(dispatched_at.back(), GetParam().effective - 100ms);
}

// Zero and negative time-outs mean 90 seconds, and a time-out longer than that default is kept as
// given.
INSTANTIATE_TEST_SUITE_P(Cases, ExchangeTimeoutTest,
                         ::testing::Values(TimeoutCase{"OneSecondGiven", 1, 1s},
                                           TimeoutCase{"ZeroMeansNinetySeconds", 0, 90s},
                                           TimeoutCase{"NegativeMeansNinetySeconds", -5, 90s},
                                           TimeoutCase{"LongerThanTheDefault", 120, 120s}),
                         [](const auto& info) { return std::string(info.param.name); });

// The worker's end wakes the wait, so at most two dispatches happen.
TEST_F(ExchangeTest, TheWorkersEndWakesTheWaitAtOnce) {
  RawHttpServer server(RawHttpServer::AnswerOk("quick"));
  // The clock never moves and no event comes: without the wake this would wait 90 s.
  EXPECT_EQ(Fetch(server.Url("/")), "quick");
  EXPECT_LE(pump_.DispatchCount(), 2);
}

// With the real clock, a stalled exchange ends once at least its one second has passed.
TEST_F(ExchangeTest, TheRealClockEndsAStalledExchange) {
  RawHttpServer server([](RawConnection& connection) { connection.WaitForPeerClose(); });
  const SystemClock clock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FetchWithTimeout(pump_, clock, {.url = G(server.Url("/"))}, 1), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

// While the outer fetch waits out the slow server's 300 ms pause, the hook runs a second fetch.
// Each gets its own result, so neither exchange's buffer or worker is shared.
TEST_F(ExchangeTest, AnExchangeInsideTheWaitHasItsOwnWorkerAndBuffer) {
  RawHttpServer slow([](RawConnection& connection) {
    connection.Pause(300ms);
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nouter");
  });
  RawHttpServer fast(RawHttpServer::AnswerOk("inner"));
  std::string inner;
  bool nested = false;
  pump_.SetHook([&] {
    if (!nested) {
      nested = true;
      inner = Fetch(fast.Url("/"));
    }
  });
  pump_.PostEvent();
  EXPECT_EQ(Fetch(slow.Url("/")), "outer");
  EXPECT_EQ(inner, "inner");
}

// Pools of the tests' own, never destroyed, as the process's pool: a worker may outlive a test.
WorkerThreads& TestPool(std::chrono::milliseconds reuse_grace) {
  // The reuse grace bounds how long Start waits for a worker that is letting go before it starts a
  // new thread.
  return *new WorkerThreads(reuse_grace);
}

// A worker that has called LettingGo is finishing its job. A Start made within the grace waits for
// it, and the next job runs on that same thread.
TEST(WorkerThreadsTest, TheNextJobWaitsForAWorkerLettingGoInsteadOfStartingAThread) {
  WorkerThreads& pool = TestPool(60s);
  std::promise<std::thread::id> first;
  ASSERT_TRUE(pool.Start([&] {
    pool.LettingGo();
    first.set_value(std::this_thread::get_id());
    std::this_thread::sleep_for(50ms);  // tearing its connection down
  }));
  const std::thread::id first_thread = first.get_future().get();
  std::promise<std::thread::id> second;
  ASSERT_TRUE(pool.Start([&] { second.set_value(std::this_thread::get_id()); }));
  EXPECT_EQ(second.get_future().get(), first_thread);
  EXPECT_TRUE(pool.WaitUntilNoneBusy(10s));
}

// A worker still in its job has not called LettingGo, so a new job gets a thread at once instead
// of waiting out the 60-second grace.
TEST(WorkerThreadsTest, AJobNestedInARunningTransferGetsAThreadAtOnce) {
  WorkerThreads& pool = TestPool(60s);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.Start([released] { released.wait(); }));
  std::promise<void> nested;
  std::future<void> nested_done = nested.get_future();
  // Started from a thread of its own, so a Start that waited out the grace fails the check
  // below rather than only slowing the test.
  std::thread starter([&] { EXPECT_TRUE(pool.Start([&] { nested.set_value(); })); });
  EXPECT_EQ(nested_done.wait_for(10s), std::future_status::ready);
  // The first job is released only after the check, so it stays busy throughout.
  release.set_value();
  starter.join();
  EXPECT_TRUE(pool.WaitUntilNoneBusy(10s));
}

}  // namespace
}  // namespace vellora
