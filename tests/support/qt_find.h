#pragma once

// For tests of Qt windows: a window's controls by their object names, and a click on a button.

#include <QAbstractButton>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace vellora::testing {

// The child of `window` named `name` (UTF-8); a test failure when there is none.
template <typename T>
T* Child(QWidget* window, const char* name) {
  auto* child = window->findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

inline void Click(QWidget* window, const char* name) {
  QTest::mouseClick(Child<QAbstractButton>(window, name), Qt::LeftButton);
}

}  // namespace vellora::testing
