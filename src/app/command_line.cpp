#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace vellora {

std::optional<int> HandleCommandLine(int argc, char** argv) {
  // A plain start, the common case, pays for no parser and no extra application object.
  if (argc <= 1) return std::nullopt;
  // Help and version need no display, so they are answered before the GUI is up.
  const QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vellora"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELLORA_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Vellora watches air fares and tells you when one drops to your price."));
  // Not addHelpOption: its --help-all lists Qt's own options, which this parser refuses.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "vellora: %s\nTry 'vellora --help'.\n",
                 parser.errorText().toLocal8Bit().constData());
    return 2;
  }
  if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("vellora %s\n", VELLORA_VERSION);
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "vellora: unexpected argument '%s'\nTry 'vellora --help'.\n",
                 parser.positionalArguments().first().toLocal8Bit().constData());
    return 2;
  }
  return std::nullopt;
}

}  // namespace vellora
