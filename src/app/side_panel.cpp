#include "app/side_panel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>

#include "platform/qt/chrome.h"
#include "platform/qt/qt_ui.h"

namespace vellora {
namespace {

const QColor kPanelGrey{96, 96, 96};
const QColor kLinkBlue{0, 136, 255};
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

  MakeTransparentLabel(places.left_panel, QStringLiteral("透明标签4"), QRect(53, 138, 56, 16),
                       QStringLiteral("公 告"), kPanelGrey, heading_font, Qt::AlignCenter);
  QLabel* notice = MakeTransparentLabel(places.left_panel, QStringLiteral("透明标签_公告内容"),
                                        QRect(12, 162, 147, 168), QStringLiteral("读取中..."),
                                        kPanelGrey, text_font, Qt::AlignLeft | Qt::AlignTop);
  notice->setWordWrap(true);
  MakeTransparentLabel(places.left_panel, QStringLiteral("透明标签2"), QRect(11, 338, 56, 16),
                       QStringLiteral("友情链接:"), kLinkBlue, text_font);
  for (int n = 1; n <= kFriendLinkCount; ++n) {
    QLabel* link = MakeTransparentLabel(places.window, QStringLiteral("透明标签_友情链接%1").arg(n),
                                        QRect(13, 350 + 18 * (n - 1), 139, 16),
                                        QStringLiteral("友情链接%1").arg(n), kPanelGrey, link_font);
    ShowHandCursor(link);
    link->installEventFilter(this);
    link_labels_[static_cast<std::size_t>(n - 1)] = link;
  }

  auto* timer = new QTimer(places.left_panel);
  timer->setObjectName(QStringLiteral("时钟_刷新公告及友情链接"));
  connect(timer, &QTimer::timeout, this, &SidePanel::RefreshNoticeAndLinks);
  notice_timer_ = std::make_shared<GuiThreadTimer>(timer);
  notice_timer_->SetPeriod(kNoticePeriodMs);

  context_.notice = std::make_shared<QtLabel>(notice);
  for (std::size_t n = 0; n < link_labels_.size(); ++n) {
    context_.link_captions[n] = std::make_shared<QtLabel>(link_labels_[n]);
  }
  context_.usage_count = std::make_shared<QtLabel>(places.usage_count);
  context_.state = std::move(state);
}

SidePanel::~SidePanel() { context_.threads.WaitUntilNone(kLoaderGrace); }

void SidePanel::Start() { StartSideLoads(context_, notice_timer_); }

void SidePanel::RefreshNoticeAndLinks() {
  vellora::RefreshNoticeAndLinks(context_, *notice_timer_);
}

void SidePanel::OpenFriendLink(int number) {
  vellora::OpenFriendLink(*context_.state, number, browser_);
}

bool SidePanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (std::size_t n = 0; n < link_labels_.size(); ++n) {
      if (watched == link_labels_[n]) {
        OpenFriendLink(static_cast<int>(n + 1));
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vellora
