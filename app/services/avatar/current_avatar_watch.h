#pragma once
// Live views of the signed-in person's avatars (users/{uid}/avatars) and of the
// current avatar id (users/{uid} "currentAvatar"), made by CurrentAvatarService.
// Each new value arrives as a signal; destroying the watch stops it.

#include "services/avatar/avatar_option.h"
#include "services/avatar/current_avatar_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserDocWatch;

// One list per change, sorted by lower-cased name, in the order of the changes (each
// list is finished before the next is begun). An avatar without a picture takes
// "imageUrl" (else "photoUrl") of its public avatars/{id} document; those documents
// are read together. A failure of the listener arrives as `failed`, in its place
// among the lists. Signed out: a single empty list.
class AvatarListWatch : public QObject {
    Q_OBJECT
public:
    ~AvatarListWatch() override;

Q_SIGNALS:
    void avatars(const QList<qm::AvatarOption> &list);
    void failed(const QString &message);

private:
    friend class CurrentAvatarService;
    AvatarListWatch() = default;
    // A change of the list (its avatars as the listener gave them) or a failure.
    struct Change {
        QList<AvatarOption> list;
        std::optional<QString> error;
    };
    static QCoro::Task<void> drain(QPointer<AvatarListWatch> watch);
    struct Listener;
    std::unique_ptr<Listener> m_listener;
    QString m_uid;
    QList<Change> m_pending;
    bool m_draining = false;
};

// The current avatar id (empty when none or signed out); repeats are dropped.
class CurrentAvatarIdWatch : public QObject {
    Q_OBJECT
public:
    ~CurrentAvatarIdWatch() override;

Q_SIGNALS:
    void currentId(const QString &id);

private:
    friend class CurrentAvatarService;
    CurrentAvatarIdWatch() = default;
    std::unique_ptr<UserDocWatch> m_doc;
    std::optional<QString> m_last;
};

} // namespace qm
