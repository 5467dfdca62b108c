#include "services/browser/agent_chrome.h"

#include "foundation/services.h"
#include "foundation/values.h"

namespace qm {

AgentChrome &AgentChrome::instance() { return StaticService<AgentChrome>::instance(); }

QCoro::Task<QVariantMap> AgentChrome::ensureEditorTab(QString, QString, std::optional<BrowserHandoff>, QString, bool) {
    co_return QVariantMap{{QString::fromUtf8("ok"), false}};
}

QCoro::Task<QString> AgentChrome::avatarNameOf(QString) { co_return QString(); }

QCoro::Task<void> AgentChrome::bringToFront(QString, QString) { co_return; }

QString editorWindowIdentity(const QString &kind, const QString &documentId, const QString &accountId) {
    const QString id = documentId.trimmed();
    if (id.isEmpty())
        return QString();
    return accountId + QLatin1String(":doc:") + kind + QLatin1Char(':') + id;
}

QCoro::Task<QString> editorAvatarName(QVariantMap avatar) {
    const QString given = readString(avatar, "avatar_name").trimmed();
    if (!given.isEmpty())
        co_return given;
    const QString avatarId = readString(avatar, "avatar_id").trimmed();
    auto lookup = AgentChrome::instance().avatarNameOf(avatarId);
    const QString name = co_await std::move(lookup);
    co_return name;
}

} // namespace qm
