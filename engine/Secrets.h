// The three access keys of the gateway and the R/W. Built-in defaults, optionally
// overridden by a read-only INI file in the user's configuration folder. Never
// logged, shown or written back.
#pragma once

#include <QString>

namespace vx5 {

struct Secrets {
    QString gatewayPassword = QStringLiteral("gwa");   // gateway Telnet password
    QString accessCode = QStringLiteral("417050815");  // program-mode access code, nine digits
    QString idCode = QStringLiteral("VX5M417");        // boot loader ID code, seven characters

    // Path of the optional override file.
    static QString ConfigFilePath();
    // Defaults, overridden by the keys gateway/password, device/accessCode and
    // device/idCode of the file at path, each only when well-formed.
    static Secrets Load(const QString& path = ConfigFilePath());
};

} // namespace vx5
