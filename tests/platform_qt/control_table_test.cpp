#include "platform/qt/control_table.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <stdexcept>

namespace vellora {
namespace {

// Tests find controls by their names: a second control of a name would hide the first from
// them, or them from it.
struct DuplicateCase {
  const char* name;
  std::function<void(QWidget* window)> make;
};

const DuplicateCase kDuplicateCases[] = {
    {"TwiceInOneTable",
     [](QWidget* window) {
       MakeControls(window, QFont(),
                    {controls::Label(u"透明标签_状态", {0, 0, 10, 10}),
                     controls::TextButton(u"透明标签_状态", {0, 20, 10, 10}, u"保存")});
     }},
    {"OnAControlOfTheSameTable",
     [](QWidget* window) {
       MakeControls(window, QFont(),
                    {controls::Picture(u"图片框1", {0, 0, 50, 50}, Qt::white, Qt::gray)
                         .Holding({controls::Label(u"图片框1", {0, 0, 10, 10})})});
     }},
    {"InALaterTableOnTheSameWindow",
     [](QWidget* window) {
       MakeControls(window, QFont(), {controls::Label(u"透明标签_ID", {0, 0, 10, 10})});
       MakeControls(window, QFont(), {controls::Label(u"透明标签_ID", {0, 20, 10, 10})});
     }},
};

TEST(ControlTableTest, ASecondControlOfANameIsRefused) {
  for (const DuplicateCase& test : kDuplicateCases) {
    SCOPED_TRACE(test.name);
    QWidget window;
    EXPECT_THROW(test.make(&window), std::logic_error);
  }
}

}  // namespace
}  // namespace vellora
