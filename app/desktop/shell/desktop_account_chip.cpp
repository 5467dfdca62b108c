#include "desktop/shell/desktop_account_chip.h"

#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/avatar/user_doc_stream.h"

namespace qm {

DesktopAccountChip::DesktopAccountChip(QObject *parent) : QObject(parent) {}

DesktopAccountChip::~DesktopAccountChip() { QObject::disconnect(m_authWatch); }

void DesktopAccountChip::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    QObject::disconnect(m_authWatch);
    if (active) {
        m_authWatch = connect(&platform::Platform::instance().auth(), &platform::AuthService::authStateChanged, this,
                              [this] { follow(); });
        follow();
    } else {
        m_avatars.reset();
        m_userDoc.reset();
        m_list.clear();
        m_pointer.reset();
        Q_EMIT changed();
    }
    Q_EMIT activeChanged();
}

// Starts over for the account signed in now: the old watches end, so their late
// answers cannot reach the chip.
void DesktopAccountChip::follow() {
    m_list.clear();
    m_pointer.reset();
    m_avatars = CurrentAvatarService::watchAvatars();
    connect(m_avatars.get(), &AvatarListWatch::avatars, this, [this](const QList<AvatarOption> &list) {
        m_list = list;
        Q_EMIT changed();
    });
    m_userDoc = UserDocStream::watch();
    connect(m_userDoc.get(), &UserDocWatch::snapshot, this, [this](const QVariantMap &data) {
        const QVariant pointer = data.value(QStringLiteral("currentAvatar"));
        if (isMap(pointer))
            m_pointer = pointer.toMap();
        else if (pointer.typeId() == QMetaType::QString && !pointer.toString().trimmed().isEmpty())
            m_pointer = QVariantMap{{QStringLiteral("id"), pointer.toString().trimmed()}};
        else
            m_pointer.reset();
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

std::optional<AvatarOption> DesktopAccountChip::currentOption() const {
    if (!m_active || !m_pointer)
        return std::nullopt;
    AvatarOption pointed = AvatarOption::fromMap(*m_pointer);
    pointed.id = CurrentAvatarService::currentAvatarIdOf({{QStringLiteral("currentAvatar"), *m_pointer}});
    for (const AvatarOption &option : m_list) {
        if (!pointed.id.isEmpty() && option.id == pointed.id) {
            AvatarOption found = option;
            if (found.name.trimmed().isEmpty())
                found.name = pointed.name;
            if (found.imageUrl.trimmed().isEmpty())
                found.imageUrl = pointed.imageUrl;
            return found;
        }
    }
    return pointed;
}

QString DesktopAccountChip::name() const {
    const auto option = currentOption();
    return option ? option->name.trimmed() : QString();
}

QString DesktopAccountChip::imageUrl() const {
    const auto option = currentOption();
    return option ? option->imageUrl.trimmed() : QString();
}

} // namespace qm
