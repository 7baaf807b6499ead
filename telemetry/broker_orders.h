#pragma once

#include <QByteArray>
#include <QString>

// The words of the orders a broker may give every program (a stop, a hold) and who gave them.
namespace broker_orders {

// The name a sender gives in a JSON payload: "by", else "client"; empty when it gives none
// (any other payload). At most 64 characters, control characters left out.
QString senderName(const QByteArray &payload);
// "stopped by NAME over the broker", and without a name that the sender is not known.
QString stoppedText(const QString &name);
// "held by NAME over the broker", and without a name that the holder is not known.
QString heldText(const QString &name);

} // namespace broker_orders
