#include "base/LogHandler.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QTextCodec>
#include <clocale>

int main(int argc, char* argv[])
{
    // Installed first, so messages raised while Qt starts are logged too.
    qInstallMessageHandler(hark::logMessageHandler);
    QCoreApplication::addLibraryPath(QStringLiteral("./plugins"));

    auto* app = new QApplication(argc, argv);
    // libmpv parses numbers with the C locale.
    std::setlocale(LC_NUMERIC, "C");

    auto* font = new QFont(QStringLiteral("Microsoft Yahei, 宋体"), 9);
    QApplication::setFont(*font);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    auto* window = new MainWindow();
    const int result = app->exec();

    delete window;
    delete font;
    delete app;
    return result;
}
