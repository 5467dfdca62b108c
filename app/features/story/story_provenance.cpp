#include "features/story/story_provenance.h"

#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QHash>

#include <exception>

namespace qm::story {

namespace {

QHash<QString, QString> &nameCache() {
    static QHash<QString, QString> cache;
    return cache;
}

QString provenanceUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

} // namespace

void clearProvenanceCache() { nameCache().clear(); }

QCoro::Task<QString> provenanceLabel(std::optional<QString> creatorId, bool isPublic) {
    const QString creator = creatorId.value_or(QString());
    if (creator.isEmpty())
        co_return QString();
    const qsizetype cut = creator.indexOf(QLatin1Char('_'));
    const QString owner = cut > 0 ? creator.left(cut) : creator;
    const QString avatarId = cut > 0 ? creator.mid(cut + 1) : QString();
    if (avatarId.toLower() == QStringLiteral("quillmere"))
        co_return QStringLiteral("Quillmere Original");
    const QString uid = provenanceUid();
    if (!uid.isEmpty() && owner == uid) {
        if (isPublic)
            co_return QStringLiteral("Yours \u00B7 public");
        co_return QStringLiteral("Yours \u00B7 private");
    }
    if (avatarId.isEmpty() || avatarId.contains(QLatin1Char('/')))
        co_return QString();
    QString name;
    const auto cached = nameCache().constFind(avatarId);
    if (cached != nameCache().constEnd()) {
        name = cached.value();
    } else {
        try {
            const auto ref = platform::DocumentStore::doc(QStringLiteral("avatars/") + avatarId);
            const platform::DocumentSnapshot doc = co_await platform::Platform::instance().documents().get(ref);
            name = doc.data.value(QStringLiteral("name")).toString().trimmed();
        } catch (const std::exception &) {
            co_return QString();
        }
        nameCache().insert(avatarId, name);
    }
    if (name.isEmpty())
        co_return QString();
    co_return QStringLiteral("by ") + name;
}

} // namespace qm::story
