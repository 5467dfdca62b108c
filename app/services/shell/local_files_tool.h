#pragma once
// The files tool: reads, lists, searches and changes files on this computer within the
// path rules, each step judged by its approval facts. The device tool dispatcher asks
// for the facts of a step, puts them through the approval gate, and then runs the
// step. The tool arrives with the local execution tools; until then both calls raise a
// state error that tells the agent so.

#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class LocalFilesTool {
public:
    // The approval facts of one step (the action and its arguments), judged with probe.
    static ApprovalFacts facts(const QString &action, const QVariantMap &args, const PathProbe &probe);
    // Runs one step the gate allowed; the tool's result map.
    QCoro::Task<QVariantMap> execute(QString action, QVariantMap args);
};

} // namespace qm
