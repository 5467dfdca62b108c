#include "features/story/story_service.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/time_limit.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "utils/code_points.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <map>

namespace qm::story {

namespace {

using platform::DocumentStore;
using platform::FilterOp;

QString signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }

QString messagesPath(const QString &uid, const QString &conversationId) {
    return QStringLiteral("users/%1/Conversations/%2/Messages").arg(uid, conversationId);
}

QList<StoryMessage> parse(const QList<platform::DocumentSnapshot> &docs) {
    QList<StoryMessage> out;
    for (const auto &doc : docs)
        if (auto m = StoryMessage::fromStored(doc.id, doc.data))
            out << *m;
    return out;
}

QVariantMap readJsonMap(const QString &key) {
    const auto text = prefs().getString(key);
    if (!text)
        return {};
    return json::decodeMap(text->toUtf8()).value_or(QVariantMap());
}

void writeJson(const QString &key, const QVariantMap &value) {
    prefs().setString(key, QString::fromUtf8(json::encode(value)));
}

std::optional<QDateTime> isoTime(const QVariant &v) {
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

void offer(std::map<QString, StoryThreadEntry> &entries, const QString &id, const QString &preview,
           std::optional<QDateTime> time) {
    auto it = entries.find(id);
    if (it != entries.end()) {
        const StoryThreadEntry &old = it->second;
        if (!time || (old.at && !(*time > *old.at)))
            return;
    }
    StoryThreadEntry e;
    e.id = id;
    e.at = time ? time : (it != entries.end() ? it->second.at : std::nullopt);
    e.preview = !preview.isEmpty() ? preview : (it != entries.end() ? it->second.preview : QString());
    entries[id] = e;
}

QString entityKey(StoryKind kind) {
    return kind == StoryKind::character ? QStringLiteral("characterId") : QStringLiteral("scenarioId");
}

QString pathId(const QString &id) { return QString::fromUtf8(QUrl::toPercentEncoding(id)); }

} // namespace

QString StoryService::cacheKey(const QString &uid, const QString &conversationId) {
    return QStringLiteral("story_thread_v1_") + uid + QLatin1Char('_') + conversationId;
}

QString StoryService::indexKey(const QString &uid) { return QStringLiteral("story_threads_v1_") + uid; }

// ---- stored messages ----

QCoro::Task<QList<StoryMessage>> StoryService::newest(QString conversationId, int limit) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return {};
    const auto q = DocumentStore::collection(messagesPath(uid, conversationId))
                       .orderBy(QStringLiteral("timestamp"), true)
                       .limit(limit);
    auto reading = platform::Platform::instance().documents().query(q);
    const auto snap = co_await std::move(reading);
    QList<StoryMessage> out = parse(snap.documents);
    std::reverse(out.begin(), out.end());
    co_return out;
}

QCoro::Task<QList<StoryMessage>> StoryService::olderThan(QString conversationId, QDateTime time) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return {};
    const auto q = DocumentStore::collection(messagesPath(uid, conversationId))
                       .where(QStringLiteral("timestamp"), FilterOp::LessThan, time.toUTC())
                       .orderBy(QStringLiteral("timestamp"), true)
                       .limit(kPageSize);
    auto reading = platform::Platform::instance().documents().query(q);
    const auto snap = co_await std::move(reading);
    QList<StoryMessage> out = parse(snap.documents);
    std::reverse(out.begin(), out.end());
    co_return out;
}

QCoro::Task<QList<StoryMessage>> StoryService::newerThan(QString conversationId, QDateTime time) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return {};
    const auto q = DocumentStore::collection(messagesPath(uid, conversationId))
                       .where(QStringLiteral("timestamp"), FilterOp::GreaterThan, time.toUTC())
                       .orderBy(QStringLiteral("timestamp"))
                       .limit(kNewerLimit);
    auto reading = platform::Platform::instance().documents().query(q);
    const auto snap = co_await std::move(reading);
    co_return parse(snap.documents);
}

