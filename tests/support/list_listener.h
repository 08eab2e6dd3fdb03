#pragma once

// Shows a search as the window does, on controls in memory: each flight as the list's next row,
// numbered on, and each later page's caption in the status label.

#include <string>

#include "platform/text.h"
#include "platform/ui.h"
#include "search/result_page.h"

namespace vellora::testing {

class ListListener final : public SearchListener {
 public:
  explicit ListListener(ListView& list, Label* label = nullptr) : list_(list), label_(label) {}
  void PageComing(int page) override {
    if (label_ != nullptr) {
      label_->SetText(Text::FromUtf8("状态:正在读取第" + std::to_string(page) + "页..."));
    }
  }
  void FlightRead(const FlightRow& flight) override {
    const int row = list_.AppendRow(IntegerText(list_.RowCount() + 1));
    list_.SetCell(row, 1, flight.flight);
    list_.SetCell(row, 2, flight.departure);
    list_.SetCell(row, 3, flight.arrival);
    list_.SetCell(row, 4, flight.lowestPrice);
  }

 private:
  ListView& list_;
  Label* label_;
};

}  // namespace vellora::testing
