#pragma once

// The city picker's pages: hot cities first, then by the first letter of their pinyin. Cities
// appear as listed, repeats and the leading blank of " 秦皇岛" included.

#include <vector>

#include "platform/text.h"

namespace vellora {

struct CityPage {
  Text tab;                  // 热门
  Text caption;              // 热门城市(可直接输入城市或点击选择)
  std::vector<Text> cities;  // in order, five to a row
};
const std::vector<CityPage>& CityPickerPages();

}  // namespace vellora
