// The save dialog of the Qt seam, run for real (offscreen): choosing an
// existing file must not bring up the dialog's own "replace it?" question.
#include "platform/Services.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

TEST(SaveFileDialog, AcceptsAnExistingFileWithoutAskingToReplaceIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("run.Zip"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<QFileDialog> dialog(
        klb::NewSaveFileDialog(nullptr, QStringLiteral("Zip files (*.Zip)|*.Zip"), dir.path()));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Any question box that comes up is recorded and answered "No".
    QStringList questions;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            questions << box->text();
            box->done(QMessageBox::No);
        }
    });
    watcher.start(10);
    // Never hang: a dialog still open after a few seconds is cancelled.
    QTimer::singleShot(5000, dialog.get(), [&] { dialog->reject(); });
    QTimer::singleShot(50, dialog.get(), [&] {
        // Typed into the name box, as an operator does.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QStringLiteral("run.Zip"));
        QMetaObject::invokeMethod(dialog.get(), "accept");  // what the Save button does
    });
    const int result = dialog->exec();
    EXPECT_TRUE(questions.isEmpty()) << questions.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(dialog->selectedFiles().first().toStdString(), existing.toStdString());
}
