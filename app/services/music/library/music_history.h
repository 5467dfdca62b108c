#pragma once
// The person's listening history: one stored document per track
// (users/{uid}/music_history/{id}), newest play first, so a track played again moves to
// the top. record() writes a play together with the recently played list; the history
// screen reads the list page by page.

#include "foundation/async.h"
#include "models/music_track.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicHistoryEntry {
    QString id;
    QString title;
    QString artist;
    QString artworkUrl; // a web address or empty
    QString musicUrl;   // a web address or empty
    std::optional<qint64> durationMs;
    QDateTime playedAt;

    static MusicHistoryEntry fromTrack(const QString &id, const MusicTrack &track, const QDateTime &time);
    static MusicHistoryEntry fromDoc(const platform::DocumentSnapshot &document);
    QVariantMap toFirestore() const;
    MusicTrack toTrack() const;
    bool operator==(const MusicHistoryEntry &) const = default;
};

class MusicHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    static MusicHistory &instance();
    // The history id of a track: its library id, else its published id (trimmed, without "/").
    static std::optional<QString> idFor(const MusicTrack &track);

    QList<MusicHistoryEntry> entries() const { return m_entries; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    // The person whose history the entries are; none until a first page was asked for.
    std::optional<QString> loadedFor() const { return m_uid; }

    // Records a play now; failures reach the caller (the entry shown first stays).
    QCoro::Task<void> record(MusicTrack track);
    QCoro::Task<void> loadFirst(bool force = false);
    QCoro::Task<void> loadMore();
    // Brings the stored entry with that id to the front (a play on another device).
    void noteFront(const std::optional<QString> &id);

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> page(QString uid, bool replace);
    QCoro::Task<void> fetchFront(QString uid, QString id);
    void reset(const std::optional<QString> &uid);
    void putFirst(const MusicHistoryEntry &entry);

    QList<MusicHistoryEntry> m_entries;
    bool m_loading = false;
    bool m_hasMore = true;
    std::optional<QString> m_uid;
    std::optional<platform::DocumentSnapshot> m_cursor;
    std::optional<Completer<void>> m_inFlight; // the page request in flight
    std::optional<QString> m_frontFetch;
};

} // namespace qm
