// Program entry: the main window is created first; its start-up shows the
// port dialog before the window itself appears.
#include "app/KLBDlg.h"
#include "platform/Language.h"
#include "platform/SettingsLocation.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>

#include <csignal>
#include <exception>

int main(int argc, char** argv)
{
    // A file-size limit must show up as a failed write the recorder reports,
    // not as a signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("klbws"));
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("klbws"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("klbws")));
    // Texts are translated when they are made: the catalogue must be in
    // place before the first window is.
    QTranslator translator;
    if (!klb::InstallLanguage(klb::SettingsFilePath(), QCoreApplication::applicationDirPath(), translator))
        qWarning("klbws: the catalogue of the chosen language was not found; the texts stay Chinese");
    try {
        TfrmKLB frmKLB;
        frmKLB.FormCreate();
        frmKLB.CreateProgressWindow();
        // Without a window manager (a bare X server) "maximised" means nothing;
        // give the window the screen's size first so it fills it either way.
        if (QScreen* screen = QGuiApplication::primaryScreen()) frmKLB.setGeometry(screen->availableGeometry());
        frmKLB.showMaximized();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString());
    }
    return 0;
}
