/*
 * Converts history records between the JSON object of one history line and a CSV row, and formats
 * a CRC as text. ToJson writes every key, with null for empty text, an absent fail stage or a zero
 * speed; FromJson reads those nulls back as empty text, no stage and zero, and refuses an object
 * lacking a valid time, program or gateway. CsvHeader and CsvFields share the JSON key names and
 * their order, and HistoryCsv joins them into rows, quoting a field only where it has to.
 */
#include "history/HistoryRecord.h"

#include <QJsonValue>

namespace vx5 {

namespace {
// These names are both the JSON keys and the CSV header, so renaming one changes the file format
// and the export alike.
const QString kTime = QStringLiteral("time");
const QString kProgram = QStringLiteral("program");
const QString kCommand = QStringLiteral("command");
const QString kGateway = QStringLiteral("gateway");
const QString kVerdict = QStringLiteral("verdict");
const QString kFailStage = QStringLiteral("failStage");
const QString kRomBefore = QStringLiteral("romVersionBefore");
const QString kRomAfter = QStringLiteral("romVersionAfter");
const QString kImageVersion = QStringLiteral("imageVersion");
const QString kImageCrc = QStringLiteral("imageCrc");
const QString kSpeedFound = QStringLiteral("speedFound");
const QString kSeconds = QStringLiteral("seconds");
const QString kLog = QStringLiteral("log");

// QJsonValue::toString reads a null back as empty text, so an empty field survives a write and a
// read unchanged.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Milliseconds are enough to order the runs of one PC; the zone is always UTC.
QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A field is quoted only when it holds a comma, a quote, CR or LF; inside the quotes each quote is
// doubled, so a"b,c becomes "a""b,c".
QString csvField(const QString& text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : text)
        quote = quote || special.contains(c);
    if (!quote)
        return text;
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}
} // namespace

QString HistoryRecord::Host() const
{
    const int colon = int(gateway.lastIndexOf(QLatin1Char(':')));
    return colon < 0 ? gateway : gateway.left(colon);
}

QJsonObject HistoryRecord::ToJson() const
{
    QJsonObject o;
    o.insert(kTime, timeText(time));
    o.insert(kProgram, program);
    o.insert(kCommand, textOrNull(command));
    o.insert(kGateway, gateway);
    o.insert(kVerdict, textOrNull(verdict));
    o.insert(kFailStage, failStage ? QJsonValue(*failStage) : QJsonValue(QJsonValue::Null));
    o.insert(kRomBefore, textOrNull(romVersionBefore));
    o.insert(kRomAfter, textOrNull(romVersionAfter));
    o.insert(kImageVersion, textOrNull(imageVersion));
    o.insert(kImageCrc, textOrNull(imageCrc));
    // A speed of 0 is written as null; FromJson's toInt turns that null back into 0.
    o.insert(kSpeedFound, speedFound > 0 ? QJsonValue(speedFound) : QJsonValue(QJsonValue::Null));
    o.insert(kSeconds, seconds);
    o.insert(kLog, textOrNull(logFile));
    return o;
}

std::optional<HistoryRecord> HistoryRecord::FromJson(const QJsonObject& o)
{
    HistoryRecord r;
    r.time = QDateTime::fromString(o.value(kTime).toString(), Qt::ISODateWithMs);
    r.program = o.value(kProgram).toString();
    r.gateway = o.value(kGateway).toString();
    // Only these three fields decide whether a line is a record; any other key that is missing or
    // of another type just reads as empty text or zero.
    if (!r.time.isValid() || r.program.isEmpty() || r.gateway.isEmpty())
        return std::nullopt;
    // A time written with another offset is brought to UTC, so records from any writer compare and
    // filter in one zone.
    r.time = r.time.toUTC();
    r.command = o.value(kCommand).toString();
    r.verdict = o.value(kVerdict).toString();
    // isDouble is how QJsonValue reports any JSON number, so a null or missing stage leaves
    // failStage empty rather than 0.
    if (o.value(kFailStage).isDouble())
        r.failStage = o.value(kFailStage).toInt();
    r.romVersionBefore = o.value(kRomBefore).toString();
    r.romVersionAfter = o.value(kRomAfter).toString();
    r.imageVersion = o.value(kImageVersion).toString();
    r.imageCrc = o.value(kImageCrc).toString();
    r.speedFound = o.value(kSpeedFound).toInt();
    r.seconds = o.value(kSeconds).toDouble();
    r.logFile = o.value(kLog).toString();
    return r;
}

QStringList HistoryRecord::CsvHeader()
{
    // The order here must match CsvFields, field for field.
    return {kTime,     kProgram, kCommand,     kGateway,  kVerdict,    kFailStage, kRomBefore,
            kRomAfter, kImageVersion, kImageCrc, kSpeedFound, kSeconds, kLog};
}

QStringList HistoryRecord::CsvFields() const
{
    return {timeText(time),
            program,
            command,
            gateway,
            verdict,
            failStage ? QString::number(*failStage) : QString(),
            romVersionBefore,
            romVersionAfter,
            imageVersion,
            imageCrc,
            speedFound > 0 ? QString::number(speedFound) : QString(),
            QString::number(seconds, 'f', 3),
            logFile};
}

QByteArray HistoryCsv(const QList<HistoryRecord>& records)
{
    const auto row = [](const QStringList& fields) -> QString {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        // CRLF ends every row, the last one included.
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    QString out = row(HistoryRecord::CsvHeader());
    for (const HistoryRecord& r : records)
        out += row(r.CsvFields());
    return out.toUtf8();
}

QString CrcText(quint16 crc)
{
    // The CRC is zero-padded to four digits and upper-cased before "0x" is added, so the x stays
    // lower-case: 2623 gives "a3f", then "0a3f", then "0x0A3F".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace vx5
