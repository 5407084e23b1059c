// Help, print and copy actions of the main window.
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "WebView.h"
#include "base/AppPaths.h"
#include "settings/ServiceHosts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QUrl>

namespace {

// Shows a modal information box titled with the product name. The OK button's text is replaced by
// the fixed label 确定, so it does not depend on Qt's own translation.
void showProductMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, hark::kProductName, text, QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

} // namespace

QString MainWindow::aboutText() const
{
    // Only the product title goes through tr(), so the zh_CN catalogue loaded in the constructor
    // can replace it. The rest is fixed text with CRLF breaks, the version and the website
    // address.
    return QStringLiteral("《") + tr("Harkling") + QStringLiteral("》桌面版\r\n\r\n版本： ") +
           hark::kVersion + QStringLiteral("\r\n官方网站： ") + hark::hosts::kWebSiteAddress;
}

QString MainWindow::shortcutsText() const
{
    // Each shortcut is kept as UTF-8 bytes, turned into a QString with fromUtf8 below, and
    // followed by CRLF.
    static const char* const lines[] = {
        "播放/暂停 （空格键）", "上一句 （←）",        "下一句 （→）",
        "增大音量 （↑）",       "减小音量 （↓）",      "上一篇 （Shift + ←）",
        "下一篇 （Shift + →）", "桌面显示 （d）",      "听力模式 （m）",
        "播放方式 （r）",       "向上翻页 （pageUp）", "向下翻页 （pageDown）"};
    QString text =
        QStringLiteral("《") + tr("Harkling") + QStringLiteral("》桌面版快捷键介绍\r\n\r\n");
    for (const char* line : lines)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text;
}

void MainWindow::on_action_About_triggered()
{
    showProductMessage(this, aboutText());
}

void MainWindow::on_action_Shortcuts_triggered()
{
    showProductMessage(this, shortcutsText());
}

void MainWindow::on_action_Homepage_triggered()
{
    QDesktopServices::openUrl(QUrl(hark::hosts::kWebSiteAddress));
}

void MainWindow::on_action_Support_triggered()
{
    QDesktopServices::openUrl(QUrl(hark::hosts::kWebSiteAddress + hark::hosts::kSupportPath));
}

void MainWindow::on_action_Copy_triggered()
{
    // Copies the view's current selection to the system clipboard; with nothing selected, the
    // clipboard gets empty text.
    QApplication::clipboard()->setText(m_view->selectedText(), QClipboard::Clipboard);
}

QPrinter* MainWindow::preparePrinter()
{
    // The printer is made once and deleted in the destructor. Every call resets A4, portrait, full
    // page and the document name, replacing any setup changed in an earlier preview.
    if (!m_printer)
        m_printer = new QPrinter(QPrinter::ScreenResolution);
    m_printer->setPageSize(QPageSize(QPageSize::A4));
    m_printer->setPageOrientation(QPageLayout::Portrait);
    m_printer->setFullPage(true);
    m_printer->setDocName(m_printTitle);
    return m_printer;
}

void MainWindow::on_action_Print_triggered()
{
    // The preview works on the shared printer and asks for pages through paintRequested, which
    // printPage answers. exec blocks until the dialog is closed.
    QPrintPreviewDialog dialog(preparePrinter(), this);
    dialog.setWindowTitle(QStringLiteral("打印文章预览"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &MainWindow::printPage);
    dialog.exec();
}

void MainWindow::printPage(QPrinter* printer)
{
    // The print document holds the HTML given to setPrintContent. The font is set before the
    // validity check, so an invalid printer changes the font and prints nothing.
    m_printContent->document()->setDefaultFont(QFont(QStringLiteral("Times New Roman"), 11));
    if (!printer->isValid())
        return;
    printer->setFullPage(true);
    printer->setPageSize(QPageSize(QPageSize::A4));
    m_printContent->print(printer);
}
