/*
 * Tests the cookie store, HTTP requests and ReadUrl against local test servers. A CookieStore
 * parses the data a server would send, keeps cookies in order with per-domain limits, and saves
 * only cookies with an expiry to a Netscape-format file; bad or foreign files are moved aside, not
 * overwritten. A request is built from a connection, which is built from a session that holds the
 * fixture's CookieStore; Send runs the exchange, then Read is called until it returns zero. These
 * tests cover redirects, response heads, HTTPS with a CA file, cookies sent but not stored, Basic
 * credentials, proxies, Close from another thread and refusal of control bytes. ReadUrl is checked
 * for its request line, body limits, stalls and failed connections.
 */
#include "platform/internet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cookie_store.h"
#include "platform/url_read.h"
#include "support/certificate.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::HttpServer;
using testing::RawConnection;
using testing::RawHttpServer;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr std::time_t kYear2100 = 4102444800;  // Fri, 01 Jan 2100 00:00:00 GMT

// Builds Text from raw GBK bytes.
Text G(std::string_view bytes) { return Text::FromGbk(bytes); }

// Reads until Read returns zero. Any nullopt turns the whole result into "<failed>", which no
// expected body equals. A small block_size forces many short reads.
std::string ReadAll(InternetRequest& request, std::size_t block_size = 512) {
  std::string body;
  std::vector<char> block(block_size);
  for (;;) {
    const std::optional<std::size_t> count = request.Read(block.data(), block.size());
    if (!count) return "<failed>";
    if (*count == 0) return body;
    body.append(block.data(), *count);
  }
}

// ---- cookie store -------------------------------------------------------------------------

enum class Expiry { kSession, kYear2100, kWithinADay };

// One Set-Cookie call: the page URL, the name argument, the data after it, and whether the store
// should accept it.
struct SetCookieCase {
  const char* name;
  const char* url;
  const char* cookie_name;
  const char* data;
  bool accepted;
  Cookie expected;  // expires is checked through `expiry`
  Expiry expiry = Expiry::kSession;
};

// Test listings show the row's name.
void PrintTo(const SetCookieCase& row, std::ostream* out) { *out << row.name; }

class CookieParseTest : public ::testing::TestWithParam<SetCookieCase> {};