QCoro::Task<QList<StoryMessage>> StoryService::answerTo(QString conversationId, QString messageId) {
    const QString uid = signedInUid();
    if (uid.isEmpty() || messageId.isEmpty())
        co_return {};
    auto &store = platform::Platform::instance().documents();
    const QString base = messagesPath(uid, conversationId) + QLatin1Char('/');
    auto readingMine = store.get(DocumentStore::doc(base + messageId));
    const auto mine = co_await std::move(readingMine);
    if (!mine.exists)
        co_return {};
    const QVariant replyId = mine.data.value(QStringLiteral("reply_id"));
    if (replyId.typeId() != QMetaType::QString || replyId.toString().isEmpty() ||
        replyId.toString().contains(QLatin1Char('/')))
        co_return {};
    auto readingAnswer = store.get(DocumentStore::doc(base + replyId.toString()));
    const auto answer = co_await std::move(readingAnswer);
    if (!answer.exists)
        co_return {};
    co_return parse({mine, answer});
}

// ---- cache and index ----

std::optional<CachedThread> StoryService::readCache(const QString &conversationId) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return std::nullopt;
    const auto text = prefs().getString(cacheKey(uid, conversationId));
    if (!text)
        return std::nullopt;
    const auto map = json::decodeMap(text->toUtf8());
    if (!map)
        return std::nullopt;
    CachedThread t;
    t.hasOlder = map->value(QStringLiteral("hasOlder")).typeId() == QMetaType::Bool &&
                 map->value(QStringLiteral("hasOlder")).toBool();
    for (const QVariant &entry : listOf(map->value(QStringLiteral("messages")))) {
        if (!isMap(entry))
            continue;
        const QVariantMap m = entry.toMap();
        if (auto message = StoryMessage::fromStored(textForm(m.value(QStringLiteral("id"))), m))
            t.messages << *message;
    }
    return t;
}

void StoryService::writeCache(const QString &conversationId, const QList<StoryMessage> &messages, bool hasOlder) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return;
    QList<StoryMessage> sent;
    for (const StoryMessage &m : messages)
        if (m.status == StoryMessageStatus::sent)
            sent << m;
    bool cut = false;
    if (sent.size() > kCacheLimit) {
        sent = sent.mid(sent.size() - kCacheLimit);
        cut = true;
    }
    QVariantList list;
    for (const StoryMessage &m : sent)
        list << m.toCache();
    try {
        writeJson(cacheKey(uid, conversationId),
                  {{QStringLiteral("messages"), list}, {QStringLiteral("hasOlder"), hasOlder || cut}});
    } catch (const std::exception &) {
    }
}

void StoryService::rememberThread(const QString &conversationId, const QString &entityId, StoryKind kind,
                                  const QString &preview) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return;
    try {
        QVariantMap index = readJsonMap(indexKey(uid));
        index.insert(conversationId, QVariantMap{{QStringLiteral("k"), kindText(kind)},
                                                 {QStringLiteral("e"), entityId},
                                                 {QStringLiteral("p"), firstCodePoints(preview, kPreviewLimit)},
                                                 {QStringLiteral("at"), isoString(Clock::instance().now().toUTC())}});
        while (index.size() > kIndexLimit) {
            auto oldest = index.begin();
            for (auto it = index.begin(); it != index.end(); ++it)
                if (textForm(it.value().toMap().value(QStringLiteral("at"))) <
                    textForm(oldest.value().toMap().value(QStringLiteral("at"))))
                    oldest = it;
            // The thread's cache goes with its entry.
            prefs().remove(cacheKey(uid, oldest.key()));
            index.erase(oldest);
        }
        writeJson(indexKey(uid), index);
    } catch (const std::exception &) {
    }
}

