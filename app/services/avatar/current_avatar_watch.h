#pragma once
// Live views of the signed-in person's avatars (users/{uid}/avatars) and of the
// current avatar id (users/{uid} "currentAvatar"), made by CurrentAvatarService.
// Each new value arrives as a signal; destroying the watch stops it.

#include "services/avatar/avatar_option.h"
#include "services/avatar/current_avatar_service.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserDocWatch;

// One list per change, sorted by lower-cased name. An avatar without a picture takes
// "imageUrl" (else "photoUrl") of its public avatars/{id} document. Signed out: a
// single empty list.
class AvatarListWatch : public QObject {
    Q_OBJECT
public:
    ~AvatarListWatch() override;

Q_SIGNALS:
    void avatars(const QList<qm::AvatarOption> &list);

private:
    friend class CurrentAvatarService;
    AvatarListWatch() = default;
    QCoro::Task<void> publish(QList<AvatarOption> list, quint64 generation);
    struct Listener;
    std::unique_ptr<Listener> m_listener;
    QString m_uid;
    quint64 m_generation = 0;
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
