#pragma once
// Installs from a link the person gave: tool-server apps and skills, after approval.
// Installs arrive with the local execution tools; until then a request raises a state
// error that tells the agent so.

#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class CapabilityInstaller {
public:
    // Installs what the link points at, with the turn's approval context; the tool's
    // result map.
    static QCoro::Task<QVariantMap> installFromUrl(QString url, ApprovalRun approval);
};

} // namespace qm
