#include "platform/qt/list_background.h"

#include <QBrush>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/qt/gif_picture.h"

namespace vellora {
namespace {

// Paints a list view's background picture beneath its rows, from the bottom left corner of
// the viewport: tiled, or once on the list's base colour. The palette cannot carry it: Qt fills
// a palette picture from the top left, ignoring the brush's offset, and keeps a four-byte-a-pixel
// copy of it besides.
class ListBackground : public QObject {
 public:
  ListBackground(QWidget* viewport, QImage picture, bool tile)
      : QObject(viewport), picture_(std::move(picture)), tile_(tile) {
    setObjectName(QStringLiteral("ListBackground"));
    viewport->installEventFilter(this);
    viewport->setAutoFillBackground(false);
    viewport->update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* viewport = static_cast<QWidget*>(watched);
    QPainter painter(viewport);
    const QRect area = static_cast<QPaintEvent*>(event)->rect();
    const int top = viewport->height() - picture_.height();
    if (tile_) {
      QBrush brush(picture_);
      brush.setTransform(QTransform::fromTranslate(0, top));
      painter.fillRect(area, brush);
    } else {
      painter.fillRect(area, viewport->palette().brush(QPalette::Base));
      painter.drawImage(0, top, picture_);
    }
    return false;  // the rows are painted over it
  }

 private:
  QImage picture_;
  bool tile_;
};

}  // namespace

void SetListBackgroundImage(QTreeWidget* list, const std::string& picture, bool show, bool tile,
                            bool tile_guard) {
  if (!tile_guard) tile = true;
  QWidget* viewport = list->viewport();
  // Deleted, the earlier picture's painter is no longer asked (Qt drops a destroyed filter).
  if (auto* earlier = viewport->findChild<ListBackground*>(QString(), Qt::FindDirectChildrenOnly)) {
    delete earlier;
    viewport->setAutoFillBackground(true);
    viewport->update();
  }
  if (!show || picture.empty()) return;
  const std::optional<std::filesystem::path> file = WriteTempFile("dozlin_lv.dzl", picture);
  if (!file) return;
  // One byte a pixel, as the GIF stores it: the list keeps the picture for as long as the
  // program runs, and four bytes a pixel would be 0.4 MB more of its memory.
  QImage picture_image = ReadGifPicture(*file);
  if (!picture_image.isNull()) new ListBackground(viewport, std::move(picture_image), tile);
}

}  // namespace vellora
