/*
 * Loads the notice, link and counter files from the shared sample site and checks what appears.
 * LoadNotice, LoadFriendLinks and QueryUsageCount parse files served as GBK into in-memory labels
 * and SideState, falling back when a read or parse fails. StartSideLoads and RefreshNoticeAndLinks
 * run those loads on context.threads and drive a timer. OpenFriendLink and OpensInBrowser decide
 * which stored URLs a click may open. Each test resets the site's files around itself and waits
 * for every loader thread, so no load crosses into the next case.
 */
#include "side/side_loaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/url_read.h"
#include "side/side_files.h"
#include "support/recording_browser.h"
#include "support/sample_site_fixture.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using sample_site::SideFile;
using sample_site::SideFileSettings;
using sample_site::SiteMode;
using testing::RecordingBrowser;
using testing::Site;

// GBK bytes of a UTF-8 source text.
std::string G(std::string_view utf8) { return Text::FromUtf8(utf8).Bytes(); }

// What the fixture serves for one file. An unset body keeps the site's own content, mode picks
// normal, empty or failing reads, and status sets the HTTP code.
struct SiteAnswer {
  std::optional<std::string> body;  // GBK bytes; the site's own file when unset
  SiteMode mode = SiteMode::kNormal;
  int status = 200;
};

// Changes the shared site for every later request, which is why SetUp and TearDown reset it.
void Serve(SideFile file, const SiteAnswer& answer) {
  Site().SetSideFile(file, SideFileSettings{answer.mode, answer.body, answer.status});
}

// Uses in-memory labels and a fresh SideState, so loaders write to objects the tests can read back
// without a GUI.
SideContext MemoryContext() {
  SideContext context;
  context.notice = std::make_shared<MemoryLabel>();
  for (auto& caption : context.link_captions) caption = std::make_shared<MemoryLabel>();
  context.usage_count = std::make_shared<MemoryLabel>();
  context.state = std::make_shared<SideState>();
  return context;
}

// The URL each link falls back to: the sample site's root, built from its run-time host and port.
Text HomePage() { return Text::FromGbk("http://" + Site().HostPort() + "/"); }

class SideLoadTest : public ::testing::Test {
 protected:
  // Clearing the request log lets TheCounterPageCarriesItsKeysInOrder see exactly its own request.
  void SetUp() override {
    Site().ResetSideFiles();
    Site().ClearRequests();
  }
  void TearDown() override {
    // Waits up to 20 s for every loader thread before context_ goes. Files are reset only
    // afterwards, so a late read still sees this case's files.
    EXPECT_TRUE(context_.threads.WaitUntilNone(std::chrono::seconds(20)));
    Site().ResetSideFiles();
  }
  // Reads each caption label in slot order.
  std::array<Text, kFriendLinkCount> Captions() const {
    std::array<Text, kFriendLinkCount> captions;
    for (std::size_t n = 0; n < captions.size(); ++n) {
      captions[n] = context_.link_captions[n]->GetText();
    }
    return captions;
  }
  SideContext context_ = MemoryContext();
};

// The notice file.

struct NoticeCase {
  const char* name;
  SiteAnswer answer;
  std::optional<std::string> notice;  // GBK; the fallback notice when unset
  friend void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }
};

class NoticeTest : public SideLoadTest, public ::testing::WithParamInterface<NoticeCase> {};

