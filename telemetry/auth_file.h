#pragma once

#include <QString>
#include <optional>

// The broker login from --mqtt-auth: the user name on the first line, the password on the
// second. The file must be readable by its owner only (like ~/.netrc or an SSH key): a file
// that its group or others may read is refused. No message ever holds the password.
struct BrokerLogin {
    QString user;
    QString password;

    static std::optional<BrokerLogin> read(const QString &path, QString *error);
};