QCoro::Task<QList<StoryThreadEntry>> StoryService::threadsFor(StoryKind kind, QString entityId) {
    std::map<QString, StoryThreadEntry> entries;
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return {};
    try {
        const QVariantMap index = readJsonMap(indexKey(uid));
        for (auto it = index.cbegin(); it != index.cend(); ++it) {
            const QVariantMap e = it.value().toMap();
            if (textForm(e.value(QStringLiteral("k"))) != kindText(kind) ||
                textForm(e.value(QStringLiteral("e"))) != entityId)
                continue;
            offer(entries, it.key(), textForm(e.value(QStringLiteral("p"))), isoTime(e.value(QStringLiteral("at"))));
        }
        const QVariantMap chats = readJsonMap(QStringLiteral("local_chats_") + uid);
        for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
            const QVariantMap c = it.value().toMap();
            if (textForm(c.value(entityKey(kind))) != entityId)
                continue;
            const QVariant at = c.contains(QStringLiteral("updated_at")) ? c.value(QStringLiteral("updated_at"))
                                                                         : c.value(QStringLiteral("lastUpdated"));
            offer(entries, it.key(), textForm(c.value(QStringLiteral("last_message_preview"))), isoTime(at));
        }
    } catch (const std::exception &) {
    }
    try {
        const auto q = DocumentStore::collection(QStringLiteral("users/%1/Conversations").arg(uid))
                           .where(entityKey(kind), FilterOp::Equal, entityId)
                           .limit(kCloudThreadLimit);
        auto reading = platform::Platform::instance().documents().query(q);
        auto limited = withinTime(std::move(reading), kCloudThreadWaitMs);
        const std::optional<platform::QuerySnapshot> snap = co_await std::move(limited);
        const QList<platform::DocumentSnapshot> docs = snap ? snap->documents : QList<platform::DocumentSnapshot>();
        for (const auto &doc : docs) {
            const QVariant type = doc.data.value(QStringLiteral("type"));
            const QString typeText = type.isValid() && !isNull(type) ? textForm(type) : kindText(kind);
            if (typeText != kindText(kind))
                continue;
            QString preview = textForm(doc.data.value(QStringLiteral("last_message_preview")));
            if (!doc.data.contains(QStringLiteral("last_message_preview")))
                preview = textForm(doc.data.value(QStringLiteral("lastMessage")));
            const QVariant updated = doc.data.value(QStringLiteral("updated_at"));
            std::optional<QDateTime> at;
            if (updated.typeId() == QMetaType::QDateTime)
                at = updated.toDateTime();
            else
                at = isoTime(doc.data.value(QStringLiteral("lastUpdated")));
            offer(entries, doc.id, preview, at);
        }
    } catch (const std::exception &) {
    }
    QList<StoryThreadEntry> out;
    for (const auto &[id, e] : entries)
        out << e;
    std::stable_sort(out.begin(), out.end(), [](const StoryThreadEntry &a, const StoryThreadEntry &b) {
        if (!a.at || !b.at)
            return a.at.has_value() && !b.at.has_value();
        return *a.at > *b.at;
    });
    co_return out;
}

QCoro::Task<std::optional<QString>> StoryService::latestThreadFor(StoryKind kind, QString entityId) {
    auto listing = threadsFor(kind, entityId);
    const auto threads = co_await std::move(listing);
    if (threads.isEmpty())
        co_return std::nullopt;
    co_return threads.first().id;
}

QString StoryService::newConversationId() { return platform::CollectionReference::newDocumentId(); }

