#pragma once
// The two dialogs of a track's new cover, as one state for QML: the prompt (what the
// person wants, the reference pictures with the avatar's portrait first) and the
// preview that follows the job until its picture arrives, to keep or discard.
//
//   MusicCoverFlow { id: cover }   cover.open(musicId)   // stage "prompt"
//   cover.generate()                                     // "starting", then "preview" or "closed"
//
// The preview follows the job's process document live, reads it again every 15 s
// while it is neither completed nor failed, and gives up after 300 s with a text that
// says the cover may still come; a later update still replaces that. Nothing reaches
// the preview while its picture is being kept, and closing it stops all three.

#include "models/music_track.h"
#include "platform/documents/document_store.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicLibraryController;
class Timer;

class MusicCoverFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString trackTitle READ trackTitle NOTIFY changed)
    Q_PROPERTY(QString promptText MEMBER m_promptText NOTIFY changed)
    Q_PROPERTY(QStringList references READ references WRITE setReferences NOTIFY changed)
    Q_PROPERTY(QString avatarPortrait READ avatarPortrait NOTIFY changed)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString uploadScope READ uploadScope NOTIFY changed)
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString tempImageUrl READ tempImageUrl NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString accent READ accent NOTIFY changed)
    Q_PROPERTY(bool showsWait READ showsWait NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString buttons READ buttons NOTIFY changed)
    Q_PROPERTY(QString previewContent READ previewContent NOTIFY changed)
    Q_PROPERTY(QString previewError READ previewError NOTIFY changed)

public:
    static constexpr qint64 kPollMs = 15'000;
    static constexpr qint64 kTimeoutMs = 300'000;
    static inline const QString kTimeoutText =
        QStringLiteral("This is taking longer than expected. The cover may still arrive \u2014 close this and try "
                       "again in a minute.");

    explicit MusicCoverFlow(QObject *parent = nullptr);
    ~MusicCoverFlow() override;

    // The prompt for one of the library's tracks (false when no track has the id).
    Q_INVOKABLE bool open(const QString &musicId, const QString &uploadScopeId = QString());
    void openTrack(const MusicTrack &track, const QString &uploadScopeId = QString());
    // Closes the prompt and starts the job; the preview opens when it started.
    Q_INVOKABLE void generate();
    // The prompt's Cancel.
    Q_INVOKABLE void dismissPrompt();
    // Discard, Cancel, back and escape: the job is cancelled, then the preview closes.
    Q_INVOKABLE void discard();
    // Close (after a failure): closes without cancelling.
    Q_INVOKABLE void closePreview();
    // Keep This: stores the picture; the preview closes when it was stored.
    Q_INVOKABLE void keep();
    Q_INVOKABLE void removeReference(int index);

    QString stage() const { return m_stage; }
    QString trackTitle() const;
    QStringList references() const { return m_references; }
    void setReferences(const QStringList &references);
    QString avatarPortrait() const { return m_avatarPortrait; }
    QString avatarId() const { return m_track.avatarId.value_or(QString()); }
    QString uploadScope() const;
    QString infoLine() const;
    QString status() const { return m_status; }
    QString tempImageUrl() const { return m_tempImageUrl.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    bool busy() const { return m_busy; }
    QString headerTitle() const;
    QString accent() const;
    bool showsWait() const;
    QString statusLine() const;
    QString buttons() const;
    QString previewContent() const;
    QString previewError() const;
    QString executionId() const { return m_executionId; }
    bool polling() const;
    bool following() const { return m_registration.isActive(); }

    // One update of the job (as the controller reads its process document).
    void apply(const QVariantMap &update);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> seedPortrait();
    QCoro::Task<void> start(std::optional<QString> prompt, QStringList references, std::optional<bool> includeAvatar);
    QCoro::Task<void> cancelThenClose();
    QCoro::Task<void> keepPicture();
    void openPreview(const QString &executionId);
    void stopFollowing();
    void poll();
    void setStage(const QString &stage);

    std::shared_ptr<MusicLibraryController> m_controller;
    MusicTrack m_track;
    QString m_stage = QStringLiteral("closed");
    QString m_uploadScopeId;
    QString m_promptText;
    QStringList m_references;
    QString m_avatarPortrait;
    int m_openCount = 0;

    QString m_executionId;
    QString m_status = QStringLiteral("generating");
    std::optional<QString> m_tempImageUrl;
    std::optional<QString> m_error;
    bool m_busy = false;
    platform::ListenerRegistration m_registration;
    Timer *m_poll = nullptr;
    Timer *m_timeout = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