TEST_P(CookieParseTest, StoresWhatAServerWouldSet) {
  const SetCookieCase& row = GetParam();
  TempDir dir;
  CookieStore store(dir / "cookies.dat");
  // An empty name argument makes the store take the name from data, as the
  // EmptyNameTakesItFromTheData row shows.
  const std::error_code error = store.SetCookie(G(row.url), G(row.cookie_name), G(row.data));
  // A refused cookie must return invalid_argument and leave nothing in the store.
  if (!row.accepted) {
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_TRUE(store.Cookies().empty());
    return;
  }
  ASSERT_FALSE(error) << error.message();
  const std::vector<Cookie> cookies = store.Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  Cookie got = cookies[0];
  switch (row.expiry) {
    case Expiry::kSession:
      EXPECT_EQ(got.expires, 0);
      break;
    case Expiry::kYear2100:
      EXPECT_EQ(got.expires, kYear2100);
      break;
    case Expiry::kWithinADay:
      EXPECT_GT(got.expires, std::time(nullptr));
      EXPECT_LT(got.expires, std::time(nullptr) + 86400);
      break;
  }
  // The expiry was checked above, so it is zeroed before the whole cookie is compared.
  got.expires = 0;
  EXPECT_EQ(got, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieParseTest,
    ::testing::Values(
        SetCookieCase{
            "PlainValue", "http://abc", "a", "1", true, {"abc", false, "/", false, 0, "a", "1"}},
        SetCookieCase{"AttributesStayOutOfTheValue",
                      "http://abc",
                      "a",
                      "1; Path=/x; Secure",
                      true,
                      {"abc", false, "/x", true, 0, "a", "1"}},
        SetCookieCase{"DefaultPathFromTheUrl",
                      "http://abc/d/e?q=/z",
                      "a",
                      "1",
                      true,
                      {"abc", false, "/d", false, 0, "a", "1"}},
        SetCookieCase{"HostLowerCasedPortDropped",
                      "http://ABC:8080/",
                      "a",
                      "1",
                      true,
                      {"abc", false, "/", false, 0, "a", "1"}},
        SetCookieCase{"DomainAttributeCoversSubdomains",
                      "http://www.abc.com",
                      "a",
                      "1; domain=.ABC.com",
                      true,
                      {"abc.com", true, "/", false, 0, "a", "1"}},
        SetCookieCase{
            "ForeignDomainRefused", "http://www.abc.com", "a", "1; domain=xyz.com", false, {}},
        SetCookieCase{
            "TopLevelDomainRefused", "http://www.abc.com", "a", "1; domain=com", false, {}},
        SetCookieCase{"ExpiresMakesItPersistent",
                      "http://abc",
                      "a",
                      "1; expires=Fri, 01 Jan 2100 00:00:00 GMT",
                      true,
                      {"abc", false, "/", false, 0, "a", "1"},
                      Expiry::kYear2100},
        SetCookieCase{"MaxAgeWinsOverExpires",
                      "http://abc",
                      "a",
                      "1; expires=Fri, 01 Jan 2100 00:00:00 GMT; max-age=60",
                      true,
                      {"abc", false, "/", false, 0, "a", "1"},
                      Expiry::kWithinADay},
        SetCookieCase{"UnreadableExpiresIgnored",
                      "http://abc",
                      "a",
                      "1; expires=soon",
                      true,
                      {"abc", false, "/", false, 0, "a", "1"}},
        SetCookieCase{"EmptyNameTakesItFromTheData",
                      "http://abc",
                      "",
                      "k=v=w; path=/p",
                      true,
                      {"abc", false, "/p", false, 0, "k", "v=w"}},
        SetCookieCase{"NoNameAtAllRefused", "http://abc", "", "lonely; path=/", false, {}},
        SetCookieCase{"LineBreakInValueRefused", "http://abc", "a", "1\r\nX-Evil: 1", false, {}},
        SetCookieCase{"TabInNameRefused", "http://abc", "a\tb", "1", false, {}},
        SetCookieCase{"NoHostRefused", "http://", "a", "1", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieStoreTest, ReplacingKeepsTheFirstPlaceAndAPastExpiryRemoves) {
  TempDir dir;
  CookieStore store(dir / "cookies.dat");
  const Text url = G("http://abc");
  ASSERT_FALSE(store.SetCookie(url, G("a"), G("1")));
  ASSERT_FALSE(store.SetCookie(url, G("b"), G("2")));
  // Setting "a" again replaces its value but keeps its first place, so the order stays a, b.
  ASSERT_FALSE(store.SetCookie(url, G("a"), G("3")));
  std::vector<Cookie> cookies = store.Cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name + "=" + cookies[0].value, "a=3");
  EXPECT_EQ(cookies[1].name + "=" + cookies[1].value, "b=2");

  // An expiry in the past or max-age=0 removes the stored cookie rather than storing an expired
  // one.
  ASSERT_FALSE(store.SetCookie(url, G("a"), G("x; expires=Thu, 01 Jan 1970 00:00:01 GMT")));
  ASSERT_FALSE(store.SetCookie(url, G("b"), G("x; max-age=0")));
  EXPECT_TRUE(store.Cookies().empty());
}

TEST(CookieStoreTest, OnlyCookiesWithAnExpirySurviveARestart) {
  TempDir dir;
  {
    CookieStore store(dir / "cookies.dat");
    ASSERT_FALSE(store.SetCookie(G("http://abc"), G("session"), G("1")));
    ASSERT_FALSE(store.SetCookie(G("http://abc/x/y"), G("kept"),
                                 G("2; expires=Fri, 01 Jan 2100 00:00:00 GMT")));
  }
  const std::string file = testing::ReadBytes(dir / "cookies.dat");
  EXPECT_TRUE(file.starts_with("# Netscape HTTP Cookie File\n")) << file;
  // The path /x comes from the URL /x/y by default. The session cookie has no expiry, so it is
  // never written.
  EXPECT_NE(file.find("abc\tFALSE\t/x\tFALSE\t4102444800\tkept\t2\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("\tsession\t"), std::string::npos) << file;

  CookieStore restarted(dir / "cookies.dat");
  const std::vector<Cookie> cookies = restarted.Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0], (Cookie{"abc", false, "/x", false, kYear2100, "kept", "2"}));
}

// A save killed before its rename leaves its temporary file; the next start removes it.
TEST(CookieStoreTest, AStartRemovesWhatAKilledSaveLeft) {
  TempDir dir;
  const std::string line = "abc\tFALSE\t/\tFALSE\t4102444800\tkept\t2\n";
  testing::WriteBytes(dir / "cookies.dat", line);
  // A left-over temporary file beside cookies.dat; loading must still read cookies.dat itself.
  testing::WriteBytes(dir / "cookies.dat.tmp-Ab3dE9", "# Netscape HTTP Cookie File\n" + line);
  CookieStore store(dir / "cookies.dat");
  EXPECT_EQ(store.Cookies().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "cookies.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cookies.dat.tmp-Ab3dE9"));
}

TEST(CookieStoreTest, DamagedOrExpiredLinesInTheFileAreSkipped) {
  TempDir dir;
  testing::WriteBytes(dir / "cookies.dat",
                      "# comment\n"
                      "garbage without tabs\n"
                      "abc\tFALSE\t/\tFALSE\t100\told\t1\n"    // long expired
                      "abc\tFALSE\t/\tFALSE\t0\tsession\t1\n"  // not ours to keep
                      "abc\tFALSE\tnopath\tFALSE\t4102444800\tbad\t1\n"
                      "..abc.com\tFALSE\t/\tFALSE\t4102444800\tno_host\t1\n"
                      "a b.com\tFALSE\t/\tFALSE\t4102444800\tno_host\t1\n"
                      ".abc.com\tTRUE\t/\tFALSE\t4102444800\tgood\tv\r\n");
  // Only the last line survives. A leading dot sets the subdomain flag and is dropped from the
  // domain, and its CRLF ending is accepted. Expiry 100 is past, 0 marks a session cookie,
  // "nopath" is no path, and "..abc.com" and "a b.com" give no host.
  CookieStore store(dir / "cookies.dat");
  const std::vector<Cookie> cookies = store.Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0], (Cookie{"abc.com", true, "/", false, kYear2100, "good", "v"}));
}

// The files beside cookies.dat whose names start with `prefix`.
std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& dir,
                                                     const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

TEST(CookieStoreTest, AFileThatCannotBeReadIsKeptAsideNotOverwritten) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    bool kept_aside;
  };
  const std::string line = "abc\tFALSE\t/\tFALSE\t100\told\t1\n";
  // Files that are foreign, too large or unreadable are kept aside under a cookies.dat.unreadable-
  // name. A missing file, a file with only the header, or one holding only expired cookies is
  // simply overwritten.
  const Case cases[] = {
      {"someone else's file",
       [](const auto& file) { testing::WriteBytes(file, "<html>x</html>\n"); }, true},
      {"too large to be ours",
       [](const auto& file) {
         // The header plus kMaxFileBytes further bytes is over the limit however the limit is
         // counted.
         testing::WriteBytes(
             file, "# Netscape HTTP Cookie File\n" + std::string(CookieStore::kMaxFileBytes, '#'));
       },
       true},
      {"unreadable", [](const auto& file) { std::filesystem::create_directory(file); }, true},
      {"missing", [](const auto&) {}, false},
      {"only the header",
       [](const auto& file) { testing::WriteBytes(file, "# HTTP Cookie File\n"); }, false},
      {"only expired cookies", [&](const auto& file) { testing::WriteBytes(file, line); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path file = dir / "cookies.dat";
    c.make(file);
    // A directory has no bytes to compare, so before stays empty and the content check below is
    // skipped.
    const std::string before =
        std::filesystem::is_regular_file(file) ? testing::ReadBytes(file) : std::string();
    CookieStore store(file);
    ASSERT_FALSE(store.SetCookie(G("http://abc"), G("new"), G("2; max-age=600")));
    ASSERT_FALSE(store.SetCookie(G("http://abc"), G("newer"), G("3; max-age=600")));
    // The second cookie also reaching the file shows the store kept saving after dealing with the
    // old file.
    EXPECT_NE(testing::ReadBytes(file).find("\tnewer\t3\n"), std::string::npos);
    const std::vector<std::filesystem::path> aside =
        FilesStartingWith(dir.Path(), "cookies.dat.unreadable-");
    ASSERT_EQ(aside.size(), c.kept_aside ? 1u : 0u);
    if (c.kept_aside && !before.empty()) {
      EXPECT_EQ(testing::ReadBytes(aside[0]), before);
    }
  }
}

TEST(CookieStoreTest, ReopenForgetsEverythingAndReadsTheNewFile) {
  TempDir dir;
  CookieStore store(dir / "one.dat");
  ASSERT_FALSE(store.SetCookie(G("http://abc"), G("a"), G("1")));
  // Reopen drops the cookies set under the first file and reads the new path, which does not exist
  // yet.
  store.Reopen(dir / "two.dat");
  EXPECT_TRUE(store.Cookies().empty());
  EXPECT_EQ(store.File(), dir / "two.dat");
}

TEST(CookieStoreTest, ADomainKeepsOnlyItsNewestCookies) {
  TempDir dir;
  CookieStore store(dir / "cookies.dat");
  // kMaxCookiesPerDomain + 1 cookies for abc, so c0, the oldest, is dropped. The cookie for
  // another domain does not count against abc, so the total is the limit plus one.
  for (std::size_t i = 0; i <= CookieStore::kMaxCookiesPerDomain; ++i) {
    ASSERT_FALSE(store.SetCookie(G("http://abc"), G("c" + std::to_string(i)), G("v")));
  }
  ASSERT_FALSE(store.SetCookie(G("http://other"), G("o"), G("v")));
  const std::vector<Cookie> cookies = store.Cookies();
  ASSERT_EQ(cookies.size(), CookieStore::kMaxCookiesPerDomain + 1);
  EXPECT_EQ(cookies.front().name, "c1");
  EXPECT_EQ(cookies.back().name, "o");
}

TEST(CookieStoreTest, AFailedSaveIsReportedAndTheCookieStillApplies) {
  TempDir dir;
  CookieStore store(dir / "missing-directory" / "cookies.dat");
  // A session cookie needs no save, so the missing directory causes no error. The persistent one
  // reports the failed save yet stays in memory, giving two cookies.
  EXPECT_FALSE(store.SetCookie(G("http://abc"), G("s"), G("1")));  // nothing to save
  EXPECT_TRUE(store.SetCookie(G("http://abc"), G("p"), G("1; max-age=60")));
  EXPECT_EQ(store.Cookies().size(), 2u);
}

TEST(CookieStoreTest, NetscapeLinesRoundTrip) {
  const Cookie cookie{"abc.com", true, "/p", true, kYear2100, "n", "v=1"};
  EXPECT_EQ(NetscapeLine(cookie), ".abc.com\tTRUE\t/p\tTRUE\t4102444800\tn\tv=1");
  EXPECT_EQ(ParseNetscapeLine(NetscapeLine(cookie)), cookie);
  // A #HttpOnly_ prefix is part of the line's domain field, not a comment, and an empty value is
  // allowed. A non-numeric expiry makes the line unreadable.
  EXPECT_EQ(ParseNetscapeLine("#HttpOnly_abc\tFALSE\t/\tFALSE\t0\tn\t"),
            (Cookie{"abc", false, "/", false, 0, "n", ""}));
  EXPECT_EQ(ParseNetscapeLine("abc\tFALSE\t/\tFALSE\tsoon\tn\tv"), std::nullopt);
}

// ---- requests ------------------------------------------------------------------------------

class InternetRequestTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Declared after dir_ so the store's path exists first, and the store is destroyed before the
  // directory goes.
  CookieStore cookies_{dir_ / "cookies.dat"};
};

