#include "services/publishing/music/music_scene_service.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/journal/journal_analysis.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/publishing/social_post_service.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

QString msNonEmpty(const std::optional<QString> &text) { return text.value_or(QString()); }

QCoro::Task<std::optional<QVariantMap>> getCurrentAvatarData(QString uid) {
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot user = co_await std::move(reading);
        const QVariantMap avatar = mapOf(user.data.value(QStringLiteral("currentAvatar")));
        if (avatar.isEmpty())
            co_return std::nullopt;
        QVariantMap data{{QStringLiteral("id"), readString(avatar, "id")},
                         {QStringLiteral("name"), readString(avatar, "name")},
                         {QStringLiteral("description"), readString(avatar, "description")},
                         {QStringLiteral("traits"), readList(avatar, "traits")},
                         {QStringLiteral("goals"), readList(avatar, "goals")},
                         {QStringLiteral("image_url"), readString(avatar, {"imageUrl", "image_url"})}};
        co_return data;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error getting avatar data: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace

qint64 MusicSceneService::lrcTimeMs(qint64 minutes, qint64 seconds, const QString &fraction) {
    // The fraction is a decimal fraction of a second: ".5", ".50" and ".500" are all
    // half a second. Digits past the millisecond are dropped.
    const QString ms = (fraction + QStringLiteral("000")).left(3);
    return minutes * 60000 + seconds * 1000 + ms.toLongLong();
}

std::optional<QVariantMap> MusicSceneService::parseLyricsData(const MusicTrack &track) {
    const QString lrc = msNonEmpty(track.lyricsLrc);
    if (!lrc.isEmpty()) {
        static const QRegularExpression tag(QStringLiteral("\\[(\\d+):(\\d+)\\.(\\d+)\\](.*)"));
        QVariantList lines;
        for (const QString &line : lrc.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = tag.match(line);
            if (!m.hasMatch())
                continue;
            const QString text = m.captured(4).trimmed();
            if (text.isEmpty())
                continue;
            lines << QVariantMap{{QStringLiteral("timestamp_ms"),
                                  lrcTimeMs(m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3))},
                                 {QStringLiteral("text"), text}};
        }
        if (!lines.isEmpty())
            return QVariantMap{{QStringLiteral("lines"), lines}};
    }
    const QString plain = msNonEmpty(track.lyricsPlain);
    if (!plain.isEmpty())
        return QVariantMap{{QStringLiteral("plain_text"), plain}, {QStringLiteral("lines"), QVariantList()}};
    return std::nullopt;
}

QVariantList MusicSceneService::sentJournalEntries(const QVariantList &stored, int limit) {
    QList<Analysis> entries;
    for (const QVariant &raw : stored) {
        if (!isMap(raw))
            continue;
        const Analysis entry = Analysis::fromJson(raw.toMap());
        if (entry.entry.value_or(QString()).isEmpty() ||
            entry.title.value_or(QString()) == QLatin1String(Analysis::kPendingTitle))
            continue;
        entries << entry;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Analysis &a, const Analysis &b) {
        return a.date.value_or(QDateTime()) > b.date.value_or(QDateTime());
    });
    QVariantList sent;
    for (const Analysis &entry : entries.mid(0, limit)) {
        QVariantMap one{{QStringLiteral("content"), entry.entry.value_or(QString())},
                        {QStringLiteral("timestamp"), entry.date ? QVariant(isoString(*entry.date)) : QVariant()}};
        if (!entry.picture.value_or(QString()).isEmpty())
            one.insert(QStringLiteral("picture"), *entry.picture);
        sent << one;
    }
    return sent;
}

