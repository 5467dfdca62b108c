#include "services/characters/user_creations_service.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace qm {

namespace {

using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::FilterOp;

QString currentUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

platform::DocumentStore &store() { return platform::Platform::instance().documents(); }

std::optional<CharacterCard> characterOf(const DocumentSnapshot &doc) {
    QVariantMap map{{QStringLiteral("id"), doc.id}};
    for (auto it = doc.data.cbegin(); it != doc.data.cend(); ++it)
        map.insert(it.key(), it.value());
    try {
        return CharacterCard::fromJson(map);
    } catch (const CardTypeError &e) {
        log::print(QStringLiteral("Error processing character document ") + doc.id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

std::optional<ScenarioCard> scenarioOf(const QVariantMap &data, const QString &id) {
    try {
        return ScenarioCard::fromMap(data, id);
    } catch (const CardTypeError &e) {
        log::print(QStringLiteral("Error processing scenario document ") + id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// "characters" -> "character", as the log lines name one item.
QString singular(const QString &collection) { return collection.chopped(1); }

// The avatar part of a combined id (after its last "_"); none without "_".
std::optional<QString> avatarPart(const QString &combined) {
    const qsizetype at = combined.lastIndexOf(QLatin1Char('_'));
    if (at < 0)
        return std::nullopt;
    return combined.mid(at + 1);
}

bool matchesAvatar(const std::optional<QString> &creator, const std::optional<QString> &avatar) {
    if (!avatar)
        return true;
    return creator && creator->endsWith(QLatin1Char('_') + *avatar);
}

QDateTime sortTime(const std::optional<QString> &t) {
    const QDateTime parsed = t ? QDateTime::fromString(*t, Qt::ISODateWithMs) : QDateTime();
    return parsed.isValid() ? parsed : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

// What fills up a short own list: the items of collection made under the combined id,
// then under the bare account id (once when both are the same), at most limit of each,
// that are not listed yet and belong to the avatar. read makes a card of a document
// made by the creator queried (none when unreadable).
template <class Card, class Read>
QCoro::Task<QList<Card>> moreOfTheAccount(QString collection, QString combinedUserId, QString uid, int limit,
                                          QList<Card> listed, std::optional<QString> avatar, Read read) {
    QSet<QString> seen;
    for (const Card &card : listed)
        seen.insert(card.id);
    QStringList creators{combinedUserId};
    if (uid != combinedUserId)
        creators << uid;
    QList<Card> more;
    for (const QString &creator : creators) {
        const auto q = DocumentStore::collection(collection)
                           .where(QStringLiteral("creator_id"), FilterOp::Equal, creator)
                           .limit(limit);
        auto querying = store().query(q);
        const auto found = co_await std::move(querying);
        for (const DocumentSnapshot &doc : found.documents) {
            if (seen.contains(doc.id))
                continue;
            const std::optional<Card> card = read(doc, creator);
            if (card && matchesAvatar(card->creatorId, avatar)) {
                more << *card;
                seen.insert(doc.id);
            }
        }
    }
    co_return more;
}

} // namespace

QCoro::Task<std::optional<CharacterCard>> CharacterService::fetchCharacterById(QString id) {
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return std::nullopt;
    try {
        auto reading = store().get(DocumentStore::doc(QStringLiteral("characters/") + id));
        const DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists) {
            log::print(QStringLiteral("Character not found with ID: ") + id);
            co_return std::nullopt;
        }
        co_return characterOf(doc);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error fetching character by ID ") + id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ScenarioCard>> ScenarioService::fetchScenarioById(QString id) {
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return std::nullopt;
    try {
        auto reading = store().get(DocumentStore::doc(QStringLiteral("scenarios/") + id));
        const DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists) {
            log::print(QStringLiteral("Scenario not found with ID: ") + id);
            co_return std::nullopt;
        }
        co_return scenarioOf(doc.data, doc.id);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error fetching scenario by ID ") + id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

namespace {

// One page of the public cards of a collection (its name also names them in the log).
template <class Card>
QCoro::Task<CardPage<Card>> publicPage(QString collection, int pageSize, std::optional<DocumentSnapshot> startAfter,
                                       std::function<std::optional<Card>(const DocumentSnapshot &)> cardOf) {
    CardPage<Card> page;
    try {
        auto q = DocumentStore::collection(collection)
                     .where(QStringLiteral("isPublic"), FilterOp::Equal, true)
                     .limit(pageSize);
        if (startAfter)
            q = q.startAfter(*startAfter);
        auto reading = store().query(q);
        const auto snap = co_await std::move(reading);
        if (snap.empty()) {
            log::print(QStringLiteral("No ") + collection + QStringLiteral(" found in Firestore"));
            co_return page;
        }
        for (const DocumentSnapshot &doc : snap.documents)
            if (auto card = cardOf(doc))
                page.cards << *card;

        page.lastDoc = snap.documents.last();
        page.hasMore = page.cards.size() >= pageSize;
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error fetching ") + collection + QStringLiteral(" with pagination: ") +
                   QString::fromUtf8(e.what()));
        page = CardPage<Card>();
    }
    co_return page;
}

} // namespace

QCoro::Task<CardPage<CharacterCard>>
CharacterService::fetchCharactersWithPagination(int pageSize, std::optional<DocumentSnapshot> startAfter) {
    return publicPage<CharacterCard>(QStringLiteral("characters"), pageSize, std::move(startAfter), &characterOf);
}

QCoro::Task<CardPage<ScenarioCard>>
ScenarioService::fetchScenariosWithPagination(int pageSize, std::optional<DocumentSnapshot> startAfter) {
    return publicPage<ScenarioCard>(QStringLiteral("scenarios"), pageSize, std::move(startAfter),
                                    [](const DocumentSnapshot &doc) { return scenarioOf(doc.data, doc.id); });
}

QCoro::Task<std::optional<bool>> toggleStoryLike(platform::DocumentStore &documents, QString collection, QString id) {
    const QString uid = currentUid();
    if (uid.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return std::nullopt;
    auto outcome = std::make_shared<std::optional<bool>>();
    const auto item = DocumentStore::doc(collection + QLatin1Char('/') + id);
    const auto marker = DocumentStore::doc(collection + QLatin1Char('/') + id + QStringLiteral("/liked_by/") + uid);
    try {
        auto running =
            documents.runTransaction([item, marker, outcome](platform::Transaction &tx) -> QCoro::Task<void> {
                *outcome = std::nullopt;
                const DocumentSnapshot doc = co_await tx.get(item);
                if (!doc.exists)
                    co_return;
                const DocumentSnapshot like = co_await tx.get(marker);
                if (like.exists) {
                    tx.remove(marker);
                    tx.update(item, {{QStringLiteral("likes"), platform::FieldValue::increment(-1)}});
                    *outcome = false;
                } else {
                    tx.set(marker, {{QStringLiteral("timestamp"), platform::FieldValue::serverTimestamp()}});
                    tx.update(item, {{QStringLiteral("likes"), platform::FieldValue::increment(1)}});
                    *outcome = true;
                }
            });
        co_await std::move(running);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error toggling like for ") + collection + QLatin1Char('/') + id +
                   QStringLiteral(": ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    co_return *outcome;
}

namespace {

QCoro::Task<bool> hasUserLiked(QString collection, QString id) {
    const QString uid = currentUid();
    if (uid.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return false;
    try {
        auto reading =
            store().get(DocumentStore::doc(collection + QLatin1Char('/') + id + QStringLiteral("/liked_by/") + uid));
        const DocumentSnapshot doc = co_await std::move(reading);
        co_return doc.exists;
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error checking if user liked ") + singular(collection) + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }
    co_return false;
}

} // namespace

QCoro::Task<std::optional<bool>> CharacterService::toggleLikeCharacter(QString id) {
    return toggleStoryLike(store(), QStringLiteral("characters"), std::move(id));
}

QCoro::Task<bool> CharacterService::hasUserLikedCharacter(QString id) {
    return hasUserLiked(QStringLiteral("characters"), std::move(id));
}

QCoro::Task<std::optional<bool>> ScenarioService::toggleLikeScenario(QString id) {
    return toggleStoryLike(store(), QStringLiteral("scenarios"), std::move(id));
}

QCoro::Task<bool> ScenarioService::hasUserLikedScenario(QString id) {
    return hasUserLiked(QStringLiteral("scenarios"), std::move(id));
}

QCoro::Task<QList<ScenarioCard>> UserCreationsService::fetchUserScenarios(int pageSize, QString combinedUserId,
                                                                          std::optional<DocumentSnapshot> startAfter) {
    const QString uid = currentUid();
    if (uid.isEmpty())
        co_return {};
    const std::optional<QString> avatar = avatarPart(combinedUserId);
    QList<ScenarioCard> out;
    try {
        auto q = DocumentStore::collection(QStringLiteral("users/%1/scenarios").arg(uid))
                     .orderBy(QStringLiteral("creation_timestamp"), true)
                     .limit(2 * pageSize);
        if (startAfter)
            q = q.startAfter(*startAfter);
        auto reading = store().query(q);
        const auto own = co_await std::move(reading);
        for (const DocumentSnapshot &doc : own.documents) {
            std::optional<ScenarioCard> card;
            if (doc.data.contains(QStringLiteral("title")) && doc.data.contains(QStringLiteral("description"))) {
                card = scenarioOf(doc.data, doc.id);
            } else {
                auto fetching = store().get(DocumentStore::doc(QStringLiteral("scenarios/") + doc.id));
                const DocumentSnapshot main = co_await std::move(fetching);
                if (main.exists)
                    card = scenarioOf(main.data, main.id);
            }
            if (card && matchesAvatar(card->creatorId, avatar))
                out << *card;
        }
        if (out.size() < pageSize) {
            auto filling = moreOfTheAccount(
                QStringLiteral("scenarios"), combinedUserId, uid, 2 * pageSize, out, avatar,
                [](const DocumentSnapshot &doc, const QString &) { return scenarioOf(doc.data, doc.id); });
            out << co_await std::move(filling);
        }
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[UserCreationsService] fetchUserScenarios error: ") + QString::fromUtf8(e.what()));
        co_return {};
    }
    std::stable_sort(out.begin(), out.end(), [](const ScenarioCard &a, const ScenarioCard &b) {
        return sortTime(a.creationTimestamp) > sortTime(b.creationTimestamp);
    });
    co_return out.mid(0, pageSize);
}

QCoro::Task<QList<CharacterCard>>
UserCreationsService::fetchUserCharacters(int pageSize, QString combinedUserId,
                                          std::optional<DocumentSnapshot> startAfter) {
    const QString uid = currentUid();
    if (uid.isEmpty())
        co_return {};
    const std::optional<QString> avatar = avatarPart(combinedUserId);
    auto summary = [](const QVariantMap &d, const QString &id, const QString &creator) {
        QVariantMap m{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), d.contains(QStringLiteral("name")) && !isNull(d.value(QStringLiteral("name")))
                                         ? d.value(QStringLiteral("name"))
                                         : QVariant(QStringLiteral("Unnamed Character"))},
            {QStringLiteral("picture"), d.value(QStringLiteral("picture"))},
            {QStringLiteral("tagline"),
             d.contains(QStringLiteral("ai_message")) && !isNull(d.value(QStringLiteral("ai_message")))
                 ? d.value(QStringLiteral("ai_message"))
                 : d.value(QStringLiteral("tagline"))},
            {QStringLiteral("creatorId"), creator},
            {QStringLiteral("creation_timestamp"), d.value(QStringLiteral("creation_timestamp"))}};
        for (auto it = d.cbegin(); it != d.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    auto read = [](const QVariantMap &m, const QString &id) -> std::optional<CharacterCard> {
        try {
            return CharacterCard::fromJson(m);
        } catch (const CardTypeError &e) {
            log::print(QStringLiteral("Error processing character document ") + id + QStringLiteral(": ") +
                       QString::fromUtf8(e.what()));
        }
        return std::nullopt;
    };
    QList<CharacterCard> out;
    try {
        auto q = DocumentStore::collection(QStringLiteral("users/%1/characters").arg(uid))
                     .orderBy(QStringLiteral("creation_timestamp"), true)
                     .limit(2 * pageSize);
        if (startAfter)
            q = q.startAfter(*startAfter);
        auto reading = store().query(q);
        const auto own = co_await std::move(reading);
        for (const DocumentSnapshot &doc : own.documents) {
            std::optional<CharacterCard> card;
            const bool reference = doc.data.contains(QStringLiteral("name")) && doc.data.contains(QStringLiteral("id"));
            if (reference) {
                const QString target = textForm(doc.data.value(QStringLiteral("id")));
                DocumentSnapshot main;
                if (!target.isEmpty() && !target.contains(QLatin1Char('/'))) {
                    try {
                        auto fetching = store().get(DocumentStore::doc(QStringLiteral("characters/") + target));
                        main = co_await std::move(fetching);
                    } catch (const std::exception &e) {
                        // The list entry's own summary stands in for the full document.
                        log::print(QStringLiteral("Error fetching full character data: ") +
                                   QString::fromUtf8(e.what()));
                        main = DocumentSnapshot();
                    }
                }
                if (main.exists) {
                    QVariantMap m{
                        {QStringLiteral("id"), main.id},
                        {QStringLiteral("creation_timestamp"), doc.data.value(QStringLiteral("creation_timestamp"))}};
                    for (auto it = main.data.cbegin(); it != main.data.cend(); ++it)
                        m.insert(it.key(), it.value());
                    card = read(m, main.id);
                } else {
                    QVariantMap m = summary(doc.data, target.isEmpty() ? doc.id : target, combinedUserId);
                    m.insert(QStringLiteral("id"), target.isEmpty() ? doc.id : target);
                    m.insert(QStringLiteral("creatorId"), combinedUserId);
                    card = read(m, doc.id);
                }
            } else {
                QVariantMap m = summary(doc.data, doc.id, combinedUserId);
                m.insert(QStringLiteral("id"), doc.id);
                m.insert(QStringLiteral("creatorId"), combinedUserId);
                card = read(m, doc.id);
            }
            if (card && matchesAvatar(card->creatorId, avatar))
                out << *card;
        }
        if (out.size() < pageSize) {
            auto filling =
                moreOfTheAccount(QStringLiteral("characters"), combinedUserId, uid, 2 * pageSize, out, avatar,
                                 [summary, read](const DocumentSnapshot &doc, const QString &creator) {
                                     QVariantMap m = summary(doc.data, doc.id, creator);
                                     m.insert(QStringLiteral("id"), doc.id);
                                     m.insert(QStringLiteral("creatorId"), creator);
                                     return read(m, doc.id);
                                 });
            out << co_await std::move(filling);
        }
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[UserCreationsService] fetchUserCharacters error: ") + QString::fromUtf8(e.what()));
        co_return {};
    }
    std::stable_sort(out.begin(), out.end(), [](const CharacterCard &a, const CharacterCard &b) {
        return sortTime(a.creationTimestamp) > sortTime(b.creationTimestamp);
    });
    co_return out.mid(0, pageSize);
}

QCoro::Task<bool> UserCreationsService::deleteCharacter(QString id) {
    return deleteItem(QStringLiteral("characters"), std::move(id));
}

QCoro::Task<bool> UserCreationsService::deleteScenario(QString id) {
    return deleteItem(QStringLiteral("scenarios"), std::move(id));
}

QCoro::Task<bool> UserCreationsService::deleteItem(QString collection, QString id) {
    const QString uid = currentUid();
    if (uid.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return false;
    try {
        auto removingMain = store().remove(DocumentStore::doc(collection + QLatin1Char('/') + id));
        co_await std::move(removingMain);
        auto removingEntry =
            store().remove(DocumentStore::doc(QStringLiteral("users/%1/%2/%3").arg(uid, collection, id)));
        co_await std::move(removingEntry);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error deleting ") + singular(collection) + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

} // namespace qm
