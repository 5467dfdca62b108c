#pragma once
// What the rail's account chip shows: the current avatar's name and picture, kept
// current while the chip is shown (QML type DesktopAccountChip, `active` while it is
// on screen). The current avatar is the one the account document names
// ("currentAvatar"); its name and picture come from the person's avatar documents,
// else from the pointer itself. A sign-in or sign-out starts over from the new
// account, so nothing of an earlier account or a replaced watch is shown.

#include "services/avatar/avatar_option.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class AvatarListWatch;
class UserDocWatch;

class DesktopAccountChip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Empty while unknown, signed out or without a current avatar.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)

public:
    explicit DesktopAccountChip(QObject *parent = nullptr);
    ~DesktopAccountChip() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    QString name() const;
    QString imageUrl() const;

Q_SIGNALS:
    void activeChanged();
    void changed();

private:
    void follow();
    std::optional<AvatarOption> currentOption() const;

    bool m_active = false;
    std::unique_ptr<AvatarListWatch> m_avatars;
    std::unique_ptr<UserDocWatch> m_userDoc;
    QList<AvatarOption> m_list;
    std::optional<QVariantMap> m_pointer;
    QMetaObject::Connection m_authWatch;
};

} // namespace qm
