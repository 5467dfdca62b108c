#include "services/shell/local_files_tool.h"

#include "services/agent/contract/tool_errors.h"

namespace qm {

namespace {

ToolStateError filesNotAvailable() {
    return ToolStateError::notAvailable(QStringLiteral("Working with files"),
                                        QStringLiteral("Tell the user this computer cannot read or change files for "
                                                       "you yet; do not retry it or look for another way."));
}

} // namespace

ApprovalFacts LocalFilesTool::facts(const QString &action, const QVariantMap &args, const PathProbe &probe) {
    Q_UNUSED(action);
    Q_UNUSED(args);
    Q_UNUSED(probe);
    throw filesNotAvailable();
}

QCoro::Task<QVariantMap> LocalFilesTool::execute(QString action, QVariantMap args) {
    Q_UNUSED(action);
    Q_UNUSED(args);
    throw filesNotAvailable();
    co_return QVariantMap();
}

} // namespace qm
