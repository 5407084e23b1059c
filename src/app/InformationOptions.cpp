#include "InformationOptions.h"

#include "base/AppPaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstring>

namespace hark {

static bool asksForInformation(int argc, char* argv[])
{
    static const char* const names[] = {"-h", "--help", "-?", "--help-all", "-v", "--version"};
    for (int i = 1; i < argc; ++i) {
        for (const char* name : names) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

void answerInformationOptions(int argc, char* argv[])
{
    // Every other command line goes to the application object untouched, as
    // it always has: only a request for help or the version is read here.
    if (!asksForInformation(argc, argv))
        return;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(kVersion);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("%1: French listening practice, sentence by sentence.").arg(kProductName));
    parser.addHelpOption();
    parser.addVersionOption();
    // Options of the toolkit (-platform, -style, ...) are not ours to refuse.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp(0);
}

} // namespace hark
