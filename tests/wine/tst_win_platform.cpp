// The Windows pieces of the command line and the fleet, under Wine: the stop
// bridge hands the fleet's named stop event to the event loop as Ctrl+C, and a
// unit started the fleet's way (no console window) and asked to stop that way
// stops as a unit stopped by SIGINT does on Linux: exit code 4, the JSON report
// saying it was interrupted. A unit whose fleet ends goes on as after a first
// Ctrl+C, and a second run against a gateway that a run holds is refused.
#include <QCoreApplication>
#include <QDir>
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
    void unitStopsWhenItsFleetEnds();
    void secondRunOfAGatewayRefused();

private:
    // A gateway that accepts and never answers: a unit searches until stopped.
    struct DeafGateway {
        QTcpServer data;
        QTcpServer telnet;
        QList<QTcpSocket*> peers;
        bool Listen()
        {
            QObject::connect(&data, &QTcpServer::newConnection, [this] { peers << data.nextPendingConnection(); });
            QObject::connect(&telnet, &QTcpServer::newConnection, [this] { peers << telnet.nextPendingConnection(); });
            return data.listen(QHostAddress::LocalHost) && telnet.listen(QHostAddress::LocalHost);
        }
        QStringList Args() const
        {
            return {QStringLiteral("--gateway"), QStringLiteral("127.0.0.1:%1").arg(data.serverPort()),
                    QStringLiteral("--telnet-port"), QString::number(telnet.serverPort())};
        }
    };
};

namespace {
// This test program started as a fleet: it starts one unit and stays for
// the milliseconds given, then ends as a killed fleet would, without a word.
constexpr char kFleetMode[] = "--as-fleet";

int runAsFleet(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int stayMs = args.value(2).toInt();
    QProcess unit;
    vx5::fleet::platform::PrepareUnit(unit);
    unit.start(args.value(3), args.mid(4));
    if (!unit.waitForStarted(kStartMs))
        return 1;
    unit.waitForFinished(stayMs);
    // Ended as by the task manager: no destructor runs, so nothing stops the
    // unit but what it sees of its fleet's end.
    ::ExitProcess(0);
}
} // namespace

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

void TestWinPlatform::unitStopsWhenItsFleetEnds()
{
    DeafGateway gateway;
    QVERIFY(gateway.Listen());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("unit.log"));
    QProcess fleet;
    fleet.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kFleetMode), QStringLiteral("3000"), kCli, QStringLiteral("update")} +
                    gateway.Args() + QStringList{QStringLiteral("--watch-parent"), QStringLiteral("--log"), log});
    QVERIFY(fleet.waitForStarted(kStartMs));
    // Searching while its fleet runs; stopped once the fleet is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!gateway.peers.isEmpty(), kStartMs);
    QVERIFY(fleet.waitForFinished(kStartMs));
    const auto logText = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("exit code 4;"), kStartMs);
    const QByteArray text = logText();
    QVERIFY2(text.contains("as its fleet ended"), text.constData());
    QVERIFY2(text.contains("\"interrupted\":true"), text.constData());
}

void TestWinPlatform::secondRunOfAGatewayRefused()
{
    DeafGateway gateway;
    QVERIFY(gateway.Listen());
    QProcess first;
    vx5::fleet::platform::PrepareUnit(first);
    first.start(kCli, QStringList{QStringLiteral("update")} + gateway.Args() + QStringList{QStringLiteral("--json")});
    QVERIFY(first.waitForStarted(kStartMs));
    QTRY_VERIFY_WITH_TIMEOUT(!gateway.peers.isEmpty(), kStartMs);
    const int connections = gateway.peers.size();

    QProcess second;
    second.start(kCli, QStringList{QStringLiteral("check")} + gateway.Args());
    QVERIFY(second.waitForFinished(kStartMs));
    QCOMPARE(second.exitCode(), 5);
    QVERIFY2(second.readAllStandardError().contains(QByteArray::number(qint64(first.processId()))),
             "the refusal names the run that holds the gateway");
    QCoreApplication::processEvents();
    QCOMPARE(gateway.peers.size(), connections);

    vx5::fleet::platform::AskUnitToStop(first);
    QVERIFY(first.waitForFinished(kStartMs));
    QCOMPARE(first.exitCode(), 4);
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kFleetMode) == 0)
        return runAsFleet(argc, argv);
    QCoreApplication app(argc, argv);
    TestWinPlatform test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_win_platform.moc"
