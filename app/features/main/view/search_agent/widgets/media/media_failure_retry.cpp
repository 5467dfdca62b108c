#include "features/main/view/search_agent/widgets/media/media_failure_retry.h"

#include "features/main/controller/search_agent_controller.h"
#include "models/agent/search_agent_stream_models.h"

#include "foundation/async.h"

namespace qm {

MediaFailureRetry::MediaFailureRetry(QObject *parent) : QObject(parent) {}

QObject *MediaFailureRetry::chat() const { return m_chat; }

void MediaFailureRetry::setChat(QObject *chat) {
    auto *controller = qobject_cast<SearchAgentController *>(chat);
    if (controller == m_chat)
        return;
    m_chat = controller;
    Q_EMIT chatChanged();
}

QString MediaFailureRetry::kindOf(const QString &toolName) {
    const QString kind = normalizeAgentMediaKind(toolName, QString());
    if (kind == QLatin1String("image") || kind == QLatin1String("music") || kind == QLatin1String("video"))
        return kind;
    return toolName.trimmed().toLower();
}

void MediaFailureRetry::retry(const QString &executionId, const QString &toolName) {
    spawn(runRetry(executionId, toolName));
}

QCoro::Task<void> MediaFailureRetry::runRetry(QString executionId, QString toolName) {
    if (m_busy || !m_chat)
        co_return;
    QPointer<MediaFailureRetry> self(this);
    m_busy = true;
    Q_EMIT busyChanged();
    auto resolving = m_chat->resolveRetryOrGetPrompt(executionId, toolName);
    const std::optional<QString> prompt = co_await std::move(resolving);
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT busyChanged();
    if (prompt && !prompt->trimmed().isEmpty())
        Q_EMIT promptReady(prompt->trimmed(), kindOf(toolName));
}

} // namespace qm
