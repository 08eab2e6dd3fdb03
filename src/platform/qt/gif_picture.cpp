#include "platform/qt/gif_picture.h"

#include <gif_lib.h>

#include <QList>
#include <algorithm>
#include <memory>
#include <vector>

namespace vellora {
namespace {

// Extension blocks and their sub-blocks read before the first picture: a file that holds more is
// not one worth reading to its end.
constexpr int kMaxBlocksBeforePicture = 1024;

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Reads the picture whose descriptor comes next onto a clear canvas of the file's size.
QImage ReadPicture(GifFileType* gif, int transparent_index) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return {};
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Width > kMaxGifSide ||
      frame.Height > kMaxGifSide) {
    return {};
  }
  const int colour_count = std::clamp(map->ColorCount, 0, 256);
  QList<QRgb> colours(256, qRgba(0, 0, 0, 0));
  for (int i = 0; i < colour_count; ++i) {
    const GifColorType& colour = map->Colors[i];
    colours[i] = qRgb(colour.Red, colour.Green, colour.Blue);
  }
  const bool has_transparent = transparent_index >= 0 && transparent_index < 256;
  if (has_transparent) colours[transparent_index] = 0;
  // The canvas outside the frame, as GIF readers show it: clear where the file has a transparent
  // colour, else the file's background colour, else black.
  int fill_index = 0;
  if (has_transparent) {
    fill_index = transparent_index;
  } else if (gif->SColorMap != nullptr) {
    fill_index = std::clamp(gif->SBackGroundColor, 0, 255);
  } else if (colour_count < 256) {
    fill_index = colour_count;
    colours[fill_index] = qRgb(0, 0, 0);
  }

  QImage canvas(gif->SWidth, gif->SHeight, QImage::Format_Indexed8);
  if (canvas.isNull()) return {};
  canvas.setColorTable(colours);
  const bool covered = frame.Left <= 0 && frame.Top <= 0 &&
                       frame.Left + frame.Width >= canvas.width() &&
                       frame.Top + frame.Height >= canvas.height();
  if (!covered) canvas.fill(static_cast<uint>(fill_index));

  // An interlaced picture stores every eighth row from row 0, then from row 4, every fourth from
  // row 2, every second from row 1.
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(frame.Height));
  if (frame.Interlace) {
    constexpr int kFirst[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kFirst[pass]; row < frame.Height; row += kStep[pass]) rows.push_back(row);
    }
  } else {
    for (int row = 0; row < frame.Height; ++row) rows.push_back(row);
  }
  const int left = std::max(frame.Left, 0);
  const int right = std::min(frame.Left + frame.Width, canvas.width());
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  for (const int row : rows) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return {};
    const int y = frame.Top + row;
    if (y < 0 || y >= canvas.height() || left >= right) continue;
    std::copy(line.begin() + (left - frame.Left), line.begin() + (right - frame.Left),
              canvas.scanLine(y) + left);
  }
  return canvas;
}

}  // namespace

QImage ReadGifPicture(const std::filesystem::path& file) {
  int error = 0;
  const GifFile gif(DGifOpenFileName(file.c_str(), &error));
  if (gif == nullptr || gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxGifSide ||
      gif->SHeight > kMaxGifSide) {
    return {};
  }
  int transparent_index = NO_TRANSPARENT_COLOR;
  for (int blocks = 0; blocks < kMaxBlocksBeforePicture; ++blocks) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return {};
    if (type == IMAGE_DESC_RECORD_TYPE) return ReadPicture(gif.get(), transparent_index);
    if (type != EXTENSION_RECORD_TYPE) return {};  // the trailer, or a record GIF does not have
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return {};
    GraphicsControlBlock control{};
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent_index = control.TransparentColor;
    }
    while (block != nullptr) {
      if (++blocks >= kMaxBlocksBeforePicture) return {};
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return {};
    }
  }
  return {};
}

}  // namespace vellora
