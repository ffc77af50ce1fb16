// The optional transcript: one JSON object per line and event, each with the time
// since start in milliseconds, the gateway's speed and the R/W's state and speed.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QString>

namespace vx5sim {

class Transcript {
public:
    bool open(const QString& path, QString* error);
    void close();
    // {"t":..,"ev":name,"gw":..,"rw":..,"rwBps":..,<fields>}
    void write(const QString& name, int gatewaySpeed, const QString& rwState, int rwSpeed,
               const QJsonObject& fields = QJsonObject());
    static QString hex(const QByteArray& bytes);     // "02 00 4f"
    static QString hexWord(int value, int digits);   // "0x9F", "0x040"

private:
    QFile file_;
    QElapsedTimer clock_;
};

} // namespace vx5sim
