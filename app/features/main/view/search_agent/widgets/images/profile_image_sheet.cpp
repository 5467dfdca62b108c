#include "features/main/view/search_agent/widgets/images/profile_image_sheet.h"

#include "foundation/async.h"

namespace qm {

QString profileSheetButtonText(qsizetype chosen) {
    if (chosen <= 0)
        return QStringLiteral("Select images");
    return QStringLiteral("Add ") + QString::number(chosen) + QStringLiteral(" image") +
           (chosen == 1 ? QString() : QStringLiteral("s"));
}

ProfileImageSheetState::ProfileImageSheetState(QObject *parent) : QObject(parent) {}

ProfileImageSheetState::~ProfileImageSheetState() { *m_alive = false; }

QVariantList ProfileImageSheetState::tiles() const {
    QVariantList out;
    for (const ProfileImage &image : m_images) {
        const bool added = m_inStrip.contains(image.url);
        out.append(QVariantMap{{"url", image.url},
                               {"label", added ? QStringLiteral("Added") : image.label},
                               {"added", added},
                               {"chosen", m_chosen.contains(image.url)}});
    }
    return out;
}

void ProfileImageSheetState::open(const QString &avatarId, const QStringList &inStrip) {
    ++m_generation;
    m_inStrip = inStrip;
    m_chosen.clear();
    m_images.clear();
    m_loading = true;
    Q_EMIT changed();
    const QString id = avatarId.trimmed();
    spawn(load(id, m_generation));
}

QCoro::Task<void> ProfileImageSheetState::load(QString avatarId, quint64 generation) {
    const std::shared_ptr<bool> alive = m_alive;
    auto loading =
        ContextImagePicker::loadProfileImages(avatarId.isEmpty() ? std::nullopt : std::optional<QString>(avatarId));
    const QList<ProfileImage> images = co_await std::move(loading);
    if (!*alive || generation != m_generation)
        co_return;
    setImages(images);
}

void ProfileImageSheetState::setImages(const QList<ProfileImage> &images) {
    m_images = images;
    m_loading = false;
    Q_EMIT changed();
}

void ProfileImageSheetState::toggle(const QString &url) {
    if (m_inStrip.contains(url))
        return;
    if (!m_chosen.removeOne(url))
        m_chosen.append(url);
    Q_EMIT changed();
}

} // namespace qm