QList<StoryMessage> StoryService::legacyLocal(const QString &conversationId) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return {};
    QList<StoryMessage> out;
    try {
        const QVariantMap chat = readJsonMap(QStringLiteral("local_chats_") + uid).value(conversationId).toMap();
        const QVariant messages = chat.value(QStringLiteral("messages"));
        if (!isList(messages))
            return {};
        int n = 0;
        for (const QVariant &entry : messages.toList()) {
            if (!isMap(entry))
                continue;
            const QVariantMap m = entry.toMap();
            const QVariant id = m.value(QStringLiteral("id"));
            QString messageId;
            if (id.isValid() && !isNull(id))
                messageId = textForm(id);
            else
                messageId = QStringLiteral("legacy-%1").arg(n++);
            if (auto message = StoryMessage::fromStored(messageId, m))
                out << *message;
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

// ---- settings ----

QCoro::Task<StorySettings> StoryService::loadSettings(QString conversationId) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return StorySettings();
    try {
        auto reading = platform::Platform::instance().documents().get(
            DocumentStore::doc(QStringLiteral("users/%1/Conversations/%2/story/state").arg(uid, conversationId)));
        const auto doc = co_await std::move(reading);
        if (!doc.exists)
            co_return StorySettings();
        co_return StorySettings::fromMap(doc.data.value(QStringLiteral("settings")));
    } catch (const std::exception &) {
    }
    co_return StorySettings();
}

QCoro::Task<std::optional<StorySettings>> StoryService::saveSettings(QString conversationId, StorySettings settings) {
    try {
        auto putting = ApiClient::put(QStringLiteral("/story/") + pathId(conversationId) + QStringLiteral("/settings"),
                                      settings.toMap());
        const ApiResponse response = co_await std::move(putting);
        if (response.statusCode != 200)
            co_return std::nullopt;
        co_return StorySettings::fromMap(response.jsonMap().value(QStringLiteral("settings")));
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// ---- backend calls ----

QString StoryService::detail(const QByteArray &body, const QString &fallback) {
    const auto map = json::decodeMap(body);
    if (!map)
        return fallback;
    const QVariant found = map->value(QStringLiteral("detail"));
    if (found.typeId() == QMetaType::QString && !found.toString().isEmpty())
        return found.toString();
    if (isMap(found) && found.toMap().value(QStringLiteral("message")).typeId() == QMetaType::QString)
        return found.toMap().value(QStringLiteral("message")).toString();
    return fallback;
}

QCoro::Task<VisibilityOutcome> StoryService::setVisibility(StoryKind kind, QString entityId, bool isPublic,
                                                           bool confirmPeople) {
    const QString fallback = QStringLiteral("Could not change who can play it.");
    VisibilityOutcome outcome;
    try {
        auto putting = ApiClient::put(
            QLatin1Char('/') + kindText(kind) + QLatin1Char('/') + pathId(entityId) + QStringLiteral("/visibility"),
            {{QStringLiteral("is_public"), isPublic}, {QStringLiteral("confirm_people"), confirmPeople}});
        const ApiResponse response = co_await std::move(putting);
        if (response.statusCode == 200) {
            outcome.ok = true;
            co_return outcome;
        }
        const auto body = json::decode(response.body);
        if (!body)
            throw std::runtime_error("not JSON");
        const QVariant found = mapOf(*body).value(QStringLiteral("detail"));
        if (response.statusCode == 409 && isMap(found) &&
            found.toMap().value(QStringLiteral("reason")) == QStringLiteral("names_real_people")) {
            for (const QVariant &p : listOf(found.toMap().value(QStringLiteral("people"))))
                outcome.people << textForm(p);
            co_return outcome;
        }
        outcome.error = isMap(*body) && found.isValid() && !isNull(found) ? textForm(found) : fallback;
    } catch (const std::exception &) {
        outcome = VisibilityOutcome{fallback, false, {}};
    }
    co_return outcome;
}

QCoro::Task<void> StoryService::updateEntity(StoryKind kind, QString entityId, bool confirmPeople, QVariantMap fields,
                                             std::optional<QString> pictureUrl) {
    QVariantMap body{{QStringLiteral("fields"), fields}, {QStringLiteral("confirm_people"), confirmPeople}};
    if (pictureUrl)
        body.insert(QStringLiteral("picture_url"), *pictureUrl);
    auto patching =
        ApiClient::patch(QStringLiteral("/story/") + kindText(kind) + QLatin1Char('/') + pathId(entityId), body);
    const ApiResponse response = co_await std::move(patching);
    if (response.statusCode == 200)
        co_return;
    const QVariant found = response.jsonMap().value(QStringLiteral("detail"));
    if (response.statusCode == 409 && isMap(found) &&
        found.toMap().value(QStringLiteral("error")) == QStringLiteral("names_real_people")) {
        const QVariantMap d = found.toMap();
        QStringList people;
        for (const QVariant &p : listOf(d.value(QStringLiteral("people"))))
            people << textForm(p);
        const QVariant message = d.value(QStringLiteral("message"));
        throw StoryEditError(message.typeId() == QMetaType::QString
                                 ? message.toString()
                                 : QStringLiteral("This names real people from your life."),
                             people);
    }
    throw StoryEditError(detail(response.body, QStringLiteral("Your changes couldn't be saved. Try again.")));
}

QCoro::Task<QString> StoryService::uploadPicture(QString filePath) {
    auto gettingHeaders = ApiClient::getAuthHeaders();
    const HeaderMap headers = co_await std::move(gettingHeaders);
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error(("the picture could not be read: " + file->errorString()).toStdString());
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    const QString name = QFileInfo(filePath).fileName().replace(QLatin1Char('"'), QLatin1Char('_'));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"file\"; filename=\"") + name.toUtf8() + '"');
    part.setBodyDevice(file.get());
    file.release()->setParent(multi);
    multi->append(part);
    QNetworkRequest req(QUrl(ApiClient::baseUrl() + QStringLiteral("/story/upload-image")));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) != 0)
            req.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    QNetworkReply *reply = net::manager().post(req, multi);
    multi->setParent(reply);
    net::ReplyWait wait(reply);
    auto waiting = wait.wait(90'000);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *done = wait.reply();
    if (wait.bodyTooLarge())
        throw std::runtime_error(("the picture upload's answer was refused: " + wait.tooLargeText()).toStdString());
    if (end != net::WaitEnd::Finished || !done)
        throw std::runtime_error("the picture upload timed out");
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        throw std::runtime_error(done->errorString().toStdString());
    const QByteArray body = done->readAll();
    const QString fallback = QStringLiteral("That picture could not be uploaded.");
    if (status == 200) {
        const auto map = json::decodeMap(body);
        if (!map)
            throw std::runtime_error("the upload's answer is not a JSON object");
        const QVariant url = map->value(QStringLiteral("url"));
        if (url.typeId() == QMetaType::QString && !url.toString().isEmpty())
            co_return url.toString();
    }
    throw StoryEditError(detail(body, fallback));
}

QCoro::Task<void> StoryService::redrawPicture(StoryKind kind, QString entityId) {
    auto posting = ApiClient::post(QStringLiteral("/story/") + kindText(kind) + QLatin1Char('/') + pathId(entityId) +
                                       QStringLiteral("/picture/redraw"),
                                   QVariantMap());
    const ApiResponse response = co_await std::move(posting);
    if (response.statusCode == 200)
        co_return;
    throw StoryEditError(detail(response.body, QStringLiteral("A new picture couldn't be started. Try again.")));
}

QString StoryService::peopleTitle(const QStringList &people) {
    QString names;
    if (people.size() <= 1)
        names = people.value(0);
    else
        names = people.mid(0, people.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + people.last();
    return QStringLiteral("This names ") + names;
}

QString StoryService::peopleText(const QStringList &people, bool editing) {
    const QString who = people.size() == 1 ? QStringLiteral("This person is") : QStringLiteral("These people are");
    return who + (editing ? QStringLiteral(" from your own life, and this is public: anyone on Quillmere can read it. "
                                           "You can edit them out instead.")
                          : QStringLiteral(" from your own life. If you publish, anyone on Quillmere can read it. You "
                                           "can edit them out first."));
}

} // namespace qm::story
