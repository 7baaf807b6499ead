#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// QJsonDocument keeps the last of two equal keys without a word, while other readers (a
// dashboard's) keep the first: {"left":25,"left":-25} means opposite things to the two. A
// message that names a key twice is therefore refused; this finds the first such key.
// json must be a JSON object that QJsonDocument has read without error.
std::optional<QString> duplicateKey(const QByteArray &json);