TEST_F(InternetRequestTest, ReadsTheWholeBodyInBlocksAndTheFinalHeadOnly) {
  // 100,007 bytes cycling through a to z, so a block that was lost, repeated or read out of order
  // changes the body.
  std::string big(100 * 1000 + 7, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  HttpServer server;  // after the body it serves, so it stops before the body goes
  server.Routes().Get("/from", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/to");
  });
  server.Routes().Get("/to", [&](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Final", "yes");
    response.set_content(big, "text/plain");
  });
  server.Start();

  const InternetSession session(G("agent"), Text(), cookies_);
  const InternetConnection connection(session, G("127.0.0.1"), server.Port(), Text(), Text());
  InternetRequest request(connection, G("GET"), G("/from"));
  ASSERT_TRUE(request.Send(Text(), {}));
  // Blocks of 7 bytes do not divide the body size, so the last read is a partial block.
  EXPECT_EQ(ReadAll(request, 7), big);
  const std::string head = request.RawHeaders().Bytes();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("\r\nX-Final: yes\r\n"), std::string::npos) << head;
  // RawHeaders holds only the final head: nothing from the redirect, and one CRLF at the end with
  // no blank line after it.
  EXPECT_EQ(head.find("302"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n") && !head.ends_with("\r\n\r\n")) << head;
}

TEST_F(InternetRequestTest, KeepsTheHeadOfEveryAnswerWithTheUrlThatGaveIt) {
  HttpServer second;
  second.Routes().Get("/to", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("arrived", "text/plain");
  });
  second.Start();
  const std::string second_url = "http://localhost:" + std::to_string(second.Port()) + "/to";
  HttpServer first;
  first.Routes().Get("/from", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(second_url);
  });
  first.Start();

  const InternetSession session(Text(), Text(), cookies_);
  const InternetConnection connection(session, G("127.0.0.1"), first.Port(), Text(), Text());
  InternetRequest request(connection, G("GET"), G("/from"));
  ASSERT_TRUE(request.Send(Text(), {}));
  EXPECT_EQ(ReadAll(request), "arrived");
  // One head per answer, in order. Each is stored with the URL that gave it, and the last is the
  // same text RawHeaders returns.
  const std::vector<ResponseHead>& heads = request.ResponseHeads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].url, first.Url("/from"));
  EXPECT_TRUE(heads[0].text.starts_with("HTTP/1.1 302 Found\r\n")) << heads[0].text;
  EXPECT_NE(heads[0].text.find("\r\nLocation: " + second_url + "\r\n"), std::string::npos);
  EXPECT_EQ(heads[1].url, second_url);
  EXPECT_EQ(heads[1].text, request.RawHeaders().Bytes());
}

