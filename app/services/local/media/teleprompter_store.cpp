#include "services/local/media/teleprompter_store.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

std::optional<double> finite(const QVariant &value) {
    if (!isNumber(value))
        return std::nullopt;
    const double number = value.toDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

double clampedOr(const QVariant &value, double fallback, double low, double high) {
    const std::optional<double> number = finite(value);
    return number ? std::clamp(*number, low, high) : fallback;
}

QString promptTextOf(const QVariantMap &map, const QString &key, const QString &fallback = {}) {
    const QVariant value = map.value(key);
    return isNull(value) ? fallback : textForm(value);
}

std::optional<QString> optionalPromptText(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    return isNull(value) ? std::nullopt : std::optional<QString>(textForm(value));
}

QDateTime timeOf(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (value.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    return Clock::instance().now().toLocalTime();
}

QString timeText(const QDateTime &time) { return time.toLocalTime().toString(Qt::ISODateWithMs); }

QVariantMap mapOrThrow(const QVariant &value, const char *what) {
    if (!isMap(value))
        throw std::invalid_argument(std::string(what) + " is not a map");
    return value.toMap();
}

qint64 numberOrThrow(const QVariant &value, const char *what) {
    if (isNull(value))
        return 0;
    const std::optional<qint64> number = truncatedNumber(value);
    if (!number)
        throw std::invalid_argument(std::string(what) + " is not a number");
    return *number;
}

bool isTrueFlag(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }
bool isFalseFlag(const QVariant &value) { return value.typeId() == QMetaType::Bool && !value.toBool(); }

} // namespace

// ---- settings ------------------------------------------------------------------

PrompterBox PrompterBox::clamped() const {
    PrompterBox box = *this;
    box.width = std::clamp(width, 0.35, 1.0);
    box.height = std::clamp(height, 0.12, 0.92);
    box.left = std::clamp(left, 0.0, 1.0 - box.width);
    box.top = std::clamp(top, 0.0, 1.0 - box.height);
    return box;
}

PrompterBox PrompterBox::fromMap(const QVariantMap &map) {
    const PrompterBox fallback;
    PrompterBox box;
    box.left = finite(map.value(QStringLiteral("l"))).value_or(fallback.left);
    box.top = finite(map.value(QStringLiteral("t"))).value_or(fallback.top);
    box.width = finite(map.value(QStringLiteral("w"))).value_or(fallback.width);
    box.height = finite(map.value(QStringLiteral("h"))).value_or(fallback.height);
    return box.clamped();
}

QVariantMap PrompterBox::toMap() const {
    return {{QStringLiteral("l"), left},
            {QStringLiteral("t"), top},
            {QStringLiteral("w"), width},
            {QStringLiteral("h"), height}};
}

PrompterSettings PrompterSettings::fromMap(const QVariantMap &map) {
    PrompterSettings s;
    s.wpm = clampedOr(map.value(QStringLiteral("wpm")), s.wpm, 60, 260);
    s.fontSize = clampedOr(map.value(QStringLiteral("fontSize")), s.fontSize, 16, 64);
    s.mirrored = isTrueFlag(map.value(QStringLiteral("mirrored")));
    s.voiceFollow = !isFalseFlag(map.value(QStringLiteral("voiceFollow")));
    const QVariant box = map.value(QStringLiteral("box"));
    if (!isNull(box))
        s.box = PrompterBox::fromMap(mapOrThrow(box, "box"));
    s.opacity = clampedOr(map.value(QStringLiteral("opacity")), s.opacity, 0, 0.95);
    return s;
}

QVariantMap PrompterSettings::toMap() const {
    return {{QStringLiteral("wpm"), wpm},           {QStringLiteral("fontSize"), fontSize},
            {QStringLiteral("mirrored"), mirrored}, {QStringLiteral("voiceFollow"), voiceFollow},
            {QStringLiteral("opacity"), opacity},   {QStringLiteral("box"), box.toMap()}};
}

// ---- takes and scripts ---------------------------------------------------------

QString TeleprompterTake::filePath() const { return TeleprompterStore::resolveTakePath(storedPath); }

TeleprompterTake TeleprompterTake::copyWith(std::optional<bool> newFavourite, std::optional<bool> newSentToShot) const {
    TeleprompterTake copy = *this;
    if (newFavourite)
        copy.favourite = *newFavourite;
    if (newSentToShot)
        copy.sentToShot = *newSentToShot;
    return copy;
}

std::optional<TeleprompterTake> TeleprompterTake::fromMap(const QVariantMap &map) {
    const std::optional<QString> id = optionalPromptText(map, QStringLiteral("id"));
    const QString path = promptTextOf(map, QStringLiteral("filePath"));
    if (!id || path.isEmpty())
        return std::nullopt;
    TeleprompterTake t;
    t.id = *id;
    t.scriptId = promptTextOf(map, QStringLiteral("scriptId"));
    t.storedPath = path;
    t.createdAt = timeOf(map, QStringLiteral("createdAt"));
    t.durationMs = numberOrThrow(map.value(QStringLiteral("durationMs")), "durationMs");
    t.sizeBytes = numberOrThrow(map.value(QStringLiteral("sizeBytes")), "sizeBytes");
    t.hasAudio = !isFalseFlag(map.value(QStringLiteral("hasAudio")));
    t.favourite = isTrueFlag(map.value(QStringLiteral("favourite")));
    t.sentToShot = isTrueFlag(map.value(QStringLiteral("sentToShot")));
    return t;
}

QVariantMap TeleprompterTake::toMap() const {
    QVariantMap map{{QStringLiteral("id"), id},
                    {QStringLiteral("scriptId"), scriptId},
                    {QStringLiteral("filePath"), storedPath},
                    {QStringLiteral("createdAt"), timeText(createdAt)},
                    {QStringLiteral("durationMs"), durationMs},
                    {QStringLiteral("sizeBytes"), sizeBytes},
                    {QStringLiteral("hasAudio"), hasAudio},
                    {QStringLiteral("favourite"), favourite}};
    if (sentToShot)
        map.insert(QStringLiteral("sentToShot"), true);
    return map;
}

std::optional<TeleprompterScript> TeleprompterScript::fromMap(const QVariantMap &map) {
    const QString id = promptTextOf(map, QStringLiteral("id"));
    if (id.isEmpty())
        return std::nullopt;
    TeleprompterScript s;
    s.id = id;
    s.title = promptTextOf(map, QStringLiteral("title"), s.title);
    s.text = promptTextOf(map, QStringLiteral("text"));
    s.createdAt = timeOf(map, QStringLiteral("createdAt"));
    s.updatedAt = timeOf(map, QStringLiteral("updatedAt"));
    const QVariant settings = map.value(QStringLiteral("settings"));
    if (!isNull(settings))
        s.settings = PrompterSettings::fromMap(mapOrThrow(settings, "settings"));
    const QVariant takes = map.value(QStringLiteral("takes"));
    if (!isNull(takes)) {
        if (!isList(takes))
            throw std::invalid_argument("takes is not a list");
        for (const QVariant &element : takes.toList()) {
            if (!isMap(element))
                continue;
            if (const std::optional<TeleprompterTake> take = TeleprompterTake::fromMap(element.toMap()))
                s.takes.append(*take);
        }
    }
    s.boardId = optionalPromptText(map, QStringLiteral("boardId"));
    s.shotId = optionalPromptText(map, QStringLiteral("shotId"));
    s.syncedLines = optionalPromptText(map, QStringLiteral("syncedLines"));
    return s;
}

QVariantMap TeleprompterScript::toMap() const {
    QVariantList takeMaps;
    for (const TeleprompterTake &take : takes)
        takeMaps.append(take.toMap());
    QVariantMap map{{QStringLiteral("id"), id},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("createdAt"), timeText(createdAt)},
                    {QStringLiteral("updatedAt"), timeText(updatedAt)},
                    {QStringLiteral("settings"), settings.toMap()},
                    {QStringLiteral("takes"), takeMaps}};
    if (boardId)
        map.insert(QStringLiteral("boardId"), *boardId);
    if (shotId)
        map.insert(QStringLiteral("shotId"), *shotId);
    if (syncedLines)
        map.insert(QStringLiteral("syncedLines"), *syncedLines);
    return map;
}

