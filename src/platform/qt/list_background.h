#pragma once

// A list view's background picture, drawn beneath its rows from the list's bottom edge up.

#include <QTreeWidget>
#include <string>

namespace vellora {

// Gives a list view a background picture (the bytes of a GIF) through the temporary file
// "dozlin_lv.dzl", tiled and aligned with the list's bottom edge; without bytes, or with show
// false, it removes it.
void SetListBackgroundImage(QTreeWidget* list, const std::string& picture, bool show, bool tile,
                            bool tile_guard);

}  // namespace vellora
