// The window's whole update on Windows' own platform plugin (under Wine on an X
// server), against a simulator reached over loopback: the operator types the
// gateway into the settings dialog and presses 接続, starts the update with Ctrl+U
// and acknowledges the verdict with OK, all as input events. The screen is saved at
// the settings dialog, during the write and at the verdict.
// Usage: wine_window DATA_PORT TELNET_PORT SHOT_DIR; exit 0 when the verdict is OK.
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "engine/Secrets.h"
#include "link/Clock.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "ui/SetIPAddr1.h"
#include "ui/VX5UpdateForm.h"

namespace {
constexpr int kPollMs = 50;
constexpr int kShownMs = 500;      // the dialog on screen a moment before the shot
constexpr int kShotAtPercent = 37; // the write under way
constexpr int kActiveMs = 5000;

void Shot(const QString& path, const QRect& region)
{
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0, region.x(), region.y(), region.width(),
                                                                     region.height());
    std::printf("%s %s\n", pm.save(path) ? "saved" : "could not save", qPrintable(path));
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: wine_window DATA_PORT TELNET_PORT SHOT_DIR\n");
        return 2;
    }
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
        std::fprintf(stderr, "wine_window: runs on the windows platform plugin, not %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 2;
    }
    const quint16 dataPort = QString::fromLocal8Bit(argv[1]).toUShort();
    const quint16 telnetPort = QString::fromLocal8Bit(argv[2]).toUShort();
    const QDir shots(QString::fromLocal8Bit(argv[3]));
    vx5::InstallFontSubstitutions();
    if (!vx5::CheckResources().isEmpty())
        return 1;
    QApplication::setQuitOnLastWindowClosed(false);

    vx5::SystemClock clock;
    vx5::EngineOptions options;
    options.telnetPort = telnetPort;
    vx5::TVX5UpdateForm form(clock, vx5::LoadResource(vx5::kImageResource), vx5::Secrets(), options);
    form.move(0, 0);
    bool settingsDone = false;
    bool writeShot = false;
    QStringList verdicts;

    QTimer operatorTimer;
    operatorTimer.setInterval(kPollMs);
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        if (auto* settings = qobject_cast<vx5::TSetIPAddr1Dlg*>(QApplication::activeModalWidget())) {
            if (settingsDone)
                return;
            settingsDone = true;
            const int octets[4] = {127, 0, 0, 1};
            for (int i = 0; i < 4; ++i)
                settings->OctetBox(i)->setValue(octets[i]);
            settings->Ed_CPortNum->setValue(dataPort);
            QTimer::singleShot(kShownMs, settings, [settings, &shots] {
                Shot(shots.filePath(QStringLiteral("windows-settings.png")), settings->frameGeometry());
                QTest::mouseClick(settings->OKBtn, Qt::LeftButton); // 接続
            });
            return;
        }
        if (!writeShot && form.isVisible() && form.GaugeValue() >= kShotAtPercent) {
            writeShot = true;
            QRect region = form.frameGeometry();
            if (vx5::TConfirm1Dlg* result = form.ResultDialog(); result && result->isVisible())
                region = region.united(result->frameGeometry());
            Shot(shots.filePath(QStringLiteral("windows-update.png")), region);
        }
        vx5::TConfirm1Dlg* result = form.ResultDialog();
        if (result && result->isVisible() && result->isEnabled() && result->OKBtn->isEnabled()
            && result->OpenFlag == 1 && verdicts.isEmpty()) {
            verdicts << result->Label1->text();
            Shot(shots.filePath(QStringLiteral("windows-verdict.png")),
                 result->frameGeometry().united(form.frameGeometry()));
            QTest::mouseClick(result->OKBtn, Qt::LeftButton);
        }
    });
    operatorTimer.start();

    int rc = 1;
    QTimer::singleShot(0, &form, [&] {
        form.StartUp();
        if (form.IsClosed() || !form.isVisible()) {
            std::fprintf(stderr, "wine_window: the start-up did not end with the window shown\n");
            QCoreApplication::exit(1);
            return;
        }
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form, kActiveMs))
            std::fprintf(stderr, "wine_window: the window did not become active\n");
        QTest::keyClick(&form, Qt::Key_U, Qt::ControlModifier); // runs the whole update
        // The log as UTF-8 bytes, whatever the console's code page.
        const QByteArray memo = form.MemoText().toUtf8() + '\n';
        std::fwrite(memo.constData(), 1, size_t(memo.size()), stdout);
        std::printf("verdicts: %s\n", qPrintable(verdicts.join(QLatin1Char(' '))));
        std::printf("image CRC 0x%04X\n", unsigned(form.engine().ImageCrc()));
        rc = verdicts == QStringList{QStringLiteral("OK")} && writeShot ? 0 : 1;
        QCoreApplication::exit(rc);
    });
    const int exitCode = app.exec();
    std::fflush(stdout);
    return exitCode;
}
