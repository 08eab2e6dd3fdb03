/*
 * Shows one message in a small modal dialog, chosen by the state's MessageKind, and records the
 * answer to the delete question in MessageAnswer. ShowMessageWindow stores the kind and presets
 * that answer to 0, then builds the window and runs it with exec. The constructor reads the kind
 * back to choose the icon, the text and whether a cancel button shows. The confirm handler writes
 * 1 before it runs the caller's on_confirm and accepts, so a caller that reads MessageAnswer after
 * exec returns sees 1 only after a confirm.
 */
#include "routes/ui/message_window.h"

#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/qt_text.h"

namespace vellora {
namespace {

// Tints the icon of the four error kinds; every other kind keeps palette::kButton.
const QColor kErrorRed{0xD9, 0x3A, 0x2E};

}  // namespace

MessageWindow::MessageWindow(RouteEditingState& state, MessageActions actions)
    : QDialog(DialogOwner()) {
  setObjectName(QStringLiteral("MessageWindow"));
  ApplyWindowChrome(this, {QSize(260, 154), WindowMove::kDragBySurface, true, true});
  setModal(true);
  PictureBox* body = AddWindowPictures(this, QStringLiteral("透明标签2"), QRect(34, 4, 32, 24),
                                       QStringLiteral("信息"), QRect(0, 29, 260, 125))
                         .body;

  // Copied, so the handlers below compare against the kind the window was built for, even if
  // MessageKind changes while it is open.
  const Text kind = state.MessageKind;
  const bool question = kind == MessageKindDeleteRoute();
  const bool error = kind == MessageKindBadDate() || kind == MessageKindSameCities() ||
                     kind == MessageKindWriteFailed() || kind == MessageKindIntervalNotSaved();
  // For example, MessageKindDeleteRoute gets a question mark, MessageKindSameCities a red cross,
  // and a kind in neither list, such as MessageKindNoRoutes, the information glyph.
  const ButtonGlyph glyph = question ? ButtonGlyph::kQuestion
                            : error  ? ButtonGlyph::kCross
                                     : ButtonGlyph::kInformation;
  // Only the delete question passes the summary label; without it MessageText gets an empty id.
  const Text shown_id =
      actions.shown_route_id != nullptr ? actions.shown_route_id->GetText() : Text();
  PictureButton* icon = nullptr;
  PictureButton* confirm = nullptr;
  PictureButton* cancel = nullptr;
  MakeControls(body, UiFont(QStringLiteral("微软雅黑"), 12),
               {// A picture, not a button.
                controls::PictureButton(u"图片框_提示图标", {31, 17, 32, 32}, glyph,
                                        error ? kErrorRed : palette::kButton)
                    .Disabled()
                    .Into(icon),
                controls::Label(u"透明标签_提示内容", {71, 22, 168, 60},
                                ToQString(MessageText(kind, shown_id)))
                    .Align(Qt::AlignLeft | Qt::AlignTop)
                    .Wrap(),
                controls::PictureButton(u"图形按钮_确认", {104, 90, 60, 20}, ButtonGlyph::kTick,
                                        palette::kButton)
                    .Into(confirm),
                controls::PictureButton(u"图形按钮_取消", {177, 90, 60, 20}, ButtonGlyph::kCross,
                                        palette::kButton)
                    .Into(cancel)});
  icon->setProperty("glyph", static_cast<int>(glyph));
  // Only the delete question offers a choice; every other kind closes with the confirm button
  // alone.
  cancel->setVisible(question);
  confirm->setVisible(true);

  connect(confirm, &QAbstractButton::clicked, this,
          [this, &state, kind, on_confirm = std::move(actions.on_confirm)] {
            if (kind == MessageKindDeleteRoute()) state.MessageAnswer = 1;
            if (on_confirm) on_confirm();
            accept();
          });
  connect(cancel, &QAbstractButton::clicked, this, [this, &state, kind] {
    if (kind == MessageKindDeleteRoute()) state.MessageAnswer = 0;
    reject();
  });
}

void ShowMessageWindow(RouteEditingState& state, const Text& kind, const MessageActions& actions) {
  state.MessageKind = kind;
  // Only the confirm button answers yes: whatever else closes the window answers no.
  if (kind == MessageKindDeleteRoute()) state.MessageAnswer = 0;
  MessageWindow window(state, actions);
  window.exec();
}

}  // namespace vellora
