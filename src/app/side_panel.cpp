/*
 * Builds the notice and the friend links on the main window: the headings and the notice on the
 * left panel, the link labels on the window itself. It also creates a periodic notice timer. Each
 * link label's press opens its own link, and the timer's tick refreshes the notice and the links.
 * The labels, the shared state and the loader threads are gathered in a SideContext, which Start
 * and the tick hand to the side loaders.
 */
#include "app/side_panel.h"

#include <QTimer>
#include <chrono>
#include <vector>

#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/qt_ui.h"

namespace vellora {
namespace {

const QColor kPanelGrey{96, 96, 96};
const QColor kLinkBlue{0, 136, 255};
// 300000 ms, so the notice and the links are refreshed every five minutes.
constexpr int kNoticePeriodMs = 300000;
// Long enough for a loader on a live server to finish, short enough not to hold up an exit.
constexpr std::chrono::seconds kLoaderGrace{2};

}  // namespace

SidePanel::SidePanel(const SidePanelPlaces& places, std::shared_ptr<SideState> state,
                     Browser& browser)
    : QObject(places.window), browser_(browser) {
  const QFont heading_font = UiFont(QStringLiteral("微软雅黑"), 14);
  const QFont text_font = UiFont(QStringLiteral("微软雅黑"), 12);
  QFont link_font = text_font;
  link_font.setUnderline(true);

  QLabel* notice = nullptr;
  MakeControls(places.left_panel, text_font,
               {controls::Label(u"透明标签4", {53, 138, 56, 16}, u"公 告")
                    .Color(kPanelGrey)
                    .Font(heading_font)
                    .Align(Qt::AlignCenter),
                controls::Label(u"透明标签_公告内容", {12, 162, 147, 168}, u"读取中...")
                    .Color(kPanelGrey)
                    .Align(Qt::AlignLeft | Qt::AlignTop)
                    .Wrap()
                    .Into(notice),
                controls::Label(u"透明标签2", {11, 338, 56, 16}, u"友情链接:").Color(kLinkBlue)});
  std::vector<Control> links;
  // Each link sits 18 px below the one before, so link 1 is at y 350 and link 4 at y 404.
  for (int n = 1; n <= kFriendLinkCount; ++n) {
    links.push_back(controls::Label(QStringLiteral("透明标签_友情链接%1").arg(n),
                                    {13, 350 + 18 * (n - 1), 139, 16},
                                    QStringLiteral("友情链接%1").arg(n))
                        .Color(kPanelGrey)
                        .Font(link_font)
                        .Into(link_labels_[static_cast<std::size_t>(n - 1)]));
  }
  // The links are placed on the window, not the left panel, unlike the headings and the notice.
  MakeControls(places.window, text_font, links);
  for (int n = 1; n <= kFriendLinkCount; ++n) {
    // `n` is captured by value, so each handler keeps its own link number from 1 to
    // kFriendLinkCount.
    OnLeftPress(link_labels_[static_cast<std::size_t>(n - 1)], [this, n] { OpenFriendLink(n); });
  }

  auto* timer = new QTimer(places.left_panel);
  timer->setObjectName(QStringLiteral("时钟_刷新公告及友情链接"));
  connect(timer, &QTimer::timeout, this, &SidePanel::RefreshNoticeAndLinks);
  // The timer is held through a shared pointer because Start passes it on to the loaders.
  notice_timer_ = std::make_shared<GuiThreadTimer>(timer);
  notice_timer_->SetPeriod(kNoticePeriodMs);

  // The labels are wrapped as shared pointers, so a loader that outlives the panel still holds its
  // own share of what it writes.
  context_.notice = std::make_shared<QtLabel>(notice);
  for (std::size_t n = 0; n < link_labels_.size(); ++n) {
    context_.link_captions[n] = std::make_shared<QtLabel>(link_labels_[n]);
  }
  context_.usage_count = std::make_shared<QtLabel>(places.usage_count);
  context_.state = std::move(state);
}

// Waits at most kLoaderGrace (2 s) and does not block an exit any longer.
SidePanel::~SidePanel() { context_.threads.WaitUntilNone(kLoaderGrace); }

void SidePanel::Start() { StartSideLoads(context_, notice_timer_); }

void SidePanel::RefreshNoticeAndLinks() {
  vellora::RefreshNoticeAndLinks(context_, *notice_timer_);
}

void SidePanel::OpenFriendLink(int number) {
  vellora::OpenFriendLink(*context_.state, number, browser_);
}

}  // namespace vellora