// ---- the store -----------------------------------------------------------------

namespace {

void newestFirst(QList<std::shared_ptr<TeleprompterScript>> &scripts) {
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const auto &a, const auto &b) { return a->updatedAt > b->updatedAt; });
}

} // namespace

TeleprompterStore &TeleprompterStore::instance() { return StaticService<TeleprompterStore>::instance(); }

QList<std::shared_ptr<TeleprompterScript>> &TeleprompterStore::all() {
    if (m_cache)
        return *m_cache;
    QList<std::shared_ptr<TeleprompterScript>> scripts;
    try {
        const QString stored = platform::Platform::instance().settings().get(QString::fromLatin1(kKey)).toString();
        if (!stored.isEmpty()) {
            const std::optional<QVariant> decoded = json::decode(stored.toUtf8());
            if (!decoded || !isList(*decoded))
                throw std::invalid_argument("the stored scripts are not a JSON list");
            for (const QVariant &element : decoded->toList()) {
                if (!isMap(element))
                    continue;
                if (std::optional<TeleprompterScript> script = TeleprompterScript::fromMap(element.toMap()))
                    scripts.append(std::make_shared<TeleprompterScript>(std::move(*script)));
            }
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[teleprompter] store read failed: ") + QString::fromUtf8(e.what()));
        scripts.clear();
    }
    newestFirst(scripts);
    m_cache = std::move(scripts);
    return *m_cache;
}

std::shared_ptr<TeleprompterScript> TeleprompterStore::byId(const QString &id) {
    for (const auto &script : all()) {
        if (script->id == id)
            return script;
    }
    return nullptr;
}

void TeleprompterStore::save(std::shared_ptr<TeleprompterScript> script) {
    script->updatedAt = Clock::instance().now().toLocalTime();
    QList<std::shared_ptr<TeleprompterScript>> &scripts = all();
    const auto existing =
        std::find_if(scripts.begin(), scripts.end(), [&script](const auto &other) { return other->id == script->id; });
    if (existing != scripts.end())
        *existing = script;
    else
        scripts.prepend(script);
    newestFirst(scripts);
    persist();
}

void TeleprompterStore::persist() {
    try {
        QVariantList maps;
        for (const auto &script : all())
            maps.append(script->toMap());
        auto &settings = platform::Platform::instance().settings();
        settings.put(QString::fromLatin1(kKey), QString::fromUtf8(json::encode(maps)));
        if (!settings.flush())
            throw std::runtime_error("the settings box could not be written");
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[teleprompter] store write failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> TeleprompterStore::deleteTake(QString scriptId, QString takeId) {
    const std::shared_ptr<TeleprompterScript> script = byId(scriptId);
    if (!script)
        co_return;
    std::optional<TeleprompterTake> removed;
    QList<TeleprompterTake> kept;
    for (const TeleprompterTake &take : script->takes) {
        if (take.id == takeId) {
            if (!removed)
                removed = take;
        } else {
            kept.append(take);
        }
    }
    script->takes = kept;
    save(script);
    if (removed) {
        const QString path = removed->filePath();
        if (QFile::exists(path) && !QFile::remove(path))
            log::debug(QStringLiteral("[teleprompter] take file delete failed: could not remove ") + path);
    }
    auto forgetting = TakeThumbnails::forget(takeId);
    co_await std::move(forgetting);
}

void TeleprompterStore::setTakeFavourite(const QString &scriptId, const QString &takeId, bool favourite) {
    const std::shared_ptr<TeleprompterScript> script = byId(scriptId);
    if (!script)
        return;
    for (TeleprompterTake &take : script->takes) {
        if (take.id == takeId)
            take = take.copyWith(favourite);
    }
    save(script);
}

QString TeleprompterStore::resolveTakePath(const QString &storedPath) {
    return LocalMediaStore::resolve(storedPath, QString::fromLatin1(LocalMediaStore::kTeleprompterTakes));
}

QString TeleprompterStore::takesDir() {
    return LocalMediaStore::dir(QString::fromLatin1(LocalMediaStore::kTeleprompterTakes));
}

// ---- thumbnails ----------------------------------------------------------------

namespace {

struct ThumbState {
    TakeThumbnails::Maker maker;
    QHash<QString, std::optional<QString>> memo;
    QHash<QString, Completer<std::optional<QString>>> inflight;
};

ThumbState &thumbs() {
    static ThumbState state;
    return state;
}

QCoro::Task<std::optional<QString>> generate(TeleprompterTake take) {
    try {
        const QString target = TakeThumbnails::thumbPath(take.id);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFile::exists(target)) {
            thumbs().memo.insert(take.id, target);
            co_return target;
        }
        const QString video = take.filePath();
        if (QFile::exists(video) && thumbs().maker) {
            TakeThumbnails::Maker maker = thumbs().maker;
            auto making = maker(video, target, 250, 480, 70);
            const std::optional<QString> made = co_await std::move(making);
            thumbs().memo.insert(take.id, made);
            co_return made;
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[thumbs] ") + take.id + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
    thumbs().memo.insert(take.id, std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<void> generateInto(TeleprompterTake take, Completer<std::optional<QString>> done) {
    auto making = generate(take);
    const std::optional<QString> result = co_await std::move(making);
    thumbs().inflight.remove(take.id);
    done.complete(result);
}

} // namespace

void TakeThumbnails::setMaker(Maker maker) { thumbs().maker = std::move(maker); }

void TakeThumbnails::resetForTests() { thumbs() = ThumbState(); }

QString TakeThumbnails::thumbPath(const QString &takeId) {
    return TeleprompterStore::takesDir() + QStringLiteral("/thumbs/") + takeId + QStringLiteral(".jpg");
}

QCoro::Task<std::optional<QString>> TakeThumbnails::forTake(TeleprompterTake take) {
    if (thumbs().memo.contains(take.id))
        co_return thumbs().memo.value(take.id);
    // Two callers of one take share one generation.
    Completer<std::optional<QString>> pending;
    if (thumbs().inflight.contains(take.id)) {
        pending = thumbs().inflight.value(take.id);
    } else {
        thumbs().inflight.insert(take.id, pending);
        spawn(generateInto(take, pending));
    }
    co_return co_await pending;
}

QCoro::Task<void> TakeThumbnails::forget(QString takeId) {
    thumbs().memo.remove(takeId);
    try {
        const QString target = thumbPath(takeId);
        if (QFile::exists(target) && !QFile::remove(target))
            throw std::runtime_error("the file stayed");
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[thumbs] could not remove ") + takeId + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }
    co_return;
}

// ---- the takes library ---------------------------------------------------------

QList<VideoTakeEntry> VideoTakesLibrary::all() {
    QList<VideoTakeEntry> entries;
    for (const auto &script : TeleprompterStore::instance().all()) {
        const qint64 n = script->takes.size();
        for (qint64 j = 0; j < n; ++j)
            entries.append(VideoTakeEntry{script->takes[j], script->id, script->title, n - j, n});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const VideoTakeEntry &a, const VideoTakeEntry &b) {
        return a.take.createdAt > b.take.createdAt;
    });
    return entries;
}

QList<VideoTakeEntry> VideoTakesLibrary::allExisting() {
    QList<VideoTakeEntry> out;
    for (const VideoTakeEntry &entry : all()) {
        if (QFileInfo::exists(entry.take.filePath()))
            out.append(entry);
    }
    return out;
}

qint64 VideoTakesLibrary::totalBytes(const QList<VideoTakeEntry> &entries) {
    qint64 sum = 0;
    for (const VideoTakeEntry &entry : entries)
        sum += entry.take.sizeBytes;
    return sum;
}

QCoro::Task<void> VideoTakesLibrary::remove(VideoTakeEntry entry) {
    auto deleting = TeleprompterStore::instance().deleteTake(entry.scriptId, entry.take.id);
    co_await std::move(deleting);
}

void VideoTakesLibrary::setFavourite(const VideoTakeEntry &entry, bool favourite) {
    TeleprompterStore::instance().setTakeFavourite(entry.scriptId, entry.take.id, favourite);
}

} // namespace qm
