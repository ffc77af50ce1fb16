/*
 * Helpers shared by the benchmark modes: a monotonic millisecond clock, this process's CPU and
 * peak memory from getrusage and /proc, a free loopback port, the start of a simulator for a run
 * mode, and text for reports. All /proc readers go through ProcField, which ProcKb narrows to a
 * number, so a missing file or key gives an empty string or 0 rather than an error. ResetPeakRss
 * and ReadVmHwmKb are used as a pair: reset before the measured part, read after it. Robot records
 * only its first verdict's time and usage until Reset() clears them.
 */
#include "bench/BenchSupport.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QTcpServer>
#include <QThread>
#include <sys/resource.h>

namespace vx5bench {

// Its start is the zero point of every time NowMs returns.
QElapsedTimer g_clock;

double NowMs()
{
    // Converts nanoseconds to fractional milliseconds, keeping sub-millisecond resolution for the
    // probe's lateness.
    return double(g_clock.nsecsElapsed()) / 1e6;
}

Usage GetUsage()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.userMs = double(ru.ru_utime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec) / 1e3;
    u.sysMs = double(ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_stime.tv_usec) / 1e3;
    // On Linux ru_maxrss is already in kB.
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
        // The first line starting with key returns its text after the colon, trimmed. For example,
        // "VmHWM:   12345 kB" gives "12345 kB".
        if (l.startsWith(key) && colon >= 0)
            return QString::fromLatin1(l.mid(colon + 1).trimmed());
    }
    return QString();
}

long ProcKb(const QString& path, const QByteArray& key)
{
    // Keeps the text before the first space, so "12345 kB" gives 12345; an empty field gives 0.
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
    // False leaves VmHWM at the earlier peak, so a later read may include memory used before this
    // point.
    return f.write("5") == 1;
}

Robot::Robot(quint16 dataPort)
{
    port = dataPort;
    onVerdict = [this](const QString&) {
        // Only the first verdict of a run sets the time and usage; Reset() sets verdictMs back to
        // -1 for the next run.
        if (verdictMs < 0) {
            verdictMs = NowMs();
            verdictUsage = GetUsage();
        }
    };
}

void Robot::Reset()
{
    verdicts.clear();
    verdictLines.clear();
    verdictMs = -1;
}

quint16 FreePort()
{
    QTcpServer s;
    // Port 0 lets the system pick. The server closes on return, so the port is free only until
    // something else takes it.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool StartSim(vx5::test::SimProcess& sim, const Options& opt, const RunMode& mode, const QString& transcript, QString* why,
              const QStringList& extra)
{
    QStringList args{QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--data-port"), QString::number(mode.dataPort),
                     QStringLiteral("--telnet-port"), QStringLiteral("0"),
                     QStringLiteral("--gateway-speed"), QString::number(opt.gatewayBps),
                     QStringLiteral("--rw-speed"), QString::number(kRwNormalBps)};
    if (!transcript.isEmpty())
        args << QStringLiteral("--transcript") << transcript;
    args << extra;
    // Timed runs keep the simulator's default erase and page-program times; the other runs set
    // both to 0 ms.
    if (mode.timed)
        args << QStringLiteral("--serial-timing"); // default erase and page-program times
    else
        args << QStringLiteral("--erase-ms") << QStringLiteral("0") << QStringLiteral("--program-ms")
             << QStringLiteral("0");
    if (sim.Start(args))
        return true;
    *why = sim.Error();
    return false;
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

bool WriteMarkedSection(const QString& path, const QString& begin, const QString& end, const QString& section)
{
    QString text;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(in.readAll());
    in.close();
    const QString block = begin + QStringLiteral("\n") + section + QStringLiteral("\n") + end;
    const int b = int(text.indexOf(begin));
    const int e = int(text.indexOf(end));
    // When both markers are present and end comes after begin, the span from begin through the end
    // marker is replaced and text outside it is kept. Otherwise the block is appended after a
    // newline, and an unreadable or missing file starts empty.
    if (b >= 0 && e > b)
        text.replace(b, e + end.size() - b, block);
    else
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + block + QStringLiteral("\n");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return out.write(text.toUtf8()) >= 0;
}

} // namespace vx5bench
