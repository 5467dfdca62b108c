#include "services/editor/editor_tools.h"

namespace qm {

namespace {

DeviceToolResult unavailable(const QString &what) {
    const QString sentence =
        what + QStringLiteral(" is not available on this computer, so nothing was done. Tell the user "
                              "to open the editor on the website themselves; do not retry it.");
    DeviceToolResult result = DeviceToolResult::failed(sentence);
    result.failure = Failure::of(QStringLiteral("editor_unavailable"), sentence);
    return result;
}

} // namespace

QCoro::Task<DeviceToolResult> EditorTools::openEditor(QVariantMap args) {
    Q_UNUSED(args);
    co_return unavailable(QStringLiteral("Opening an editor in the agent's browser"));
}

QCoro::Task<DeviceToolResult> EditorTools::closeEditor(QVariantMap args) {
    Q_UNUSED(args);
    co_return unavailable(QStringLiteral("Closing an editor in the agent's browser"));
}

} // namespace qm
