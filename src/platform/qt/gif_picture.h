#pragma once

// The list background's picture format, read with giflib: the first picture of a GIF file at one
// byte a pixel with its colour table, as the file stores it. Qt's own GIF reader would unpack it
// to four bytes a pixel first, and load an image plug-in to do so.

#include <QImage>
#include <filesystem>

namespace vellora {

// Pictures wider or taller than this are refused: a list background is never that large, and
// a hostile file must not make the program allocate gigabytes.
inline constexpr int kMaxGifSide = 4096;

// The file's canvas with its first picture drawn on it, as an Indexed8 image whose colour table
// has all 256 entries (entries the file does not define are clear, so no pixel can index past
// the table). Outside the picture's frame the canvas is clear if the file has a transparent
// colour, else the file's background colour. Null when the file is missing, is not a GIF, is
// damaged or truncated before the picture's last line, or is too large.
QImage ReadGifPicture(const std::filesystem::path& file);

}  // namespace vellora
