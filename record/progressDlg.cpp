#include "record/progressDlg.h"

#include "platform/Services.h"
#include "platform/Translate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {
QFont TahomaPixels(int px)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    return f;
}
}  // namespace

TfrmFileProcess::TfrmFileProcess(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmFileProcess"));
    setWindowTitle(tr("正在加载文件，请耐心等待..."));
    setFont(TahomaPixels(11));
    setFixedSize(576, 88);

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(TahomaPixels(16));
    Label1->move(48, 24);
    Label1->resize(576 - 48 - 8, 24);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(0, 88 - 32, 576, 32);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfrmFileProcess::Timer1Timer);

    FormCreate();
}

void TfrmFileProcess::FormCreate()
{
    // The timer starts when the window is shown: the window lives as long as
    // the program, hidden nearly all the time, and a timer running from here
    // would wake the program ten times a second to retitle a hidden window.
    Caption_ = windowTitle();
}

void TfrmFileProcess::FormShow()
{
    Timer1->start();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    StartTick_ = klb::TickCount();
}

void TfrmFileProcess::FormClose() { Timer1->stop(); }

void TfrmFileProcess::Timer1Timer() { ShowElapsedCaption(); }

QString TfrmFileProcess::ElapsedText(uint32_t elapsedMs)
{
    return tr("  共耗时 :%1.%2 秒").arg(elapsedMs / 1000).arg((elapsedMs / 100) % 10);
}

void TfrmFileProcess::ShowElapsedCaption() { setWindowTitle(Caption_ + ElapsedText(klb::TickCount() - StartTick_)); }

void TfrmFileProcess::SetProgress(const QString& text, int32_t position, int32_t maximum)
{
    ShowElapsedCaption();
    Label1->setText(text);
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(position);
    QCoreApplication::processEvents();
}

void TfrmFileProcess::SetProgress(const char* text, int32_t position, int32_t maximum)
{
    // Texts handed over by code without Qt are marked for the catalogue in the
    // "Progress" context.
    SetProgress(QString::fromStdString(klb::Translate("Progress", text ? text : "")), position, maximum);
}

void TfrmFileProcess::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmFileProcess::hideEvent(QHideEvent* event)
{
    // Hidden without closing (Escape ends a dialog that way): the timer
    // stops as well.
    if (!event->spontaneous()) Timer1->stop();
    QDialog::hideEvent(event);
}

void TfrmFileProcess::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}
