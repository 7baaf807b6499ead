/*
 * Walks the raw bytes once, since the parsed object has already lost one of two equal keys, and
 * returns the first key of the outermost object that was seen before; keys inside nested values
 * are not compared.
 */
#include "json_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

std::optional<QString> duplicateKey(const QByteArray &json) {
    QSet<QString> seen;
    qsizetype i = json.indexOf('{');
    if (i < 0)
        return std::nullopt;
    ++i;
    int depth = 0; // of nested objects and arrays
    bool keyNext = true;
    while (i < json.size()) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string.
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (depth == 0 && keyNext) {
                // The key as a reader sees it, its escapes undone ("\u006ceft" is "left").
                const QByteArray quoted = json.mid(i, end - i + 1);
                const QString key =
                    QJsonDocument::fromJson("[" + quoted + "]").array().at(0).toString();
                if (seen.contains(key))
                    return key;
                seen.insert(key);
                // Until the next comma at depth 0 a string is a value: {"a":"b","b":1} has no
                // duplicate.
                keyNext = false;
            }
            i = end + 1;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                break;
            --depth;
        } else if (c == ',' && depth == 0) {
            keyNext = true;
        }
        ++i;
    }
    return std::nullopt;
}