// The marker may stand anywhere, even after the stars, but must match case. The notice is the text
// after the first star, up to the next star, a zero byte or the end. A 404, an empty or failed
// read, or a body over the size bound gives the fallback notice.
TEST_P(NoticeTest, ShowsTheSecondPieceOrTheFallback) {
  Serve(SideFile::kNotice, GetParam().answer);
  LoadNotice(context_);
  const Text expected = GetParam().notice ? Text::FromGbk(*GetParam().notice) : FallbackNotice();
  EXPECT_EQ(context_.notice->GetText(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NoticeTest,
    ::testing::Values(
        NoticeCase{"marker_star_text_star", {G("读取公告OK*今天的公告*")}, G("今天的公告")},
        NoticeCase{"three_stars_show_the_second_piece",
                   {G("读取公告OK*第一段*第二段*第三段")},
                   G("第一段")},
        NoticeCase{"text_before_the_first_star_never_shows",
                   {G("前言读取公告OK前言*公告*后记")},
                   G("公告")},
        NoticeCase{"marker_after_the_notice", {G("*公告*读取公告OK")}, G("公告")},
        NoticeCase{"no_second_star_runs_to_the_end", {G("读取公告OK*到结尾")}, G("到结尾")},
        NoticeCase{"empty_notice_between_stars", {G("读取公告OK**后记")}, G("")},
        NoticeCase{"zero_byte_ends_the_text",
                   {G("读取公告OK*公告") + std::string(1, '\0') + G("不显示*")},
                   G("公告")},
        NoticeCase{"marker_in_lower_case", {G("读取公告ok*公告*")}, std::nullopt},
        NoticeCase{"no_star_after_the_marker", {G("读取公告OK 没有星号")}, std::nullopt},
        NoticeCase{"empty_body", {std::nullopt, SiteMode::kEmpty}, std::nullopt},
        NoticeCase{"failed_read", {std::nullopt, SiteMode::kFailing}, std::nullopt},
        NoticeCase{
            "not_found_page", {"<h1>404 Not Found</h1>", SiteMode::kNormal, 404}, std::nullopt},
        NoticeCase{"marker_in_a_body_over_the_size_bound",
                   {G("读取公告OK*公告*") + std::string(70 * 1024, 'x')},
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The link file.

struct LinksCase {
  const char* name;
  SiteAnswer answer;
  // GBK captions and URLs; "" stands for the fallback of that link.
  std::array<std::pair<std::string, std::string>, kFriendLinkCount> links;
  // A pair of empty strings means the link keeps its fallback caption and the home page URL.
  friend void PrintTo(const LinksCase& c, std::ostream* out) { *out << c.name; }
};

class FriendLinksTest : public SideLoadTest, public ::testing::WithParamInterface<LinksCase> {};

// URLs are read from SideState, captions from the labels, and both are compared slot by slot.
TEST_P(FriendLinksTest, ShowsCaptionsAndStoresUrls) {
  Serve(SideFile::kLinks, GetParam().answer);
  LoadFriendLinks(context_);
  const std::array<Text, kFriendLinkCount> urls = context_.state->FriendLinkUrls.Get();
  const std::array<Text, kFriendLinkCount> captions = Captions();
  const FriendLinkSet fallback = FallbackFriendLinks();
  for (std::size_t n = 0; n < kFriendLinkCount; ++n) {
    const auto& [caption, url] = GetParam().links[n];
    const bool falls_back = caption.empty() && url.empty();
    EXPECT_EQ(captions[n], falls_back ? fallback[n].caption : Text::FromGbk(caption)) << n + 1;
    EXPECT_EQ(urls[n], falls_back ? HomePage() : Text::FromGbk(url)) << n + 1;
  }
}

// The marker line, a second line that is skipped, then four caption,URL lines, each ended by CRLF.
const std::string kSixLines =
    G("读取友情链接OK\r\n第二行\r\n甲,http://a.example/\r\n乙,http://b.example/\r\n"
      "丙,http://c.example/\r\n丁,http://d.example/\r\n");

// What kSixLines holds, and the files like it.
const std::array<std::pair<std::string, std::string>, kFriendLinkCount> kFileLinks = {{
    {G("甲"), "http://a.example/"},
    {G("乙"), "http://b.example/"},
    {G("丙"), "http://c.example/"},
    {G("丁"), "http://d.example/"},
}};

// Lines after six are ignored, and a third piece on a line is dropped. A comma in a caption makes
// its second piece the URL. A missing line, a line without a comma or an empty URL leaves just
// that link at its fallback. LF-only endings, a lower-case marker, or a failed or empty read leave
// all four at their fallbacks.
INSTANTIATE_TEST_SUITE_P(
    Files, FriendLinksTest,
    ::testing::Values(
        LinksCase{"six_lines", {kSixLines}, kFileLinks},
        LinksCase{"lines_after_six_are_not_read",
                  {kSixLines + G("戊,http://e.example/\r\n")},
                  kFileLinks},
        LinksCase{"three_pieces_on_a_line",
                  {G("读取友情链接OK\r\n\r\n甲,http://a.example/,多余\r\n乙,http://b.example/\r\n"
                     "丙,http://c.example/\r\n丁,http://d.example/")},
                  kFileLinks},
        LinksCase{"comma_in_a_caption_cuts_it",
                  {G("读取友情链接OK\r\n\r\n甲,乙,http://a.example/\r\n乙,http://b.example/\r\n"
                     "丙,http://c.example/\r\n丁,http://d.example/\r\n")},
                  {{{G("甲"), G("乙")},
                    {G("乙"), "http://b.example/"},
                    {G("丙"), "http://c.example/"},
                    {G("丁"), "http://d.example/"}}}},
        LinksCase{"five_lines_leave_link_four_as_it_falls_back",
                  {G("读取友情链接OK\r\n\r\n甲,http://a.example/\r\n乙,http://b.example/\r\n"
                     "丙,http://c.example/\r\n")},
                  {{{G("甲"), "http://a.example/"},
                    {G("乙"), "http://b.example/"},
                    {G("丙"), "http://c.example/"},
                    {"", ""}}}},
        LinksCase{
            "a_line_without_a_comma_falls_back_alone",
            {G("读取友情链接OK\r\n\r\n甲,http://a.example/\r\n没有逗号\r\n"
               "丙,http://c.example/\r\n丁,\r\n")},
            {{{G("甲"), "http://a.example/"}, {"", ""}, {G("丙"), "http://c.example/"}, {"", ""}}}},
        LinksCase{"lines_ended_by_lf_alone",
                  {G("读取友情链接OK\n\n甲,http://a.example/\n乙,http://b.example/\n"
                     "丙,http://c.example/\n丁,http://d.example/\n")},
                  {{{"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
        LinksCase{"marker_in_lower_case",
                  {G("读取友情链接ok\r\n\r\n甲,http://a.example/\r\n")},
                  {{{"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
        LinksCase{"failed_read",
                  {std::nullopt, SiteMode::kFailing},
                  {{{"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
        LinksCase{"empty_body",
                  {std::nullopt, SiteMode::kEmpty},
                  {{{"", ""}, {"", ""}, {"", ""}, {"", ""}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter page.

struct CounterCase {
  const char* name;
  SiteAnswer answer;
  // The expected label, written in UTF-8.
  const char* label;
  friend void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.name; }
};

class UsageCountTest : public SideLoadTest, public ::testing::WithParamInterface<CounterCase> {};

// QueryUsageCount returns the text it also puts in the label.
TEST_P(UsageCountTest, ShowsBothCountsOrE) {
  Serve(SideFile::kCounter, GetParam().answer);
  const Text shown = QueryUsageCount(context_);
  EXPECT_EQ(shown, Text::FromUtf8(GetParam().label));
  EXPECT_EQ(context_.usage_count->GetText(), shown);
}

// A lead byte in front puts the bytes of "访问：" across character boundaries.
const std::string kMisaligned = "\x81" + G("访问：") + "5&#";

// The page must hold exactly two matches, or both counts show E. Each capture ends at the first
// ampersand, may be empty and never crosses a line feed. Matching goes by GBK characters, so
// pattern bytes that straddle character boundaries do not count.
INSTANTIATE_TEST_SUITE_P(
    Pages, UsageCountTest,
    ::testing::Values(
        CounterCase{"two_matches", {G("今日访问：12&#160;总访问：345&#160;")}, "(12/345)"},
        CounterCase{"one_match", {G("今日访问：12&#160;")}, "(E/E)"},
        CounterCase{"three_matches", {G("访问：1&#访问：2&#访问：3&#")}, "(E/E)"},
        CounterCase{"capture_with_an_ampersand", {G("访问：1&2&#访问：7&#")}, "(1/7)"},
        CounterCase{"empty_capture", {G("访问：&#访问：7&#")}, "(/7)"},
        CounterCase{"no_match_across_a_line_feed", {G("访问：1\n2&#访问：3&#访问：4&#")}, "(3/4)"},
        CounterCase{"bytes_of_the_pattern_across_character_boundaries",
                    {kMisaligned + kMisaligned},
                    "(E/E)"},
        CounterCase{"empty_page", {std::nullopt, SiteMode::kEmpty}, "(E/E)"},
        CounterCase{"failed_read", {std::nullopt, SiteMode::kFailing}, "(E/E)"}),
    [](const auto& info) { return std::string(info.param.name); });

// One request, with the query keys in this fixed order and sent as HTTP/1.0.
TEST_F(SideLoadTest, TheCounterPageCarriesItsKeysInOrder) {
  const Text shown = QueryUsageCount(context_);
  EXPECT_NE(shown, Text::FromGbk("(E/E)")) << "the site's own page fits the pattern";
  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/count2/count.asp?id=41327&sx=2&ys=10");
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
}

TEST_F(SideLoadTest, StartUpLoadsEverythingAndRestartsTheTimer) {
  auto timer = std::make_shared<MemoryTimer>(300000);
  StartSideLoads(context_, timer);
  ASSERT_TRUE(context_.threads.WaitUntilNone(std::chrono::seconds(20)));
  // The timer records an interval of 0 and then 300000 again.
  EXPECT_EQ(timer->History(), (std::vector<int>{0, 300000}));
  EXPECT_EQ(FindText(context_.notice->GetText(), "欢迎使用 Vellora"_gbk), 1);
  EXPECT_EQ(Captions()[1], "航班时刻表"_gbk);
  // Link 2 points at the site's /link/2, prefixed with the running host and port.
  EXPECT_EQ(context_.state->FriendLinkUrls.Get()[1],
            Text::FromGbk("http://" + Site().HostPort() + "/link/2"));
  // The stored count text and the shown label agree.
  EXPECT_EQ(context_.state->UsageCountText.Get(), context_.usage_count->GetText());
  EXPECT_NE(context_.state->UsageCountText.Get(), Text::FromGbk("(E/E)"));
}

TEST_F(SideLoadTest, EachTickLoadsAgainAndReplacesEverything) {
  MemoryTimer timer(300000);
  // Acts as one timer tick.
  RefreshNoticeAndLinks(context_, timer);
  ASSERT_TRUE(context_.threads.WaitUntilNone(std::chrono::seconds(20)));
  EXPECT_EQ(Captions()[0], "示例站点首页"_gbk);
  // The server is down at the next tick: the placeholders come back, and the notice with them.
  Serve(SideFile::kNotice, {std::nullopt, SiteMode::kFailing});
  Serve(SideFile::kLinks, {std::nullopt, SiteMode::kFailing});
  RefreshNoticeAndLinks(context_, timer);
  ASSERT_TRUE(context_.threads.WaitUntilNone(std::chrono::seconds(20)));
  // Each tick adds the same 0 then 300000 pair to the history.
  EXPECT_EQ(timer.History(), (std::vector<int>{0, 300000, 0, 300000}));
  EXPECT_EQ(context_.notice->GetText(), FallbackNotice());
  EXPECT_EQ(Captions()[0], "待预定1..."_gbk);
  EXPECT_EQ(context_.state->FriendLinkUrls.Get()[0], HomePage());
}

TEST_F(SideLoadTest, TheSampleSiteTakesSideFilesOverHttp) {
  // Sends a query to the site's /_sample/side control, which answers "ok\n" or an error line.
  const auto control = [](const std::string& query) {
    return ReadUrl(Text::FromGbk(Site().HostPort() + "/_sample/side?" + query));
  };
  // "公告" in UTF-8, served as GBK.
  EXPECT_EQ(control("file=note&body=%E8%AF%BB%E5%8F%96%E5%85%AC%E5%91%8AOK*%E5%85%AC%E5%91%8A*"),
            "ok\n");
  LoadNotice(context_);
  EXPECT_EQ(context_.notice->GetText(), "公告"_gbk);
  // Bytes served as they are.
  EXPECT_EQ(control("file=counter&gbk=%B7%C3%CE%CA%A3%BA1%26%23%B7%C3%CE%CA%A3%BA2%26%23"), "ok\n");
  EXPECT_EQ(QueryUsageCount(context_), Text::FromGbk("(1/2)"));
  EXPECT_EQ(control("file=link&mode=failing"), "ok\n");
  LoadFriendLinks(context_);
  EXPECT_EQ(context_.link_captions[0]->GetText(), "待预定1..."_gbk);
  // An unknown file name or mode is refused with a line listing the allowed values.
  EXPECT_EQ(control("file=other"), "file must be note, link or counter\n");
  EXPECT_EQ(control("file=note&mode=many"),
            "side files take the modes normal, slow, failing and empty\n");
  // Reset restores the site's own files, so the real captions load again.
  EXPECT_EQ(ReadUrl(Text::FromGbk(Site().HostPort() + "/_sample/reset")), "ok\n");
  LoadFriendLinks(context_);
  EXPECT_EQ(context_.link_captions[0]->GetText(), "示例站点首页"_gbk);
}

// Clicks.

TEST_F(SideLoadTest, AClickBeforeTheFirstLoadOpensNothing) {
  RecordingBrowser browser;
  // Nothing is stored yet, so no slot opens, including the out-of-range 0 and kFriendLinkCount +
  // 1.
  for (int n = 0; n <= kFriendLinkCount + 1; ++n) OpenFriendLink(*context_.state, n, browser);
  EXPECT_TRUE(browser.opened.empty());
}

TEST_F(SideLoadTest, LinkNOpensSlotNAndOnlyWebAddresses) {
  // The first two lines hold file and javascript addresses, which open nothing. Only the HTTPS
  // line and link 4's fallback open.
  Serve(SideFile::kLinks,
        {G("读取友情链接OK\r\n\r\n本地,file:///etc/passwd\r\n脚本,javascript:alert(1)\r\n"
           "网页,HTTPS://c.example/x\r\n空,\r\n")});
  LoadFriendLinks(context_);
  RecordingBrowser browser;
  for (int n = 1; n <= kFriendLinkCount; ++n) OpenFriendLink(*context_.state, n, browser);
  // Link 4's line has no URL, so it keeps its fallback: the home page.
  EXPECT_EQ(browser.opened, (std::vector<Text>{Text::FromGbk("HTTPS://c.example/x"), HomePage()}));
}

struct AddressCase {
  const char* name;
  std::string url;
  bool opens;
  friend void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }
};

class OpensInBrowserTest : public ::testing::TestWithParam<AddressCase> {};

// The scheme must be http or https in any case and be followed by a host. A leading blank or a
// line break inside the address is refused.
TEST_P(OpensInBrowserTest, OnlyHttpAndHttps) {
  EXPECT_EQ(OpensInBrowser(Text::FromGbk(GetParam().url)), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OpensInBrowserTest,
    ::testing::Values(AddressCase{"http", "http://a.example/x?y=1", true},
                      AddressCase{"https_in_capitals", "HTTPS://a.example/", true},
                      AddressCase{"empty", "", false},
                      AddressCase{"file", "file:///etc/passwd", false},
                      AddressCase{"javascript", "javascript:alert(1)", false},
                      AddressCase{"ftp", "ftp://a.example/", false},
                      AddressCase{"no_host", "http://", false},
                      AddressCase{"no_scheme", "a.example/x", false},
                      AddressCase{"blank_before_the_scheme", " http://a.example/", false},
                      AddressCase{"line_break_inside", "http://a.example/\r\nx", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellora
