#pragma once
// The screen behind "/video-studio-editor" (QML VideoStudioScreenState), where every
// part of the program that opens a scene list or project in the video studio lands.
// Editing happens in the studio on the website: the screen shows the studio launcher.
// Of the arguments its openers pass it reads "sceneListId" (the scene list to open:
// the launcher then opens the studio's editor on it at once, and its button opens it
// again), "video_description" (shown with it) and the flags "fromQueueNotification",
// "fromVideoReviews" and "fromAgentChat"; without a scene list the studio opens at
// its start. It keeps a small editing state —
// a context text, the current scene list and its scene drafts, none of which this
// program fills — and writes it to the preferences store under "video_studio_state"
// when the screen closes. Nothing is written to the document store.

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class VideoStudioScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString context READ context WRITE setContext NOTIFY changed)
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY changed)
    Q_PROPERTY(QString sceneListId READ sceneListId NOTIFY changed)
    Q_PROPERTY(QString videoDescription READ videoDescription NOTIFY changed)
    Q_PROPERTY(bool fromQueueNotification READ fromQueueNotification NOTIFY changed)
    Q_PROPERTY(bool fromVideoReviews READ fromVideoReviews NOTIFY changed)
    Q_PROPERTY(bool fromAgentChat READ fromAgentChat NOTIFY changed)

public:
    static constexpr const char *kStateKey = "video_studio_state";

    explicit VideoStudioScreenState(QObject *parent = nullptr);
    // The screen closed: its state is saved.
    ~VideoStudioScreenState() override;

    QString context() const { return m_context; }
    void setContext(const QString &context);

    // The route's arguments, read as they arrive.
    QVariantMap arguments() const { return m_arguments; }
    void setArguments(const QVariantMap &arguments);
    // The scene list asked for, trimmed; empty when none was given or the text is
    // not a document id (empty, ".", ".." or holding "/").
    QString sceneListId() const { return m_sceneListId; }
    QString videoDescription() const { return m_videoDescription; }
    bool fromQueueNotification() const { return m_fromQueueNotification; }
    bool fromVideoReviews() const { return m_fromVideoReviews; }
    bool fromAgentChat() const { return m_fromAgentChat; }

    // The saved entry's JSON text for this state at the given local time.
    QByteArray stateJson(const QDateTime &at) const;
    // Saves the state: the preferences entry, then the scene drafts to the cloud when
    // there are any (never, as this program uses the screen).
    void saveVideoStudioState();

Q_SIGNALS:
    void changed();

private:
    void saveVideoStudioStateLocal();
    void syncScenesToFirestore();

    QString m_context;
    QVariantMap m_arguments;
    QString m_sceneListId;
    QString m_videoDescription;
    bool m_fromQueueNotification = false;
    bool m_fromVideoReviews = false;
    bool m_fromAgentChat = false;
    std::optional<QString> m_currentSceneListId;
    QJsonArray m_scenes;
    bool m_saved = false;
};

} // namespace qm
