// Documentation helper: the batch window updating a site of simulated units
// (saved mid-run and at the end) and the history view after it, drawn as the
// widgets paint themselves (no window manager needed).
// Usage: vx5_batch_screenshot CLI MID.png END.png HISTORY.png HOST:PORT:TELNET...
#include <QApplication>
#include <QPixmap>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>

#include "engine/Settings.h"
#include "history/History.h"
#include "ui/BatchWindow.h"
#include "ui/Fonts.h"
#include "ui/HistoryWindow.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kMidPercent = 40;
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: vx5_batch_screenshot CLI MID.png END.png HISTORY.png HOST:PORT:TELNET...\n");
        return 2;
    }
    vx5::InstallFontSubstitutions();
    const vx5::History history(vx5::History::FolderIn(vx5::Settings::StateFolder()));
    vx5::TBatchWindow batch(history, QString::fromLocal8Bit(argv[1]));
    for (int i = 5; i < argc; ++i) {
        const QStringList parts = QString::fromLocal8Bit(argv[i]).split(QLatin1Char(':'));
        if (parts.size() != 3 || !batch.AddUnit(parts[0], parts[1].toInt(), parts[2].toInt())) {
            std::fprintf(stderr, "bad unit %s\n", argv[i]);
            return 2;
        }
    }
    batch.JobsBox->setValue(argc - 5);
    batch.show();
    bool mid = false;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!mid && batch.TotalBar->value() >= kMidPercent) {
            mid = true;
            batch.grab().save(QString::fromLocal8Bit(argv[2]));
        }
    });
    QObject::connect(&batch, &vx5::TBatchWindow::runFinished, [&] {
        poll.stop();
        batch.grab().save(QString::fromLocal8Bit(argv[3]));
        auto* view = new vx5::THistoryWindow(history);
        view->show();
        QTimer::singleShot(300, view, [view, argv] {
            view->grab().save(QString::fromLocal8Bit(argv[4]));
            QCoreApplication::exit(0);
        });
    });
    poll.start();
    QTimer::singleShot(0, &batch, [&batch] {
        if (!batch.Start())
            QCoreApplication::exit(1);
    });
    return app.exec();
}
