#include "InformationOptions.h"
#include "TerminationSignals.h"
#include "base/AppPaths.h"
#include "base/LogHandler.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QTextCodec>
#include <clocale>

int main(int argc, char* argv[])
{
    // Installed first, so messages raised while Qt starts are logged too.
    qInstallMessageHandler(hark::logMessageHandler);
    hark::answerInformationOptions(argc, argv);

    auto* app = new QApplication(argc, argv);
    // Plug-ins of our own sit in the application folder, never in the working
    // folder, which would load whatever code happens to lie where the program
    // was started. The platform plug-in comes from the system's Qt.
    QCoreApplication::addLibraryPath(hark::applicationFolder() + QStringLiteral("/plugins"));
    // libmpv parses numbers with the C locale.
    std::setlocale(LC_NUMERIC, "C");
    // The desktop entry's name: lets the desktop match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.harkling.Harkling"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.harkling.Harkling.svg")));
    auto* terminationSignals = new hark::TerminationSignals();

    auto* font = new QFont(QStringLiteral("Microsoft Yahei, 宋体"), 9);
    QApplication::setFont(*font);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    auto* window = new MainWindow();
    const int result = app->exec();

    delete window;
    delete terminationSignals;
    delete font;
    delete app;
    return result;
}
