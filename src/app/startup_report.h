#pragma once

#include <QWidget>

namespace vellora {

// For the start-up benchmark: with VELLORA_REPORT_SHOWN=1 in the environment, prints "shown"
// on stdout when the window is first exposed on the screen, and "painted" once that first expose
// has painted it. Does nothing otherwise.
void ReportFirstExposeIfAsked(QWidget& window);

}  // namespace vellora
