// The Windows pieces of the command line and the fleet, under Wine: the stop
// bridge hands the fleet's named stop event to the event loop as Ctrl+C, and a
// unit started the fleet's way (no console window) and asked to stop that way
// stops as a unit stopped by SIGINT does on Linux: exit code 4, the JSON report
// saying it was interrupted.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <windows.h>

#include "cli/platform/StopBridge.h"
#include "fleet/platform/UnitProcess.h"

using vx5::cli::platform::StopBridge;
using vx5::cli::platform::StopRequest;

namespace {
const QString kCli = QStringLiteral(VX5_CLI_PATH);
constexpr int kStartMs = 20000;
} // namespace

class TestWinPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bridgeTakesTheFleetsEvent();
    void unitStopsAtTheFleetsRequest();
};

void TestWinPlatform::bridgeTakesTheFleetsEvent()
{
    QList<StopRequest> seen;
    StopBridge bridge([&seen](StopRequest r) { seen << r; });
    const QString name = QStringLiteral("Local\\VX5Update.Stop.%1").arg(::GetCurrentProcessId());
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    QVERIFY2(event != nullptr, "the bridge does not offer its stop event");
    ::SetEvent(event);
    QTRY_COMPARE(seen, QList<StopRequest>{StopRequest::Interrupt});
    ::SetEvent(event);
    QTRY_COMPARE(seen.size(), 2);
    ::CloseHandle(event);
    QCOMPARE(StopBridge::Name(StopRequest::Interrupt), "SIGINT");
    QCOMPARE(StopBridge::Name(StopRequest::Terminate), "SIGTERM");
}

void TestWinPlatform::unitStopsAtTheFleetsRequest()
{
    // A gateway that accepts and never answers: the unit searches until stopped.
    QTcpServer data;
    QTcpServer telnet;
    QVERIFY(data.listen(QHostAddress::LocalHost));
    QVERIFY(telnet.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> peers;
    QObject::connect(&data, &QTcpServer::newConnection, [&] { peers << data.nextPendingConnection(); });
    QObject::connect(&telnet, &QTcpServer::newConnection, [&] { peers << telnet.nextPendingConnection(); });

    QProcess unit;
    vx5::fleet::platform::PrepareUnit(unit);
    unit.start(kCli, {QStringLiteral("update"), QStringLiteral("--gateway"),
                      QStringLiteral("127.0.0.1:%1").arg(data.serverPort()), QStringLiteral("--telnet-port"),
                      QString::number(telnet.serverPort()), QStringLiteral("--json")});
    QVERIFY(unit.waitForStarted(kStartMs));
    // Asked as soon as it runs: a request made before the unit opens the event holds.
    vx5::fleet::platform::AskUnitToStop(unit);
    QTRY_VERIFY_WITH_TIMEOUT(unit.state() == QProcess::NotRunning, kStartMs);
    QCOMPARE(unit.exitStatus(), QProcess::NormalExit);
    QCOMPARE(unit.exitCode(), 4);
    const QJsonObject report = QJsonDocument::fromJson(unit.readAllStandardOutput()).object();
    QCOMPARE(report.value(QStringLiteral("interrupted")).toBool(), true);
    QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(), 4);
}

QTEST_GUILESS_MAIN(TestWinPlatform)
#include "tst_win_platform.moc"
