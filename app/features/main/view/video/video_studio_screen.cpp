#include "features/main/view/video/video_studio_screen.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

VideoStudioScreenState::VideoStudioScreenState(QObject *parent) : QObject(parent) {}

VideoStudioScreenState::~VideoStudioScreenState() { saveVideoStudioState(); }

void VideoStudioScreenState::setContext(const QString &context) {
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT changed();
}

void VideoStudioScreenState::setArguments(const QVariantMap &arguments) {
    m_arguments = arguments;
    const QString id = arguments.value(QStringLiteral("sceneListId")).toString().trimmed();
    const bool documentId =
        !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
    m_sceneListId = documentId ? id : QString();
    m_videoDescription = arguments.value(QStringLiteral("video_description")).toString().trimmed();
    // A flag counts only when given as true.
    const auto flag = [&](const char *key) {
        const QVariant value = arguments.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::Bool && value.toBool();
    };
    m_fromQueueNotification = flag("fromQueueNotification");
    m_fromVideoReviews = flag("fromVideoReviews");
    m_fromAgentChat = flag("fromAgentChat");
    Q_EMIT changed();
}

QByteArray VideoStudioScreenState::stateJson(const QDateTime &at) const {
    QJsonObject state{
        {QStringLiteral("context"), m_context},
        {QStringLiteral("currentSceneListId"),
         m_currentSceneListId ? QJsonValue(*m_currentSceneListId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("scenes"), m_scenes},
        {QStringLiteral("timestamp"), at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void VideoStudioScreenState::saveVideoStudioStateLocal() {
    try {
        platform::Platform::instance().preferences().setString(QString::fromLatin1(kStateKey),
                                                               QString::fromUtf8(stateJson(Clock::instance().now())));
        log::print(QStringLiteral("[VIDEO STUDIO] state saved locally for scene list ") +
                   m_currentSceneListId.value_or(QStringLiteral("none")));
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[VIDEO STUDIO] saving to the preferences store failed: ") +
                   QString::fromUtf8(error.what()));
    }
}

void VideoStudioScreenState::syncScenesToFirestore() {
    if (!m_currentSceneListId || m_scenes.isEmpty()) {
        log::print(QString::fromUtf8("⚠️ [SYNC] No scene list ID or scenes to sync"));
        return;
    }
    // Scene drafts are never made in this program, so there is nothing to send.
}

void VideoStudioScreenState::saveVideoStudioState() {
    if (m_saved)
        return;
    m_saved = true;
    try {
        saveVideoStudioStateLocal();
        syncScenesToFirestore();
    } catch (const std::exception &error) {
        log::print(QString::fromUtf8("❌ Failed to save video studio state: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
