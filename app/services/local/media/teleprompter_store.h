#pragma once
// The teleprompter's scripts, each with its prompter settings and the video takes
// recorded with it: one JSON list under the settings-box key "qm_teleprompter_scripts",
// read once and cached. Take files live in the "teleprompter_takes" media folder.
// TakeThumbnails gives each take a poster image kept in "thumbs" of that folder, and
// VideoTakesLibrary lists the takes of all scripts.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct PrompterBox {
    double left = 0.04;
    double top = 0.0;
    double width = 0.92;
    double height = 0.56;

    // Width 0.35-1, height 0.12-0.92, then kept inside the frame.
    PrompterBox clamped() const;
    static PrompterBox fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    bool operator==(const PrompterBox &) const = default;
};

struct PrompterSettings {
    double wpm = 130;
    double fontSize = 30;
    bool mirrored = false;
    bool voiceFollow = true;
    PrompterBox box;
    double opacity = 0.55;

    static PrompterSettings fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    bool operator==(const PrompterSettings &) const = default;
};

struct TeleprompterTake {
    QString id;
    QString scriptId;
    QString storedPath; // "filePath" as stored
    QDateTime createdAt;
    qint64 durationMs = 0;
    qint64 sizeBytes = 0;
    bool hasAudio = true;
    bool favourite = false;
    bool sentToShot = false;

    // The stored path re-anchored in this computer's takes folder.
    QString filePath() const;
    std::chrono::milliseconds duration() const { return std::chrono::milliseconds(durationMs); }
    TeleprompterTake copyWith(std::optional<bool> favourite, std::optional<bool> sentToShot = std::nullopt) const;

    // None for a take without an id or a file path; throws std::invalid_argument for a
    // "durationMs" or "sizeBytes" that is not a number.
    static std::optional<TeleprompterTake> fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    bool operator==(const TeleprompterTake &) const = default;
};

struct TeleprompterScript {
    QString id;
    QString title = QStringLiteral("Untitled script");
    QString text;
    QDateTime createdAt;
    QDateTime updatedAt;
    PrompterSettings settings;
    QList<TeleprompterTake> takes;
    std::optional<QString> boardId;
    std::optional<QString> shotId;
    std::optional<QString> syncedLines;

    // None for a script without an id; throws std::invalid_argument for values of the
    // wrong shape ("settings", "box" not maps, "takes" not a list).
    static std::optional<TeleprompterScript> fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
};

class TeleprompterStore {
public:
    static constexpr const char *kKey = "qm_teleprompter_scripts";

    static TeleprompterStore &instance();

    // The cached scripts, newest change first (shared: callers may change them and save).
    QList<std::shared_ptr<TeleprompterScript>> &all();
    std::shared_ptr<TeleprompterScript> byId(const QString &id);
    // Stamps the script, puts it in the list (in place of the one with its id, else at
    // the front) and writes the list.
    void save(std::shared_ptr<TeleprompterScript> script);
    // Takes the take out of its script, then deletes its file and forgets its thumbnail.
    QCoro::Task<void> deleteTake(QString scriptId, QString takeId);
    void setTakeFavourite(const QString &scriptId, const QString &takeId, bool favourite);

    static QString resolveTakePath(const QString &storedPath);
    static QString takesDir();

    // Tests: forget the cache.
    void resetForTests() { m_cache.reset(); }

private:
    void persist();
    std::optional<QList<std::shared_ptr<TeleprompterScript>>> m_cache;
};

// The poster images of takes: made once per take by the platform's video-thumbnail
// facility, when one is registered (none is on this desktop build), and kept on disk.
class TakeThumbnails {
public:
    // Writes a JPEG of the video at atMs, at most maxWidth wide, to target; the written
    // path or none.
    using Maker = std::function<QCoro::Task<std::optional<QString>>(QString video, QString target, qint64 atMs,
                                                                    int maxWidth, int quality)>;
    static void setMaker(Maker maker);

    static QCoro::Task<std::optional<QString>> forTake(TeleprompterTake take);
    static QCoro::Task<void> forget(QString takeId);
    static QString thumbPath(const QString &takeId);
    static void resetForTests();
};

struct VideoTakeEntry {
    TeleprompterTake take;
    QString scriptId;
    QString scriptTitle;
    qint64 number = 0;
    qint64 count = 0;
};

class VideoTakesLibrary {
public:
    // The takes of all scripts, newest first; the last take of a script is number 1.
    static QList<VideoTakeEntry> all();
    // Those whose file is on disk.
    static QList<VideoTakeEntry> allExisting();
    static qint64 totalBytes(const QList<VideoTakeEntry> &entries);
    static QCoro::Task<void> remove(VideoTakeEntry entry);
    static void setFavourite(const VideoTakeEntry &entry, bool favourite);
};

} // namespace qm