TEST_F(InternetRequestTest, FollowsARedirectToHttpsTrustingTheSessionsCaFile) {
  const testing::TestCertificate certificate;
  certificate.WritePem(dir_ / "ca.pem");
  const testing::HttpsRedirect servers(certificate);

  InternetSession session(Text(), Text(), cookies_);
  // The test CA is known only through this file, so reaching the "secure" body shows the session's
  // CA file was used. The second request goes to the HTTPS port directly, with no redirect.
  session.SetCaFile(dir_ / "ca.pem");
  const InternetConnection connection(session, G("127.0.0.1"), servers.plain.Port(), Text(),
                                      Text());
  InternetRequest request(connection, G("GET"), G("/from"));
  ASSERT_TRUE(request.Send(Text(), {}));
  EXPECT_EQ(ReadAll(request), "secure");
  const InternetConnection direct(session, G("127.0.0.1"), servers.secure.Port(), Text(), Text(),
                                  UrlScheme::kHttps);
  InternetRequest https(direct, G("GET"), G("/to"));
  ASSERT_TRUE(https.Send(Text(), {}));
  EXPECT_EQ(ReadAll(https), "secure");
}

TEST_F(InternetRequestTest, CarriesTheStoresCookiesButNeverStoresTheResponses) {
  HttpServer server;
  server.Routes().Get("/", [](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Set-Cookie", "fromserver=1");
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  server.Start();
  ASSERT_FALSE(cookies_.SetCookie(G("http://127.0.0.1"), G("a"), G("1")));
  ASSERT_FALSE(cookies_.SetCookie(G("http://127.0.0.1/other"), G("b"), G("2; path=/other")));
  ASSERT_FALSE(cookies_.SetCookie(G("http://elsewhere"), G("c"), G("3")));

  const InternetSession session(Text(), Text(), cookies_);
  const InternetConnection connection(session, G("127.0.0.1"), server.Port(), Text(), Text());
  InternetRequest request(connection, G("GET"), G("/"));
  ASSERT_TRUE(request.Send(Text(), {}));
  EXPECT_EQ(ReadAll(request), "a=1");
  // The server's Set-Cookie must not be added, so the store still holds exactly the three cookies
  // set above.
  EXPECT_EQ(cookies_.Cookies().size(), 3u);
}

TEST_F(InternetRequestTest, AnsweredChallengeWithTheConnectionsCredentials) {
  HttpServer server;
  server.Routes().Get("/", [](const httplib::Request& request, httplib::Response& response) {
    // "user:pass" in Base64.
    if (request.get_header_value("Authorization") == "Basic dXNlcjpwYXNz") {
      response.set_content("in", "text/plain");
    } else {
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"r\"");
      response.set_content("out", "text/plain");
    }
  });
  server.Start();
  const InternetSession session(Text(), Text(), cookies_);
  // The first attempt gets the 401 challenge. The body "in" shows the request was repeated with
  // these credentials as Basic authorization.
  const InternetConnection connection(session, G("127.0.0.1"), server.Port(), G("user"), G("pass"));
  InternetRequest request(connection, G("GET"), G("/"));
  ASSERT_TRUE(request.Send(Text(), {}));
  EXPECT_EQ(ReadAll(request), "in");
}

TEST_F(InternetRequestTest, ANamedProxyGetsTheAbsoluteUrl) {
  RawHttpServer proxy(RawHttpServer::AnswerOk("via proxy"));
  const InternetSession session(Text(), G("127.0.0.1:" + std::to_string(proxy.Port())), cookies_);
  // Never resolved: the proxy is asked for it.
  const InternetConnection connection(session, G("vellora.test"), 80, Text(), Text());
  InternetRequest request(connection, G("GET"), G("/x?y=1"));
  ASSERT_TRUE(request.Send(Text(), {}));
  EXPECT_EQ(ReadAll(request), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests()[0].starts_with("GET http://vellora.test:80/x?y=1 HTTP/1.1\r\n") ||
              proxy.Requests()[0].starts_with("GET http://vellora.test/x?y=1 HTTP/1.1\r\n"))
      << proxy.Requests()[0];
}

TEST_F(InternetRequestTest, CloseFromAnotherThreadEndsAStalledTransfer) {
  RawHttpServer server([](RawConnection& connection) { connection.WaitForPeerClose(); });
  const InternetSession session(Text(), Text(), cookies_);
  const InternetConnection connection(session, G("127.0.0.1"), server.Port(), Text(), Text());
  // Shared between the worker and this thread. The reset below destroys the request, and the
  // server must then see the socket closed.
  auto request = std::make_shared<InternetRequest>(connection, G("GET"), G("/"));
  std::optional<bool> sent;
  std::thread worker([&] { sent = request->Send(Text(), {}); });
  // Wait until the request has reached the server, so Close interrupts a transfer already under
  // way rather than one not yet started.
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  request->Close();
  worker.join();
  EXPECT_EQ(sent, false);
  // After Close, Read fails at once, even with a null buffer of zero length.
  EXPECT_EQ(request->Read(nullptr, 0), std::nullopt);
  request.reset();
  EXPECT_TRUE(server.WaitForPeerCloses(1, 10s)) << "the connection outlived its request";
}

TEST_F(InternetRequestTest, CloseBeforeSendSendsNothing) {
  RawHttpServer server(RawHttpServer::AnswerOk("never"));
  const InternetSession session(Text(), Text(), cookies_);
  const InternetConnection connection(session, G("127.0.0.1"), server.Port(), Text(), Text());
  InternetRequest request(connection, G("GET"), G("/"));
  request.Close();
  // A closed request sends nothing. The probe shows that the only request the server received is
  // /probe.
  EXPECT_FALSE(request.Send(Text(), {}));
  InternetRequest probe(connection, G("GET"), G("/probe"));
  ASSERT_TRUE(probe.Send(Text(), {}));
  ASSERT_EQ(ReadAll(probe), "never");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests()[0].starts_with("GET /probe ")) << server.Requests()[0];
}

