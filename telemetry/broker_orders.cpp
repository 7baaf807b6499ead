/*
 * Turns the JSON payload of an order into a displayable name, and that name into the translated
 * sentence for a stop or a hold.
 */
#include "broker_orders.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace broker_orders {

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("broker_orders", text);
}

} // namespace

QString senderName(const QByteArray &payload) {
    // A payload that is not a JSON object parses to an empty object, so the name stays empty and
    // the texts below use their no-name wording.
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    QString name = object.value(QLatin1String("by")).toString();
    if (name.isEmpty())
        name = object.value(QLatin1String("client")).toString();
    QString clean;
    for (const QChar c : std::as_const(name))
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control)
            clean += c;
    // Trimmed before the cut, so that leading spaces use up none of the 64 characters.
    return clean.trimmed().left(64);
}

QString stoppedText(const QString &name) {
    return name.isEmpty() ? tr("stopped over the broker by a sender who gave no name")
                          : tr("stopped by %1 over the broker").arg(name);
}

QString heldText(const QString &name) {
    return name.isEmpty() ? tr("held over the broker by a sender who gave no name")
                          : tr("held by %1 over the broker").arg(name);
}

} // namespace broker_orders
