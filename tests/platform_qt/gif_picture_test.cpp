/*
 * Writes small 16-colour GIFs with giflib in several shapes: whole canvas, interlaced, a frame
 * offset inside a larger canvas, and each with or without a transparent index. It checks that
 * ReadGifPicture returns an 8-bit indexed image with a 256-entry colour table whose pixels match
 * Qt's own GIF reader once both are converted to ARGB32. A second suite checks that truncated,
 * non-GIF, oversized, image-less and missing files give a null image, and that an index past the
 * file's colour table reads back as a clear pixel.
 */
#include "platform/qt/gif_picture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// One generated file: the canvas size, the frame's placement and size inside it, whether rows are
// stored interlaced, and the palette index marked transparent.
struct GifShape {
  const char* name;
  int canvas_width;
  int canvas_height;
  int left;
  int top;
  int width;
  int height;
  bool interlaced;
  int transparent;  // -1: none
};

// The colour index of frame pixel (x, y) is always 0..15, so it fits the 16-entry table; for
// example, (5, 2) gives 11.
int PixelOf(int x, int y) { return (x + 3 * y) % 16; }

// A 16-colour GIF whose frame pixel (x, y) is colour PixelOf(x, y), written with giflib's encoder.
void WriteGif(const std::filesystem::path& file, const GifShape& shape) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  ColorMapObject* map = GifMakeMapObject(16, nullptr);
  for (int i = 0; i < 16; ++i) {
    map->Colors[i] = {static_cast<GifByteType>(i * 16), static_cast<GifByteType>(255 - i * 8),
                      static_cast<GifByteType>(i * 5)};
  }
  // Asks for the GIF89a signature, which the graphics control extension below belongs to.
  EGifSetGifVersion(gif, true);
  // The background colour index is 0, so without transparency the canvas outside the frame must
  // show colour 0, opaque.
  ASSERT_EQ(EGifPutScreenDesc(gif, shape.canvas_width, shape.canvas_height, 4, 0, map), GIF_OK);
  GifFreeMapObject(map);
  // The graphics control extension goes before the image descriptor it applies to, and it is
  // written only for shapes that name a transparent index.
  if (shape.transparent >= 0) {
    GraphicsControlBlock control{};
    control.TransparentColor = shape.transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension),
              GIF_OK);
  }
  ASSERT_EQ(EGifPutImageDesc(gif, shape.left, shape.top, shape.width, shape.height,
                             shape.interlaced, nullptr),
            GIF_OK);
  std::vector<int> rows;  // in the order the file stores them
  // Interlaced rows go in four passes: every 8th from 0, every 8th from 4, every 4th from 2, then
  // every 2nd from 1. A height of 9 gives 0, 8, 4, 2, 6, 1, 3, 5, 7.
  if (shape.interlaced) {
    for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int row = first; row < shape.height; row += step) rows.push_back(row);
    }
  } else {
    for (int row = 0; row < shape.height; ++row) rows.push_back(row);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(shape.width));
  // Each stored row is filled from its true frame row, so the reader must undo the interlacing for
  // the pixels to match.
  for (const int row : rows) {
    for (int x = 0; x < shape.width; ++x) line[x] = static_cast<GifPixelType>(PixelOf(x, row));
    ASSERT_EQ(EGifPutLine(gif, line.data(), shape.width), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

class GifPictureTest : public ::testing::TestWithParam<GifShape> {};

// What the list paints must be what Qt's own GIF reader shows, pixel for pixel, also around a
// frame smaller than the canvas: the background colour there, or clear in a file with a
// transparent colour.
TEST_P(GifPictureTest, ShowsWhatQtsReaderShows) {
  const GifShape& shape = GetParam();
  TempDir dir;
  const auto file = dir / "picture.gif";
  WriteGif(file, shape);

  const QImage read = ReadGifPicture(file);
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.format(), QImage::Format_Indexed8);
  EXPECT_EQ(read.colorTable().size(), 256);
  QImage expected;
  ASSERT_TRUE(expected.load(QString::fromStdString(file.string()), "GIF"));
  const QImage ours = read.convertToFormat(QImage::Format_ARGB32);
  const QImage qts = expected.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(ours.size(), QSize(shape.canvas_width, shape.canvas_height));
  ASSERT_EQ(qts.size(), ours.size());
  for (int y = 0; y < ours.height(); ++y) {
    for (int x = 0; x < ours.width(); ++x) {
      const bool in_frame = x >= shape.left && x < shape.left + shape.width && y >= shape.top &&
                            y < shape.top + shape.height;
      const QRgb pixel = ours.pixel(x, y);
      if (!in_frame) {
        // Outside the frame the canvas is clear when the file has a transparent index, and opaque
        // otherwise.
        ASSERT_EQ(qAlpha(pixel), shape.transparent >= 0 ? 0 : 255) << x << "," << y;
      } else if (PixelOf(x - shape.left, y - shape.top) == shape.transparent) {
        ASSERT_EQ(qAlpha(pixel), 0) << x << "," << y;
      } else {
        ASSERT_EQ(qAlpha(pixel), 255) << x << "," << y;
      }
      // Colours are compared only where either image is visible, since fully clear pixels may
      // carry any RGB.
      if (qAlpha(pixel) != 0 || qAlpha(qts.pixel(x, y)) != 0) {
        ASSERT_EQ(pixel, qts.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GifPictureTest,
    ::testing::Values(GifShape{"whole", 37, 21, 0, 0, 37, 21, false, -1},
                      GifShape{"interlaced", 23, 19, 0, 0, 23, 19, true, -1},
                      GifShape{"framed", 30, 20, 5, 3, 12, 9, false, -1},
                      GifShape{"transparent", 16, 16, 0, 0, 16, 16, false, 7},
                      GifShape{"framed_transparent", 30, 20, 5, 3, 12, 9, true, 2}),
    [](const ::testing::TestParamInfo<GifShape>& info) { return std::string(info.param.name); });

TEST(GifPictureRefusalTest, DamagedMissingForeignOrOversizedFilesGiveNoPicture) {
  TempDir dir;
  const auto whole = dir / "whole.gif";
  // This good file supplies the bytes for the truncated copy; wide.gif goes past kMaxGifSide by
  // one in its canvas width alone.
  WriteGif(whole, {"whole", 40, 40, 0, 0, 40, 40, false, -1});
  const std::string bytes = ReadBytes(whole);
  WriteBytes(dir / "truncated.gif", bytes.substr(0, bytes.size() / 2));
  WriteBytes(dir / "foreign.gif", "\x89PNG\r\n\x1a\n not a GIF at all");
  WriteGif(dir / "wide.gif", {"wide", kMaxGifSide + 1, 1, 0, 0, 1, 1, false, -1});
  {  // a screen and no picture
    int error = 0;
    GifFileType* gif = EGifOpenFileName((dir / "empty.gif").c_str(), false, &error);
    ColorMapObject* map = GifMakeMapObject(2, nullptr);
    EGifPutScreenDesc(gif, 4, 4, 1, 0, map);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
  }
  // The intact file must load, so the null results below come from the damage and not from the
  // reader.
  ASSERT_FALSE(ReadGifPicture(whole).isNull());
  for (const char* name :
       {"truncated.gif", "foreign.gif", "wide.gif", "empty.gif", "missing.gif"}) {
    EXPECT_TRUE(ReadGifPicture(dir / name).isNull()) << name;
  }
}

// A picture may use indices its colour table does not have; painting must never read past the
// table, so such pixels are clear.
TEST(GifPictureRefusalTest, AnIndexPastTheColourTableIsClear) {
  // 1 x 1, a two-entry table, and LZW codes of 9 bits: clear (256), 200, end (257).
  std::string bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
  bytes += std::string("\xff\x00\x00\x00\xff\x00", 6);
  bytes += std::string(",\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
  bytes += std::string("\x08\x04\x00\x91\x05\x04\x00;", 8);
  TempDir dir;
  WriteBytes(dir / "index.gif", bytes);
  const QImage read = ReadGifPicture(dir / "index.gif");
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.pixelIndex(0, 0), 200);
  // The table is padded to 256 entries, so index 200 has an entry to read, and that entry is
  // clear.
  ASSERT_EQ(read.colorTable().size(), 256);
  EXPECT_EQ(qAlpha(read.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace vellora
