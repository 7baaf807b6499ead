/*
 * Keeps the broker's latest answer to each command, so that a refusal and its reason last until
 * another answer or a reset replaces them.
 */
#include "fleet_rights.h"

QString FleetRights::why(fleet_topics::Command command) const {
    const State &state = rights_[index(command)];
    if (state.right != Right::Refused)
        return QString();
    return tr("the broker does not let this login send it (%1)").arg(state.reason);
}

void FleetRights::answered(fleet_topics::Command command, int reasonCode, const QString &reason) {
    // Codes below 0x80 are successes ("no matching subscribers" among them).
    const bool taken = reasonCode < 0x80;
    // A success drops the reason text, so repeated successes compare equal and do not emit
    // changed() again.
    State next{taken ? Right::Allowed : Right::Refused, taken ? QString() : reason};
    State &state = rights_[index(command)];
    if (state.right == next.right && state.reason == next.reason)
        return;
    state = next;
    emit changed();
}

void FleetRights::reset() {
    for (State &state : rights_)
        state = State{};
    emit changed();
}
