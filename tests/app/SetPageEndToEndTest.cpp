// The Set page against the simulated sensor: the real window and serial
// engine talk to klbsim over its pseudo-terminal while it streams frames.
#include "MainWindowFixture.h"
#include "platform/Language.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimProcess.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTranslator>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// Lets the test wait until the engine has written a command out, so that
// the next one does not replace it in the engine's one-slot request.
struct TSerialPortTestPeer {
    static bool SendIdle(TSerialPort& p)
    {
        std::lock_guard<std::mutex> lock(p.m_csLock);
        return p.m_nSendCount == 0;
    }
};

TEST_F(MainWindowTest, SetPageReadsChangesAndReadsBackTheSimulatedSensor)
{
    // 5-byte frames: the sensor reports output type 5.
    klbtest::SimProcess sim({"--ini", IniPath().toStdString(), "--com", "7", "--format", "5", "--seconds", "300"});
    ASSERT_TRUE(sim.Running());
    const auto until = [](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(until([&] { return !klb::IniFile(IniPath().toStdString()).ReadString("Ports", "COM7", "").empty(); }));

    // The README's pictures of the page in each language
    // (scripts/screenshots.sh): KLB_SHOT_LANGUAGE=en with KLB_SETPAGE_SHOT.
    QTranslator translator;
    if (const char* language = getenv("KLB_SHOT_LANGUAGE")) {
        klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", language);
        klb::InstallLanguage(IniPath().toStdString(), QString::fromLocal8Bit(getenv("KLB_BUILD_DIR")), translator);
    }
    AnswerPortDialog(7, 115200);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr) << dialogs.messages.join(" | ").toStdString();
    w->btnSetPageClick();
    ASSERT_EQ(w->nbMain->currentIndex(), 1);

    // Fields that differ from every value the sensor holds, so that the
    // read is seen to fill each of them.
    for (QLineEdit* e : {w->pgSet->edtAverage, w->pgSet->edtMin, w->pgSet->edtMax, w->pgSet->edtTrigStart,
                         w->pgSet->edtTrigEnd, w->pgSet->edtTrigTime})
        e->setText("-1");
    w->pgSet->cbbDO1->setCurrentIndex(3);
    w->pgSet->cbbDO2->setCurrentIndex(3);
    ASSERT_EQ(w->pgSet->cbbBand->currentIndex(), -1);
    ASSERT_EQ(w->DataFormat, 3);

    auto fieldsAre = [&](const char* average, const char* nearest, const char* farthest, const char* start,
                         const char* end, const char* pulse, int do1, int do2) {
        return w->pgSet->edtAverage->text() == average && w->pgSet->edtMin->text() == nearest &&
               w->pgSet->edtMax->text() == farthest && w->pgSet->edtTrigStart->text() == start &&
               w->pgSet->edtTrigEnd->text() == end && w->pgSet->edtTrigTime->text() == pulse &&
               w->pgSet->cbbDO1->currentIndex() == do1 && w->pgSet->cbbDO2->currentIndex() == do2;
    };
    w->pgSet->btnRead->click();
    EXPECT_TRUE(until([&] {
        return fieldsAre("2", "30", "1500", "100", "300", "100", 0, 0) &&
               w->pgSet->cbbBand->currentText() == "115200" && w->DataFormat == 5;
    })) << w->pgSet->mmoLog->toPlainText().toStdString();
    EXPECT_EQ(w->pgSet->cbbBand->currentIndex(), 4);
    const QStringList firstRead = w->pgSet->mmoLog->toPlainText().split('\n');
    // The README's picture of the page: KLB_SETPAGE_SHOT=path.png.
    if (const char* shot = getenv("KLB_SETPAGE_SHOT")) w->grab().save(QString::fromLocal8Bit(shot));
    EXPECT_TRUE(firstRead.contains("#RSDIS,30,1500")) << w->pgSet->mmoLog->toPlainText().toStdString();

    // Change some values, send them, and read them back.
    const auto sendAndWait = [&](QPushButton* b) {
        b->click();
        return until([&] { return w->Port && TSerialPortTestPeer::SendIdle(*w->Port); });
    };
    w->pgSet->edtMin->setText("1200");
    w->pgSet->edtMax->setText("45");  // sent in order: 45, 1200
    ASSERT_TRUE(sendAndWait(w->pgSet->btnMinMax));
    w->pgSet->cbbDO1->setCurrentIndex(2);
    w->pgSet->cbbDO2->setCurrentIndex(1);
    ASSERT_TRUE(sendAndWait(w->pgSet->btnTrigType));
    w->pgSet->edtTrigTime->setText("1500");
    ASSERT_TRUE(sendAndWait(w->pgSet->btnTrigTime));
    w->pgSet->EditSendLaser->setText("#po 9");  // free text, upper-cased on the way
    ASSERT_TRUE(sendAndWait(w->pgSet->btnSendLazser));

    for (QLineEdit* e : {w->pgSet->edtAverage, w->pgSet->edtMin, w->pgSet->edtMax, w->pgSet->edtTrigTime})
        e->setText("-1");
    w->pgSet->btnRead->click();
    EXPECT_TRUE(until([&] { return fieldsAre("9", "45", "1200", "100", "300", "1500", 2, 1); }))
        << w->pgSet->mmoLog->toPlainText().toStdString();
    EXPECT_TRUE(w->pgSet->mmoLog->toPlainText().split('\n').contains("#RSDIS,45,1200"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();

    // Back on the Graph page the trace goes on.
    w->btnSetPageClick();
    ASSERT_EQ(w->nbMain->currentIndex(), 0);
    const int32_t before = w->Records.NodeCount;
    EXPECT_TRUE(until([&] { return w->Records.NodeCount > before + 100; }));
}

TEST_F(MainWindowTest, SetPageReadsTheSensorThroughANetworkSerialServer)
{
    // klbsim's line served by a real ser2net as an RFC 2217 port: the rate
    // chosen in the port dialog reaches the far line (klbsim reports the
    // settings its pseudo-terminal was given), and "读取设置" fills the page.
    if (klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
    const std::string simIni = dir.filePath(QStringLiteral("sim.ini")).toStdString();
    const std::string simErr = dir.filePath(QStringLiteral("sim.err")).toStdString();
    klbtest::SimProcess sim({"--ini", simIni, "--com", "7", "--format", "5", "--seconds", "300"}, "/dev/null", simErr);
    ASSERT_TRUE(sim.Running());
    const auto until = [](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    std::string device;
    ASSERT_TRUE(until([&] { return !(device = klb::IniFile(simIni).ReadString("Ports", "COM7", "")).empty(); }));
    klbtest::Ser2net server(device, dir.path().toStdString());
    ASSERT_TRUE(server.Running());
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\r\nCOM12=" + QByteArray::fromStdString(server.TelnetAddress()) + "\r\n");
    }
    AnswerPortDialog(12, 460800);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr) << dialogs.messages.join(" | ").toStdString();
    EXPECT_TRUE(until([&] { return klbtest::ReadAll(simErr).find("line settings 460800 8N1") != std::string::npos; }))
        << klbtest::ReadAll(simErr);

    w->btnSetPageClick();
    ASSERT_EQ(w->nbMain->currentIndex(), 1);
    for (QLineEdit* e : {w->pgSet->edtAverage, w->pgSet->edtMin, w->pgSet->edtMax}) e->setText("-1");
    w->pgSet->btnRead->click();
    EXPECT_TRUE(until([&] {
        return w->pgSet->edtAverage->text() == "2" && w->pgSet->edtMin->text() == "30" &&
               w->pgSet->edtMax->text() == "1500" && w->DataFormat == 5;
    })) << w->pgSet->mmoLog->toPlainText().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}
