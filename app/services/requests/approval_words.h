#pragma once
// The words of a device ask as the request cards and pushes show them.
//
// So far only the question is built: the action's own words as a question, or the
// general question of the device asks. The per-kind questions (installs, Python
// programs, commands) arrive with the request cards.

#include <QString>

namespace qm {

struct ApprovalWords {
    // The question put to the person.
    QString question;

    static ApprovalWords of(const QString &action, const QString &target, const QString &what);
};

} // namespace qm
