#pragma once
// The screen behind "/video-studio-editor" (QML VideoStudioScreenState), where every
// part of the program that opens a scene list or project in the video studio lands.
// Editing happens in the studio on the website: the screen shows the studio launcher
// and reads none of the arguments its openers pass. It keeps a small editing state —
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

public:
    static constexpr const char *kStateKey = "video_studio_state";

    explicit VideoStudioScreenState(QObject *parent = nullptr);
    // The screen closed: its state is saved.
    ~VideoStudioScreenState() override;

    QString context() const { return m_context; }
    void setContext(const QString &context);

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
    std::optional<QString> m_currentSceneListId;
    QJsonArray m_scenes;
    bool m_saved = false;
};

} // namespace qm
