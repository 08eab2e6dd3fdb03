#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/ascii.h"

namespace vellora {
namespace {

struct UrlCase {
  const char* name;
  std::string text;
  std::optional<Url> url;  // nothing: refused
  std::string origin = {};
};

void PrintTo(const UrlCase& row, std::ostream* out) { *out << row.name; }

Url Http(std::string host, int port, std::string path, std::string query = {}) {
  return {UrlScheme::kHttp, std::move(host), port, std::move(path), std::move(query)};
}

Url Https(std::string host, int port, std::string path, std::string query = {}) {
  return {UrlScheme::kHttps, std::move(host), port, std::move(path), std::move(query)};
}

class ParseUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrlTest, ReadsTheUrlOrRefusesIt) {
  const UrlCase& row = GetParam();
  const std::optional<Url> url = ParseUrl(row.text);
  EXPECT_EQ(url, row.url);
  if (url && !row.origin.empty()) {
    EXPECT_EQ(url->Origin(), row.origin);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrlTest,
    ::testing::Values(
        UrlCase{"PortPathAndQuery", "http://ABC:8080/x/y?z=1", Http("abc", 8080, "/x/y", "?z=1"),
                "http://abc:8080"},
        UrlCase{"HostOnly", "http://ABC", Http("abc", 80, "/"), "http://abc"},
        UrlCase{"NoSchemeMeansHttp", "abc/p", Http("abc", 80, "/p")},
        UrlCase{"PathKeepsItsCase", "http://WWW.Site.com/A/B?C=D",
                Http("www.site.com", 80, "/A/B", "?C=D")},
        UrlCase{"SchemeInAnyCase", "HTTP://x/", Http("x", 80, "/")},
        UrlCase{"Https", "HtTpS://Example.COM/a", Https("example.com", 443, "/a"),
                "https://example.com"},
        UrlCase{"HttpsOwnPort", "https://h:8443/", Https("h", 8443, "/"), "https://h:8443"},
        UrlCase{"DefaultPortNamed", "https://h:443/", Https("h", 443, "/"), "https://h"},
        UrlCase{"QueryWithoutPath", "h?q=1", Http("h", 80, "/", "?q=1")},
        UrlCase{"FragmentDropped", "http://h/p?a=1#top", Http("h", 80, "/p", "?a=1")},
        UrlCase{"SchemeLookalikeInTheQuery", "h/p?to=ftp://x", Http("h", 80, "/p", "?to=ftp://x")},
        UrlCase{"BlankInThePath", "http://h/a b", Http("h", 80, "/a b")},
        UrlCase{"TwoByteCharacterInThePath", "http://h/\xB1\xB1\xBE\xA9",
                Http("h", 80, "/\xB1\xB1\xBE\xA9")},
        UrlCase{"HighestPort", "http://h:65535/", Http("h", 65535, "/")},
        UrlCase{"UnderscoreAndDash", "http://a_b.c-d/", Http("a_b.c-d", 80, "/")},
        UrlCase{"OtherScheme", "ftp://h/", std::nullopt}, UrlCase{"Empty", "", std::nullopt},
        UrlCase{"NoHost", "http://", std::nullopt},
        UrlCase{"PortWithoutDigits", "http://abc:/x", std::nullopt},
        UrlCase{"PortDigitsThenJunk", "http://abc:81x/", std::nullopt},
        UrlCase{"PortZero", "http://h:0/", std::nullopt},
        UrlCase{"PortTooBig", "http://h:65536/", std::nullopt},
        UrlCase{"PortOverflow", "http://h:99999999999/", std::nullopt},
        // 0xB0 0x41 is one GBK character whose second byte looks like 'A'.
        UrlCase{"TwoByteCharacterInTheHost", "http://Q\xB0\x41/p", std::nullopt},
        UrlCase{"UserInfo", "http://user@h/", std::nullopt},
        UrlCase{"Ipv6Literal", "http://[::1]/", std::nullopt},
        UrlCase{"LabelStartsWithDash", "http://-h/", std::nullopt},
        UrlCase{"EmptyLabel", "http://a..b/", std::nullopt},
        UrlCase{"TrailingDot", "http://h./", std::nullopt},
        UrlCase{"HostTooLong", "http://" + std::string(254, 'a') + "/", std::nullopt},
        UrlCase{"LongestHost", std::string(63, 'a') + "." + std::string(189, 'b'),
                Http(std::string(63, 'a') + "." + std::string(189, 'b'), 80, "/")},
        UrlCase{"LineBreakInThePath", "http://h/?page=2\r\nX-Injected: yes", std::nullopt},
        UrlCase{"TabInTheHost", "http://h\t/", std::nullopt},
        UrlCase{"DeleteInTheQuery", "http://h/?a=\x7F", std::nullopt},
        UrlCase{"ZeroByte", std::string("http://h/\0", 10), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsciiTest, TrimsBlanksOrTheBytesGiven) {
  EXPECT_EQ(TrimAscii(" \ta b\t "), "a b");
  EXPECT_EQ(TrimAscii(" \t "), "");
  EXPECT_EQ(TrimAscii("\xA1\xA1x"), "\xA1\xA1x");  // the full-width blank is Text's business
  EXPECT_EQ(TrimAscii("GET / HTTP/1.1\r", " \t\r"), "GET / HTTP/1.1");
}

TEST(AsciiTest, FoldsCaseOfAsciiLettersOnly) {
  EXPECT_EQ(LowerAscii(std::string_view("Set-Cookie: A=B")), "set-cookie: a=b");
  EXPECT_EQ(LowerAscii(std::string_view("Q\xB0\x41Z")), "q\xB0\x41z");
  EXPECT_TRUE(EqualsNoCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsNoCase("Content-Length", "Content-Lengths"));
  EXPECT_TRUE(StartsWithNoCase("SET-COOKIE: a=1", "Set-Cookie: "));
  EXPECT_FALSE(StartsWithNoCase("X-Set-Cookie: a=1", "Set-Cookie: "));
  EXPECT_FALSE(StartsWithNoCase("Set", "Set-Cookie: "));
}

TEST(AsciiTest, FindsControlBytes) {
  EXPECT_FALSE(HasControlByte("a b~\x80\xFF"));
  for (const char c : {'\0', '\t', '\n', '\r', '\x1F', '\x7F'}) {
    EXPECT_TRUE(HasControlByte(std::string("a") + c)) << static_cast<int>(c);
  }
}

TEST(AsciiTest, ReadsAndWritesNumbers) {
  EXPECT_EQ(ParseDecimal("8080", 65535), 8080);
  EXPECT_EQ(ParseDecimal("007", 65535), 7);
  EXPECT_EQ(ParseDecimal("65536", 65535), std::nullopt);
  EXPECT_EQ(ParseDecimal("", 65535), std::nullopt);
  EXPECT_EQ(ParseDecimal("+1", 65535), std::nullopt);
  EXPECT_EQ(ParseDecimal("1 ", 65535), std::nullopt);
  EXPECT_EQ(ParseDecimal("9999999999", 65535), std::nullopt);
  EXPECT_EQ(TwoDigits(0).Bytes(), "00");
  EXPECT_EQ(TwoDigits(7).Bytes(), "07");
  EXPECT_EQ(TwoDigits(59).Bytes(), "59");
  EXPECT_EQ(TwoDigits(123).Bytes(), "123");
}

}  // namespace
}  // namespace vellora