QVariantMap MusicSceneService::bodyOf(const QString &userId, const QString &customContext, const MusicTrack &track,
                                      qint64 trimEndMs, qint64 trimStartMs, const QVariantList &entries,
                                      const std::optional<QVariantMap> &avatar) {
    const std::optional<QVariantMap> lyrics = parseLyricsData(track);
    const QString artist = track.artist().value_or(QString()).trimmed();
    QVariantMap body{{QStringLiteral("user_id"), userId},
                     {QStringLiteral("music_url"), track.url},
                     {QStringLiteral("music_title"), track.name},
                     {QStringLiteral("artist"), artist.isEmpty() ? QStringLiteral("Unknown Artist") : artist},
                     {QStringLiteral("duration_ms"), track.durationMs.value_or(0)},
                     {QStringLiteral("lyrics_data"), lyrics ? QVariant(*lyrics) : QVariant()},
                     {QStringLiteral("journal_entries"), entries},
                     {QStringLiteral("avatar_data"), avatar ? QVariant(*avatar) : QVariant()},
                     {QStringLiteral("custom_context"),
                      customContext.isEmpty()
                          ? QStringLiteral("Create a cinematic music video that tells a visual story")
                          : customContext},
                     {QStringLiteral("scene_duration_seconds"), 10},
                     {QStringLiteral("trim_start_ms"), trimStartMs},
                     {QStringLiteral("trim_end_ms"), trimEndMs}};
    if (!msNonEmpty(track.lyricsLrc).isEmpty())
        body.insert(QStringLiteral("lyrics_lrc"), *track.lyricsLrc);
    if (!msNonEmpty(track.lyricsPlain).isEmpty())
        body.insert(QStringLiteral("lyrics_plain"), *track.lyricsPlain);
    if (!msNonEmpty(track.lyricsJson).isEmpty())
        body.insert(QStringLiteral("lyrics_json"), *track.lyricsJson);
    return body;
}

QCoro::Task<QVariantList> MusicSceneService::getRecentJournalEntries(int limit) {
    try {
        auto reading = StoragePrefs::readJournalByAvatar();
        const QVariantList stored = co_await std::move(reading);
        co_return sentJournalEntries(stored, limit);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error getting journal entries: ") + QString::fromUtf8(error.what()));
        co_return QVariantList();
    }
}

QCoro::Task<QVariantMap> MusicSceneService::generateMusicVideoAsync(QString customContext, MusicTrack track,
                                                                    qint64 trimEndMs, qint64 trimStartMs) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("error"), QStringLiteral("User not authenticated")}};
    QString failure;
    try {
        auto combining = SocialPostService::getCombinedUserId(user->uid);
        const QString userId = co_await std::move(combining);
        auto avatarReading = getCurrentAvatarData(user->uid);
        const std::optional<QVariantMap> avatar = co_await std::move(avatarReading);
        auto journalReading = getRecentJournalEntries(kJournalEntries);
        const QVariantList entries = co_await std::move(journalReading);
        const QVariantMap body = bodyOf(userId, customContext, track, trimEndMs, trimStartMs, entries, avatar);
        auto posting = ApiClient::post(
            QString::fromLatin1(kMusicVideoPath), body,
            {{QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8")}}, kTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        json::DecodeError unreadable;
        const std::optional<QVariantMap> reply = json::decodeMap(answer.body, &unreadable);
        if (answer.statusCode == 200) {
            // An accepted request answers with a JSON object; anything else is a broken answer.
            if (!reply)
                throw std::runtime_error(unreadable.message.toStdString());
            if (reply->value(QStringLiteral("success")) == QVariant(true)) {
                const QVariant id = reply->value(QStringLiteral("execution_id"));
                if (id.typeId() != QMetaType::QString)
                    throw std::runtime_error("execution_id is not a text");
                co_return QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("execution_id"), id}};
            }
            const QString detail = stringText(reply->value(QStringLiteral("detail")));
            co_return QVariantMap{
                {QStringLiteral("success"), false},
                {QStringLiteral("error"), detail.isEmpty() ? QStringLiteral("Music video initiation failed") : detail}};
        }
        const QVariantMap detail = reply ? mapOf(reply->value(QStringLiteral("detail"))) : QVariantMap();
        const QString error = detail.contains(QStringLiteral("message"))
                                  ? scalarText(detail.value(QStringLiteral("message")))
                                  : QStringLiteral("Failed to start music video: %1").arg(answer.statusCode);
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
    } catch (const ApiError &error) {
        failure = error.kind() == ApiError::Kind::Timeout
                      ? QStringLiteral("Request timeout - could not reach the server")
                      : error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    co_return QVariantMap{{QStringLiteral("success"), false},
                          {QStringLiteral("error"), QStringLiteral("Failed to start music video: ") + failure}};
}

} // namespace qm
