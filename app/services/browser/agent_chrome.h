#pragma once
// The agent's own browser, as far as the web editors need it: showing an editor
// address in a tab that is reused per document.

#include "services/agent/tools/web_client.h"

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentChrome {
public:
    virtual ~AgentChrome() = default;

    // The process-wide instance: a built-in one for a machine without an agent
    // browser (tests serve their own through ScopedService).
    static AgentChrome &instance();

    // Shows url in the agent's browser, in the tab of the given identity (reused
    // when open), signed in through handoff when given, brought to the front when
    // activate. The answer's "ok" is true when the address is showing. Without an
    // agent browser on this machine the answer is {"ok": false}.
    virtual QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString avatarName,
                                                     std::optional<BrowserHandoff> handoff, QString identity,
                                                     bool activate);

    // The display name of an avatar id (the current avatar when empty); empty
    // when not known. Without avatar lists on this machine it knows none.
    virtual QCoro::Task<QString> avatarNameOf(QString avatarId);

    // Brings the editor window of a document to the front; nothing for an empty id.
    // Without an agent browser on this machine there is no window to bring.
    virtual QCoro::Task<void> bringToFront(QString documentId, QString editor);
};

// The tab identity of an editor document: accountId ":doc:" kind ":" id, the id
// trimmed; empty when the id is empty.
QString editorWindowIdentity(const QString &kind, const QString &documentId, const QString &accountId);

// The avatar's display name for {"avatar_id", optional "avatar_name"}: the given
// "avatar_name" when not empty, else the name the agent browser knows for the id.
QCoro::Task<QString> editorAvatarName(QVariantMap avatar);

} // namespace qm
