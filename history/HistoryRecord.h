// One unit run as the history keeps it: one JSON object on one line of the
// history file, one row of its CSV. It holds what the run found and did, and
// where its log is; never a key.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vx5 {

struct HistoryRecord {
    // The programs that write records.
    static inline const QString kWindow = QStringLiteral("window");
    static inline const QString kBatch = QStringLiteral("batch");
    static inline const QString kCli = QStringLiteral("cli");
    static inline const QString kFleet = QStringLiteral("fleet");

    QDateTime time;       // when the run started (kept in UTC)
    QString program;      // window, batch, cli or fleet
    QString command;      // update or check
    QString gateway;      // "host:port" of the data port
    // The outcome in the command line's words: OK, NG, CURRENT (updates),
    // ALLOWED (a check that found a unit it may update), NOT FOUND,
    // NOT ALLOWED, STOPPED, FAILED.
    QString verdict;
    std::optional<int> failStage; // after NG, as the window's log numbers it
    QString romVersionBefore;     // empty: not read
    QString romVersionAfter;
    QString imageVersion;
    QString imageCrc;             // "0x" and four hex digits
    int speedFound = 0;           // bps; 0 when found at the gateway's current speed or not found
    double seconds = 0;
    QString logFile;              // that run's whole log; empty when none was kept

    // The host part of gateway.
    QString Host() const;

    // Every key always present, null where a value is missing.
    QJsonObject ToJson() const;
    // Empty unless the object has at least a valid time, a program and a gateway.
    static std::optional<HistoryRecord> FromJson(const QJsonObject& object);

    static QStringList CsvHeader();
    QStringList CsvFields() const;
};

// The records as CSV (RFC 4180, CRLF line ends), a header line first.
QByteArray HistoryCsv(const QList<HistoryRecord>& records);

// "0x" followed by the CRC in four upper-case hex digits, as the command line prints it.
QString CrcText(quint16 crc);

} // namespace vx5
