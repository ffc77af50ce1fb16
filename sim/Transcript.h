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
    bool isOpen() const { return file_.isOpen(); }
    // {"t":..,"ev":name,"gw":..,"rw":..,"rwBps":..,<fields>}
    void write(const QString& name, int gatewaySpeed, const QString& rwState, int rwSpeed,
               const QJsonObject& fields = QJsonObject());
    static QString hex(const QByteArray& bytes);

private:
    QFile file_;
    QElapsedTimer clock_;
};

} // namespace vx5sim
