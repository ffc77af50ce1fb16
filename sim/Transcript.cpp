// JSON-lines transcript of the simulator's events.
#include "sim/Transcript.h"

#include <QJsonDocument>

namespace vx5sim {

// Any open file is closed first and the new one is truncated. error is filled only when it is
// non-null. The clock restarts on each successful open, so "t" counts from that open.
bool Transcript::open(const QString& path, QString* error)
{
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write the transcript %1: %2").arg(path, file_.errorString());
        return false;
    }
    clock_.start();
    return true;
}

void Transcript::close()
{
    if (file_.isOpen())
        file_.close();
}

QString Transcript::hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QString Transcript::hexWord(int value, int digits)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

void Transcript::write(const QString& name, int gatewaySpeed, const QString& rwState, int rwSpeed,
                       const QJsonObject& fields)
{
    // Events written before open or after close are dropped.
    if (!file_.isOpen())
        return;
    QByteArray line;
    line.reserve(128);
    line += "{\"t\":";
    // Elapsed nanoseconds become milliseconds with three decimals, for example 1234567 ns gives
    // 1.235.
    line += QByteArray::number(double(clock_.nsecsElapsed()) / 1e6, 'f', 3);
    line += ",\"ev\":\"" + name.toLatin1() + "\""; // event names are plain identifiers
    line += ",\"gw\":" + QByteArray::number(gatewaySpeed);
    line += ",\"rw\":\"" + rwState.toLatin1() + "\"";
    line += ",\"rwBps\":" + QByteArray::number(rwSpeed);
    if (!fields.isEmpty()) {
        const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
        line += ',';
        // The compact object's outer braces are cut off so its members join this object; for
        // example {"ok":true} appends ,"ok":true.
        line += rest.mid(1, rest.size() - 2);
    }
    line += "}\n";
    file_.write(line);
    // Each line is flushed as it is written, so the file holds every event written so far.
    file_.flush();
}

} // namespace vx5sim