TEST_F(InternetRequestTest, ABadHostOrPortFailsWithoutAConnection) {
  const InternetSession session(Text(), Text(), cookies_);
  for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"a b", 80}, {"a/b", 80}, {"", 80}}) {
    const InternetConnection connection(session, G(host), port, Text(), Text());
    InternetRequest request(connection, G("GET"), G("/"));
    EXPECT_FALSE(request.Send(Text(), {})) << host << ":" << port;
  }
}

struct WireSafetyCase {
  const char* name;
  std::string agent;
  std::string path;
  std::string headers;
  std::string user_name;
  bool sent;
};

void PrintTo(const WireSafetyCase& row, std::ostream* out) { *out << row.name; }

// Adds parameters to the request fixture, so each row gets its own directory and cookie store.
class InternetWireSafetyTest : public InternetRequestTest,
                               public ::testing::WithParamInterface<WireSafetyCase> {};

// A line break of the caller's would start a header line of someone else's choosing.
TEST_P(InternetWireSafetyTest, ControlBytesOutsideLineEndsSendNothing) {
  const WireSafetyCase& row = GetParam();
  RawHttpServer server(RawHttpServer::AnswerOk("ok"));
  const InternetSession session(G(row.agent), Text(), cookies_);
  const InternetConnection connection(session, G("127.0.0.1"), server.Port(), G(row.user_name),
                                      G("pass"));
  InternetRequest request(connection, G("GET"), G(row.path));
  // sent is true only when every line of the caller's headers ends in CRLF and no other control
  // byte appears.
  EXPECT_EQ(request.Send(G(row.headers), {}), row.sent);
  if (row.sent) {
    ASSERT_EQ(ReadAll(request), "ok");
  }
  // A request that follows shows what had arrived before it.
  const InternetSession plain_session(Text(), Text(), cookies_);
  const InternetConnection plain(plain_session, G("127.0.0.1"), server.Port(), Text(), Text());
  InternetRequest probe(plain, G("GET"), G("/probe"));
  ASSERT_TRUE(probe.Send(Text(), {}));
  ASSERT_EQ(ReadAll(probe), "ok");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), row.sent ? 2u : 1u);
  EXPECT_TRUE(requests.back().starts_with("GET /probe ")) << requests.back();
  if (row.sent) {
    // Accepted headers arrive verbatim, right after the CRLF that ends the line before them.
    EXPECT_NE(requests[0].find("\r\n" + row.headers), std::string::npos) << requests[0];
  }
}

