#pragma once
// The signed-in person's recordings: the recording documents with their segments and
// transcripts in the document store, the recording audio in object storage. No cache
// and no state beyond its handles; every call goes to the store, and the account is
// read at every call.
//
//   users/{uid}/recordings/{recordingId}                              a recording
//   users/{uid}/recordings/{recordingId}/segments/{segmentId}         its segments
//   …/segments/{segmentId}/transcripts/{transcriptId}                 their transcripts
//   users/{uid}/recordings/{recordingId}/audio.aac                    the audio object
//
// Writes while nobody is signed in fail with RecordingStateError "Not signed in" before
// anything is touched; reads give their empty value.

#include "core/shared_stream.h"
#include "models/journal/recording.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm::platform {
class AuthService;
class DocumentStore;
class ObjectStorage;
} // namespace qm::platform

namespace qm {

// A state the operation cannot work in ("Not signed in").
class RecordingStateError : public std::logic_error {
public:
    explicit RecordingStateError(const QString &message) : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class RecordingsRepository {
public:
    static constexpr int kPageSize = 20;
    static constexpr qint64 kDefaultSegmentMs = 300'000;
    static constexpr int kPreviewLength = 200;

    using PageListener = std::function<void(const RecordingPage &)>;
    using SegmentsListener = std::function<void(const QList<RecordingSegment> &)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    // Binds the platform's document store, sign-in and object storage.
    RecordingsRepository();

    // A live page of the newest 20 recordings (hidden ones left out); every snapshot
    // gives a page. Signed out: one empty page, then nothing.
    StreamSubscription streamFirstPage(PageListener onPage, ErrorListener onError = {});
    // The 20 recordings after the cursor, newest first; the empty page when signed out.
    QCoro::Task<RecordingPage> fetchOlder(platform::DocumentSnapshot cursor);

    QCoro::Task<void> upsert(RecordingSession session);
    QCoro::Task<void> patch(QString recordingId, QVariantMap fields);
    // False when signed out or when the read fails.
    QCoro::Task<bool> recordingExists(QString recordingId);
    // Uploads the file as the recording's audio.aac (whatever the content type) and
    // gives its download address.
    QCoro::Task<QString> uploadAudio(QString recordingId, QString file,
                                     QString contentType = QStringLiteral("audio/aac"));
    // Deletes the recording with its segments and their transcripts, its audio object
    // (a failure is logged and skipped) and its local file.
    QCoro::Task<void> remove(RecordingSession session);

    // The recording's segments, live, ordered by index. Signed out: one empty list.
    StreamSubscription streamSegments(QString recordingId, SegmentsListener onSegments, ErrorListener onError = {});
    // A recording without segments gets its default ones: 5-minute stretches for a
    // longer recording, else one segment with its audio address. Signed out: nothing.
    QCoro::Task<void> ensureDefaultSegment(RecordingSession session);
    QCoro::Task<void> upsertSegment(RecordingSegment segment);
    // Merges the fields with "updatedAt" the server time.
    QCoro::Task<void> patchSegment(QString recordingId, QString segmentId, QVariantMap fields);
    // Cuts the segment in two at splitMs (strictly inside it; else std::invalid_argument
    // "Split point must be inside the segment"); later segments move one index up and
    // the transcripts of the cut segment go with it.
    QCoro::Task<void> splitSegment(RecordingSegment segment, qint64 splitMs);
    // Deletes the watch journal segment of the recording with its transcripts.
    QCoro::Task<void> deleteSegment(QString recordingId);

    // The transcript's data; none when it does not exist or nobody is signed in.
    QCoro::Task<std::optional<QVariantMap>> getTranscript(QString recordingId, QString segmentId, QString transcriptId);
    // Stores the person's edit (trimmed) with the speaker turns when given, and the
    // first 200 characters as the segment's preview.
    QCoro::Task<void> saveEditedTranscript(QString recordingId, QString segmentId, QString transcriptId, QString text,
                                           std::optional<QVariantList> speakerTurns = std::nullopt);
    // Deletes the transcript under the journal segment; nothing when signed out.
    QCoro::Task<void> deleteTranscript(QString recordingId, QString transcriptId);

private:
    std::optional<QString> uid() const;
    QString signedInUid() const;
    static QString recordingsPath(const QString &uid);
    static RecordingPage pageOf(const platform::QuerySnapshot &snapshot);
    // A live query whose store errors reach onError as exceptions.
    StreamSubscription follow(const platform::Query &query,
                              std::function<void(const platform::QuerySnapshot &)> onSnapshot, ErrorListener onError);
    // The transcripts of each segment under the recording, then the segments.
    QCoro::Task<QList<platform::DocumentReference>> documentsUnder(QString recordingPath,
                                                                   std::optional<QString> onlySegment);

    platform::DocumentStore *m_store;
    platform::AuthService *m_auth;
    platform::ObjectStorage *m_storage;
};

} // namespace qm
