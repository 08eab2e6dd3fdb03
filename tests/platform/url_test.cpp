#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
  EXPECT_EQ(ParseDecimalUpTo("65536", 65535), 65535);
  EXPECT_EQ(ParseDecimalUpTo("000000000000000000007", 65535), 7);
  EXPECT_EQ(ParseDecimalUpTo("99999999999999999999", 65535), 65535);
  EXPECT_EQ(ParseDecimalUpTo("", 65535), std::nullopt);
  EXPECT_EQ(ParseDecimalUpTo("1 ", 65535), std::nullopt);
  EXPECT_EQ(TwoDigits(0).Bytes(), "00");
  EXPECT_EQ(TwoDigits(7).Bytes(), "07");
  EXPECT_EQ(TwoDigits(59).Bytes(), "59");
  EXPECT_EQ(TwoDigits(123).Bytes(), "123");
}

struct MaskCase {
  const char* name;
  std::string address;
  std::string masked;
};

void PrintTo(const MaskCase& row, std::ostream* out) { *out << row.name; }

class MaskedAddressTest : public ::testing::TestWithParam<MaskCase> {};

// Each row's secret is "s3cr3t" or holds it; the table's expectations never show it.
TEST_P(MaskedAddressTest, HidesWhatMayBeASecret) {
  const MaskCase& row = GetParam();
  const std::string masked = MaskedAddress(row.address);
  EXPECT_EQ(masked, row.masked);
  EXPECT_EQ(masked.find("s3cr3t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MaskedAddressTest,
    ::testing::Values(
        MaskCase{"password", "json://ann:s3cr3t@127.0.0.1:8080/hook",
                 "json://ann:***@127.0.0.1:8080/***"},
        MaskCase{"mail_query", "mailtos://ann:s3cr3t@mail.example.com?to=bo@x.cn&from=a@y.cn",
                 "mailtos://ann:***@mail.example.com?to=***&from=***"},
        MaskCase{"bot_token_as_host", "tgram://123456:s3cr3tAAH/4242", "tgram://***/***"},
        MaskCase{"token_in_path", "discord://4242/s3cr3t", "discord://***/***"},
        MaskCase{"bare_user_is_a_key", "pover://s3cr3tkey@apptoken", "pover://***@***"},
        MaskCase{"localhost_kept", "ntfy://localhost:2586/s3cr3t-topic", "ntfy://localhost:2586/***"},
        MaskCase{"bare_query_item_and_fragment", "json://a.example/?s3cr3t#s3cr3t",
                 "json://a.example/?***#***"},
        MaskCase{"no_scheme", "s3cr3t@example.com", "***"},
        MaskCase{"control_byte_in_a_path", "json://a.b/\x01", "json://a.b/***"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaskAddressesInTest, MasksUrlsAndTheSecretsOfTheAddressesWhereverTheyStand) {
  const std::vector<std::string> addresses = {"mailto://ann:p%40ss5@mail.example.com?to=bo@x.cn",
                                              "tgram://99:tok3nABC/77"};
  const std::string text =
      "ERROR - Unparseable URL tgram://99:tok3nABC/77\n"
      "WARNING - login failed for ann with p@ss5 (token tok3nABC) at mail.example.com";
  EXPECT_EQ(MaskAddressesIn(text, addresses),
            "ERROR - Unparseable URL tgram://***/***\n"
            "WARNING - login failed for ann with *** (token ***) at mail.example.com");
}

}  // namespace
}  // namespace vellora
