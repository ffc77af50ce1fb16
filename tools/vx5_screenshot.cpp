// Documentation helper: runs the real main window and engine against a gateway,
// confirms the settings as an operator would, starts the update and saves what
// the screen shows of the main window and the result dialog while the write runs.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "link/Clock.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "ui/SetIPAddr1.h"
#include "ui/VX5UpdateForm.h"

namespace {
constexpr int kPollMs = 50;
constexpr int kSettingsShownMs = 700;
constexpr int kShotAtPercent = 37;

QPixmap GrabRegion(const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vx5_screenshot <mainwindow.png> [settings.png [verdict.png]]\n");
        return 2;
    }
    const QString mainShot = QString::fromLocal8Bit(argv[1]);
    const QString settingsShot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString verdictShot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    vx5::InstallFontSubstitutions();
    if (!vx5::CheckResources().isEmpty())
        return 1;
    QApplication::setQuitOnLastWindowClosed(false);

    vx5::SystemClock clock;
    vx5::TVX5UpdateForm form(clock, vx5::LoadResource(vx5::kImageResource));
    form.move(0, 0);
    bool shot = false;

    // The operator: confirm the settings, start the update, acknowledge the verdict.
    QTimer operatorTimer;
    operatorTimer.setInterval(kPollMs);
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        if (auto* settings = qobject_cast<vx5::TSetIPAddr1Dlg*>(QApplication::activeModalWidget())) {
            if (!settings->property("seen").toBool()) {
                settings->setProperty("seen", true);
                QTimer::singleShot(kSettingsShownMs, settings, [settings, settingsShot] {
                    if (!settingsShot.isEmpty())
                        GrabRegion(settings->frameGeometry()).save(settingsShot);
                    settings->OKBtn->click();
                });
            }
            return;
        }
        if (!shot && form.isVisible() && form.GaugeValue() >= kShotAtPercent) {
            shot = true;
            QRect region = form.frameGeometry();
            if (vx5::TConfirm1Dlg* result = form.ResultDialog(); result && result->isVisible())
                region = region.united(result->frameGeometry());
            GrabRegion(region).save(mainShot);
            std::printf("saved %s\n", qPrintable(mainShot));
        }
        vx5::TConfirm1Dlg* result = form.ResultDialog();
        if (result && result->isVisible() && result->OKBtn->isEnabled()) {
            // The verdict together with the log behind it, which holds the advice after NG.
            if (!verdictShot.isEmpty())
                GrabRegion(result->frameGeometry().united(form.frameGeometry())).save(verdictShot);
            result->OKBtn->click();
        }
    });
    operatorTimer.start();

    QTimer::singleShot(0, &form, [&] {
        form.StartUp();
        if (form.IsClosed()) {
            QCoreApplication::exit(1);
            return;
        }
        QTimer::singleShot(500, &form, [&] {
            form.MnUpdate1Click();
            std::printf("%s\n", qPrintable(form.MemoText()));
            QCoreApplication::exit(shot ? 0 : 1);
        });
    });
    return app.exec();
}
