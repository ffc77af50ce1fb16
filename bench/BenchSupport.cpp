#include "bench/BenchSupport.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSysInfo>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>

#include "ui/ConfErr1.h"
#include "ui/ConfirmDlg.h"
#include "ui/SetIPAddr1.h"

namespace vx5bench {

QElapsedTimer g_clock;

double NowMs()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

Usage GetUsage()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.userMs = double(ru.ru_utime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec) / 1e3;
    u.sysMs = double(ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_stime.tv_usec) / 1e3;
    u.maxRssKb = ru.ru_maxrss;
    return u;
}

QString ProcField(const QString& path, const QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& l : lines) {
        const int colon = int(l.indexOf(':'));
        if (l.startsWith(key) && colon >= 0)
            return QString::fromLatin1(l.mid(colon + 1).trimmed());
    }
    return QString();
}

long ProcKb(const QString& path, const QByteArray& key)
{
    return ProcField(path, key).section(QLatin1Char(' '), 0, 0).toLong();
}

long ReadVmHwmKb()
{
    return ProcKb(QStringLiteral("/proc/self/status"), "VmHWM:");
}

bool ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write("5") == 1;
}

bool Robot::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* dlg = qobject_cast<vx5::TSetIPAddr1Dlg*>(watched)) {
            QTimer::singleShot(0, dlg, [this, d = QPointer<vx5::TSetIPAddr1Dlg>(dlg)] {
                if (!d)
                    return;
                if (rewrite) {
                    d->MnBtErr->click(); // the rewrite settings, modal; answered below
                    if (!d)
                        return;
                }
                const int octets[4] = {127, 0, 0, 1};
                for (int i = 0; i < 4; ++i)
                    d->OctetBox(i)->setValue(octets[i]);
                d->Ed_CPortNum->setValue(dataPort);
                d->OKBtn->click();
            });
        } else if (auto* conf = qobject_cast<vx5::TConfErrDlg*>(watched)) {
            QTimer::singleShot(0, conf, [c = QPointer<vx5::TConfErrDlg>(conf)] {
                if (!c)
                    return;
                c->CBReWrite->setChecked(true);
                c->OKBtn->click();
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            boxes << box->text();
            QTimer::singleShot(0, box, [b = QPointer<QMessageBox>(box)] {
                if (!b)
                    return;
                if (!b->buttons().isEmpty())
                    b->buttons().constFirst()->click();
                else
                    b->accept();
            });
        }
    } else if (event->type() == QEvent::EnabledChange) {
        auto* button = qobject_cast<QPushButton*>(watched);
        auto* dlg = button ? qobject_cast<vx5::TConfirm1Dlg*>(button->window()) : nullptr;
        if (dlg && button == dlg->OKBtn && dlg->isEnabled() && button->isEnabled() && verdictMs < 0) {
            verdictMs = NowMs();
            verdictUsage = GetUsage();
            verdict = dlg->Label1->text();
            QTimer::singleShot(0, button, [b = QPointer<QPushButton>(button)] {
                if (b)
                    b->click();
            });
        }
    }
    return false;
}

quint16 FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool StartSim(QProcess& proc, const Options& opt, const RunMode& mode, const QString& transcript, quint16& dataPort,
              quint16& telnetPort, QString* why, const QStringList& extra)
{
    const bool timed = mode.timed;
    QStringList args{QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--data-port"), QString::number(mode.dataPort),
                     QStringLiteral("--telnet-port"), QStringLiteral("0"),
                     QStringLiteral("--gateway-speed"), QString::number(opt.gatewayBps),
                     QStringLiteral("--rw-speed"), QString::number(kRwNormalBps)};
    if (!transcript.isEmpty())
        args << QStringLiteral("--transcript") << transcript;
    args << extra;
    if (timed)
        args << QStringLiteral("--serial-timing"); // default erase and page-program times
    else
        args << QStringLiteral("--erase-ms") << QStringLiteral("0") << QStringLiteral("--program-ms")
             << QStringLiteral("0");
    proc.setProgram(opt.simPath);
    proc.setArguments(args);
    proc.setReadChannel(QProcess::StandardError);
    proc.start();
    if (!proc.waitForStarted(kSimStartTimeoutMs)) {
        *why = QStringLiteral("vx5sim did not start: ") + proc.errorString();
        return false;
    }
    static const QRegularExpression re(QStringLiteral("data bridge [0-9.]+:(\\d+), Telnet [0-9.]+:(\\d+)"));
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSimStartTimeoutMs) {
        if (!proc.waitForReadyRead(kSimStartTimeoutMs))
            break;
        err += proc.readAllStandardError();
        const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(err));
        if (m.hasMatch()) {
            dataPort = quint16(m.captured(1).toUInt());
            telnetPort = quint16(m.captured(2).toUInt());
            return true;
        }
    }
    *why = QStringLiteral("vx5sim did not report its ports: ") + QString::fromLocal8Bit(err);
    return false;
}

QString StopSim(QProcess& proc)
{
    proc.terminate();
    if (!proc.waitForFinished(kSimStopTimeoutMs)) {
        proc.kill();
        proc.waitForFinished(kSimStopTimeoutMs);
    }
    return QString::fromLocal8Bit(proc.readAllStandardOutput()).trimmed();
}

QString Num(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString MachineText()
{
    const QString cpu = ProcField(QStringLiteral("/proc/cpuinfo"), "model name");
    const long memKb = ProcKb(QStringLiteral("/proc/meminfo"), "MemTotal:");
    return QStringLiteral("%1 logical CPUs (%2), %3 GiB RAM, %4, Qt %5; %6")
        .arg(QThread::idealThreadCount())
        .arg(cpu.isEmpty() ? QStringLiteral("unknown CPU") : cpu)
        .arg(Num(double(memKb) / 1024 / 1024, 1))
        .arg(QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion())
        .arg(QString::fromLatin1(qVersion()))
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
}

QString Cell(QString text)
{
    return text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
}

} // namespace vx5bench
