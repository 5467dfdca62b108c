#pragma once
// The "My Avatars" page: the person's avatars in creation order (one entry per avatar
// from both stored copies), which one is current, making another current and opening
// one in the editor. Every load reads the store afresh; nothing is cached or followed.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY avatarsChanged)
    Q_PROPERTY(QString currentAvatarId READ currentAvatarId NOTIFY currentAvatarIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The last toast the page showed ("" before any).
    Q_PROPERTY(QString lastToast READ lastToast NOTIFY lastToastChanged)

public:
    explicit AvatarsController(QObject *parent = nullptr);

    QVariantList avatars() const;
    const QList<QVariantMap> &entries() const { return m_avatars; }
    QString currentAvatarId() const { return m_currentAvatarId; }
    bool isLoading() const { return m_isLoading; }
    QString lastToast() const { return m_lastToast; }

    // Reloads the entries (placeholders show meanwhile).
    Q_INVOKABLE void load();
    // The same, as the editor asks its opener after a stored change.
    Q_INVOKABLE void reload() { load(); }
    // Makes the avatar at index current.
    Q_INVOKABLE void select(int index);
    // Asks the view to open the editor on the entry at index.
    Q_INVOKABLE void openAvatarDetailScreen(int index);

    QCoro::Task<void> loadAvatars();
    QCoro::Task<void> selectAvatar(int index);

    // For creation: adds an entry when the list has none with its id, and marks an
    // avatar current.
    void appendEntryIfMissing(const QVariantMap &entry);
    void setCurrentAvatarId(const QString &id);
    void showToast(bool error, const QString &message);

Q_SIGNALS:
    void avatarsChanged();
    void currentAvatarIdChanged();
    void isLoadingChanged();
    void lastToastChanged();
    void editorRequested(const QVariantMap &avatar);

private:
    void setLoading(bool loading);

    QList<QVariantMap> m_avatars;
    QString m_currentAvatarId;
    bool m_isLoading = true;
    QString m_lastToast;
};

} // namespace qm
