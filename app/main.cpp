// Program entry: the main window is created first; its start-up shows the
// port dialog before the window itself appears.
#include "app/KLBDlg.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("klbws"));
    try {
        TfrmKLB frmKLB;
        frmKLB.FormCreate();
        frmKLB.CreateProgressWindow();
        frmKLB.showMaximized();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString());
    }
    return 0;
}
