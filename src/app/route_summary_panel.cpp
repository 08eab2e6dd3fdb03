/*
 * Builds a picture box on the main window with the route, date and ID labels inside it, hidden at
 * first. Fill only sets the texts and leaves showing to SetShown; Clear both empties the labels
 * and hides the box.
 */
#include "app/route_summary_panel.h"

#include "platform/qt/control_table.h"
#include "platform/qt/qt_text.h"

namespace vellora {

RouteSummaryPanel::RouteSummaryPanel(QWidget* window) : QObject(window) {
  QLabel* id = nullptr;
  MakeControls(
      window, UiFont(QStringLiteral("宋体"), 12),
      {controls::Picture(u"图片框_左侧备注", {4, 54, 170, 64}, palette::kBodyTop,
                         palette::kBodyBottom.darker(105))
           .Into(panel_)
           .Holding({controls::Label(u"透明标签_出发地到达地_左侧", {14, 4, 128, 16}).Into(route_),
                     controls::Label(u"透明标签_出发日期_左侧", {14, 24, 80, 16}).Into(date_),
                     controls::Label(u"透明标签_ID", {14, 42, 22, 16}, u"ID:")
                         .Color(palette::kGrey)
                         .Into(id_caption_),
                     controls::Label(u"透明标签_ID_左侧", {38, 42, 126, 16})
                         .Color(palette::kGrey)
                         .Into(id)})});
  panel_->hide();
  // The ID label is wrapped so ShownId can hand it out as a Label to the editor and the deletion.
  id_ = std::make_unique<QtLabel>(id);
}

void RouteSummaryPanel::Fill(const Route& route) {
  route_->setText(ToQString(route.Cities()));
  date_->setText(ToQString(route.date));
  // The caption is set again on every Fill.
  id_caption_->setText(QStringLiteral("ID:"));
  id_->SetText(route.id);
}

void RouteSummaryPanel::Clear() {
  route_->clear();
  date_->clear();
  id_->SetText(Text());
  panel_->hide();
}

void RouteSummaryPanel::SetShown(bool shown) { panel_->setVisible(shown); }

}  // namespace vellora