// Bytes above 0x7F, as in a two-byte GBK character, pass. A tab, NUL, DEL, ESC, a lone CR or LF,
// or CR before CRLF is refused, whether it appears in the headers, the agent, the path or the user
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, InternetWireSafetyTest,
    ::testing::Values(
        WireSafetyCase{"CrLfBetweenLines", "a", "/p", "X-A: 1\r\nX-B: 2\r\n", "", true},
        WireSafetyCase{"TwoByteCharactersInAValue", "a", "/p", "X-A: \xB1\xB1\r\n", "", true},
        WireSafetyCase{"LoneLfInTheHeaders", "a", "/p", "X-A: 1\nX-B: 2\r\n", "", false},
        WireSafetyCase{"LoneCrInTheHeaders", "a", "/p", "X-A: 1\rX-B: 2\r\n", "", false},
        WireSafetyCase{"CrBeforeCrLf", "a", "/p", "X-A: 1\r\r\n", "", false},
        WireSafetyCase{"LfEndingTheHeaders", "a", "/p", "X-A: 1\n", "", false},
        WireSafetyCase{"TabInAValue", "a", "/p", "X-A: 1\t2\r\n", "", false},
        WireSafetyCase{"ZeroByteInAValue", "a", "/p", std::string("X-A: 1\0002\r\n", 10), "",
                       false},
        WireSafetyCase{"DeleteInAValue", "a", "/p", "X-A: 1\x7F\r\n", "", false},
        WireSafetyCase{"CrLfInTheAgent", "a\r\nX-Injected: yes", "/p", "", "", false},
        WireSafetyCase{"CrLfInThePath", "a", "/p?page=2\r\nX-Injected: yes", "", "", false},
        WireSafetyCase{"EscapeInThePath", "a", "/p\x1B", "", "", false},
        WireSafetyCase{"LfInTheUserName", "a", "/p", "", "user\nX-Injected: yes", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reading a URL -------------------------------------------------------------------------

TEST(ReadUrlTest, SendsAPlainHttp10GetAndReturnsTheBody) {
  RawHttpServer server(RawHttpServer::AnswerOk("notice"));
  EXPECT_EQ(ReadUrl(G(server.Url("/qunar/note.txt"))), "notice");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_TRUE(request.starts_with("GET /qunar/note.txt HTTP/1.0\r\n")) << request;
  EXPECT_NE(request.find("\r\nAccept: */*\r\n"), std::string::npos) << request;
}

struct ReadUrlCase {
  const char* name;
  RawHttpServer::Responder responder;
  std::string expected;
};

void PrintTo(const ReadUrlCase& row, std::ostream* out) { *out << row.name; }

class ReadUrlResponseTest : public ::testing::TestWithParam<ReadUrlCase> {};

TEST_P(ReadUrlResponseTest, GivesTheBodyOrNothing) {
  RawHttpServer server(GetParam().responder);
  // A body limit of 10 bytes and a 1 s stall limit, so the over-limit and stalled rows end
  // quickly.
  UrlReadLimits limits;
  limits.max_body_bytes = 10;
  limits.stall = 1s;
  EXPECT_EQ(ReadUrl(G(server.Url("/f")), limits), GetParam().expected);
}

// Only a complete body within the limit is returned, and an error status's body counts. Eleven
// bytes, a reset after 3 of 9 bytes, a stall after "ab" and a non-HTTP answer each give "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadUrlResponseTest,
    ::testing::Values(
        ReadUrlCase{"ErrorStatusKeepsItsBody",
                    RawHttpServer::Answer("HTTP/1.0 404 Not Found\r\n\r\nmissing"), "missing"},
        ReadUrlCase{"BodyAtTheLimit", RawHttpServer::AnswerOk("0123456789"), "0123456789"},
        ReadUrlCase{"BodyOverTheLimit", RawHttpServer::AnswerOk("0123456789A"), ""},
        ReadUrlCase{"ResetMidBody",
                    [](RawConnection& connection) {
                      connection.Send("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc");
                      connection.Reset();
                    },
                    ""},
        ReadUrlCase{"StalledServer",
                    [](RawConnection& connection) {
                      connection.Send("HTTP/1.0 200 OK\r\n\r\nab");
                      connection.WaitForPeerClose();
                    },
                    ""},
        ReadUrlCase{"GarbageInsteadOfHttp", RawHttpServer::Answer("SSH-2.0-OpenSSH_9.2\r\n"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadUrlTest, FollowsRedirects) {
  HttpServer server;
  server.Routes().Get("/old", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/new");
  });
  server.Routes().Get("/new", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("moved", "text/plain");
  });
  server.Start();
  EXPECT_EQ(ReadUrl(G(server.Url("/old"))), "moved");
}

TEST(ReadUrlTest, NothingWhenNoConnectionCanBeMade) {
  // The server is destroyed at the end of the block, so its port most likely has no listener when
  // ReadUrl connects.
  int port = 0;
  {
    RawHttpServer gone(RawHttpServer::AnswerOk(""));
    port = gone.Port();
  }
  EXPECT_EQ(ReadUrl(G("http://127.0.0.1:" + std::to_string(port) + "/")), "");
  // An unsupported scheme and a non-numeric port also give "" rather than an error.
  EXPECT_EQ(ReadUrl(G("ftp://127.0.0.1/")), "");
  EXPECT_EQ(ReadUrl(G("http://127.0.0.1:port/")), "");
}

}  // namespace
}  // namespace vellora
