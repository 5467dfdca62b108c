#include "repositories/recordings_repository.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace qm {

using platform::CollectionReference;
using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::FieldValue;
using platform::QuerySnapshot;
using platform::SetOptions;

namespace {

const QString kNotSignedIn = QStringLiteral("Not signed in");

// Delivers one value on a later turn of the event loop unless cancelled first.
template <class T>
StreamSubscription deliverOnce(std::function<void(const T &)> listener, T value) {
    auto live = std::make_shared<bool>(true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [live, listener = std::move(listener), value = std::move(value)] {
            if (*live && listener)
                listener(value);
        },
        Qt::QueuedConnection);
    return StreamSubscription([live] { *live = false; });
}

} // namespace

RecordingsRepository::RecordingsRepository()
    : m_store(&platform::Platform::instance().documents()), m_auth(&platform::Platform::instance().auth()),
      m_storage(&platform::Platform::instance().storage()) {}

std::optional<QString> RecordingsRepository::uid() const {
    const std::optional<platform::AuthUser> user = m_auth->currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

QString RecordingsRepository::signedInUid() const {
    const std::optional<QString> id = uid();
    if (!id)
        throw RecordingStateError(kNotSignedIn);
    return *id;
}

QString RecordingsRepository::recordingsPath(const QString &uid) {
    return QStringLiteral("users/") + uid + QStringLiteral("/recordings");
}

RecordingPage RecordingsRepository::pageOf(const QuerySnapshot &snapshot) {
    RecordingPage page;
    for (const DocumentSnapshot &document : snapshot.documents) {
        const RecordingSession session = RecordingSession::fromFirestore(document.id, document.data);
        if (!session.hidden)
            page.sessions.append(session);
    }
    if (!snapshot.documents.isEmpty())
        page.cursor = snapshot.documents.last();
    page.hasMore = snapshot.documents.size() >= kPageSize;
    return page;
}

StreamSubscription RecordingsRepository::follow(const platform::Query &query,
                                                std::function<void(const QuerySnapshot &)> onSnapshot,
                                                ErrorListener onError) {
    auto registration = std::make_shared<platform::ListenerRegistration>(
        m_store->listen(query, std::move(onSnapshot), [onError](const platform::DocumentStoreError &error) {
            if (onError)
                onError(std::make_exception_ptr(error));
        }));
    return StreamSubscription([registration] { registration->remove(); });
}

StreamSubscription RecordingsRepository::streamFirstPage(PageListener onPage, ErrorListener onError) {
    const std::optional<QString> id = uid();
    if (!id)
        return deliverOnce<RecordingPage>(std::move(onPage), RecordingPage());
    const platform::Query query =
        CollectionReference(recordingsPath(*id)).orderBy(QStringLiteral("createdAt"), true).limit(kPageSize);
    return follow(
        query, [onPage](const QuerySnapshot &snapshot) { onPage(pageOf(snapshot)); }, onError);
}

QCoro::Task<RecordingPage> RecordingsRepository::fetchOlder(DocumentSnapshot cursor) {
    const std::optional<QString> id = uid();
    if (!id)
        co_return RecordingPage();
    const platform::Query query = CollectionReference(recordingsPath(*id))
                                      .orderBy(QStringLiteral("createdAt"), true)
                                      .startAfter(cursor)
                                      .limit(kPageSize);
    auto reading = m_store->query(query);
    const QuerySnapshot snapshot = co_await std::move(reading);
    co_return pageOf(snapshot);
}

QCoro::Task<void> RecordingsRepository::upsert(RecordingSession session) {
    const QString id = signedInUid();
    auto writing = m_store->set(CollectionReference(recordingsPath(id)).doc(session.id), session.toFirestore(),
                                SetOptions::mergeAll());
    co_await std::move(writing);
}

QCoro::Task<void> RecordingsRepository::patch(QString recordingId, QVariantMap fields) {
    const QString id = signedInUid();
    auto writing =
        m_store->set(CollectionReference(recordingsPath(id)).doc(recordingId), fields, SetOptions::mergeAll());
    co_await std::move(writing);
}

QCoro::Task<bool> RecordingsRepository::recordingExists(QString recordingId) {
    const std::optional<QString> id = uid();
    if (!id)
        co_return false;
    try {
        auto reading = m_store->get(CollectionReference(recordingsPath(*id)).doc(recordingId));
        const DocumentSnapshot snapshot = co_await std::move(reading);
        co_return snapshot.exists;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[recordings] exists check failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<QString> RecordingsRepository::uploadAudio(QString recordingId, QString file, QString contentType) {
    // An upload while nobody is signed in would land in a folder shared by every
    // signed-out person; it is refused instead.
    const QString id = signedInUid();
    const QString object = recordingsPath(id) + QLatin1Char('/') + recordingId + QStringLiteral("/audio.aac");
    const std::shared_ptr<platform::UploadTask> upload = m_storage->putFile(object, file, contentType);
    auto uploading = upload->result();
    co_await std::move(uploading);
    auto addressing = m_storage->downloadUrl(object);
    const QUrl address = co_await std::move(addressing);
    co_return address.toString();
}

QCoro::Task<QList<DocumentReference>> RecordingsRepository::documentsUnder(QString recordingPath,
                                                                           std::optional<QString> onlySegment) {
    QList<DocumentReference> found;
    const CollectionReference segments(recordingPath + QStringLiteral("/segments"));
    QList<DocumentReference> segmentDocs;
    if (onlySegment) {
        segmentDocs.append(segments.doc(*onlySegment));
    } else {
        auto listing = m_store->query(segments);
        const QuerySnapshot all = co_await std::move(listing);
        for (const DocumentSnapshot &segment : all.documents)
            segmentDocs.append(segment.reference());
    }
    for (const DocumentReference &segment : segmentDocs) {
        auto listing = m_store->query(segment.collection(QStringLiteral("transcripts")));
        const QuerySnapshot transcripts = co_await std::move(listing);
        for (const DocumentSnapshot &transcript : transcripts.documents)
            found.append(transcript.reference());
        found.append(segment);
    }
    co_return found;
}

QCoro::Task<void> RecordingsRepository::remove(RecordingSession session) {
    const QString id = signedInUid();
    const DocumentReference recording = CollectionReference(recordingsPath(id)).doc(session.id);

    // The recording goes with everything stored under it, in one batch, so no segment or
    // transcript is left behind without its recording.
    auto collecting = documentsUnder(recording.path(), std::nullopt);
    const QList<DocumentReference> under = co_await std::move(collecting);
    platform::WriteBatch batch = m_store->batch();
    for (const DocumentReference &document : under)
        batch.remove(document);
    batch.remove(recording);
    auto committing = batch.commit();
    co_await std::move(committing);

    try {
        auto deleting = m_storage->remove(recording.path() + QStringLiteral("/audio.aac"));
        co_await std::move(deleting);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("Storage delete skipped for ") + session.id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    }

    const std::optional<QString> local = session.localPath();
    if (local && !local->isEmpty() && QFile::exists(*local))
        QFile::remove(*local);
}

StreamSubscription RecordingsRepository::streamSegments(QString recordingId, SegmentsListener onSegments,
                                                        ErrorListener onError) {
    const std::optional<QString> id = uid();
    if (!id)
        return deliverOnce<QList<RecordingSegment>>(std::move(onSegments), {});
    const platform::Query query =
        CollectionReference(recordingsPath(*id) + QLatin1Char('/') + recordingId + QStringLiteral("/segments"))
            .orderBy(QStringLiteral("index"));
    return follow(
        query,
        [onSegments](const QuerySnapshot &snapshot) {
            QList<RecordingSegment> segments;
            for (const DocumentSnapshot &document : snapshot.documents)
                segments.append(RecordingSegment::fromFirestore(document.id, document.data));
            onSegments(segments);
        },
        onError);
}

QCoro::Task<void> RecordingsRepository::ensureDefaultSegment(RecordingSession session) {
    const std::optional<QString> id = uid();
    if (!id)
        co_return;
    const CollectionReference segments(recordingsPath(*id) + QLatin1Char('/') + session.id +
                                       QStringLiteral("/segments"));
    auto probing = m_store->query(segments.limit(1));
    const QuerySnapshot existing = co_await std::move(probing);
    if (!existing.empty())
        co_return;

    if (session.durationMs > kDefaultSegmentMs) {
        platform::WriteBatch batch = m_store->batch();
        qint64 index = 0;
        for (qint64 start = 0; start < session.durationMs; start += kDefaultSegmentMs, ++index) {
            RecordingSegment segment;
            segment.id = CollectionReference::newDocumentId();
            segment.recordingId = session.id;
            segment.index = index;
            segment.startMs = start;
            segment.endMs = std::min(start + kDefaultSegmentMs, session.durationMs);
            batch.set(segments.doc(segment.id), segment.toFirestore());
        }
        auto committing = batch.commit();
        co_await std::move(committing);
        co_return;
    }
    RecordingSegment segment;
    segment.id = CollectionReference::newDocumentId();
    segment.recordingId = session.id;
    segment.endMs = session.durationMs;
    segment.audioUrl = session.audioUrl;
    auto writing = m_store->set(segments.doc(segment.id), segment.toFirestore());
    co_await std::move(writing);
}

QCoro::Task<void> RecordingsRepository::upsertSegment(RecordingSegment segment) {
    const QString id = signedInUid();
    auto writing = m_store->set(
        CollectionReference(recordingsPath(id) + QLatin1Char('/') + segment.recordingId + QStringLiteral("/segments"))
            .doc(segment.id),
        segment.toFirestore(), SetOptions::mergeAll());
    co_await std::move(writing);
}

QCoro::Task<void> RecordingsRepository::patchSegment(QString recordingId, QString segmentId, QVariantMap fields) {
    const QString id = signedInUid();
    fields.insert(QStringLiteral("updatedAt"), FieldValue::serverTimestamp());
    auto writing = m_store->set(
        CollectionReference(recordingsPath(id) + QLatin1Char('/') + recordingId + QStringLiteral("/segments"))
            .doc(segmentId),
        fields, SetOptions::mergeAll());
    co_await std::move(writing);
}

QCoro::Task<void> RecordingsRepository::splitSegment(RecordingSegment segment, qint64 splitMs) {
    const QString id = signedInUid();
    if (!(segment.startMs < splitMs && splitMs < segment.endMs))
        throw std::invalid_argument("Split point must be inside the segment");
    const QString recordingPath = recordingsPath(id) + QLatin1Char('/') + segment.recordingId;
    const CollectionReference segments(recordingPath + QStringLiteral("/segments"));

    auto listing = m_store->query(segments.orderBy(QStringLiteral("index")));
    const QuerySnapshot all = co_await std::move(listing);
    // The cut segment's transcripts describe audio that is now two segments; they go
    // with it rather than stay behind under a segment that no longer exists.
    auto collecting = documentsUnder(recordingPath, segment.id);
    const QList<DocumentReference> cut = co_await std::move(collecting);

    platform::WriteBatch batch = m_store->batch();
    for (const DocumentSnapshot &other : all.documents) {
        if (other.id == segment.id)
            continue;
        const qint64 index = truncatedNumber(other.data.value(QStringLiteral("index"))).value_or(0);
        if (index > segment.index) {
            batch.set(
                other.reference(),
                {{QStringLiteral("index"), index + 1}, {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}},
                SetOptions::mergeAll());
        }
    }
    for (const DocumentReference &document : cut)
        batch.remove(document);

    RecordingSegment first;
    first.id = CollectionReference::newDocumentId();
    first.recordingId = segment.recordingId;
    first.index = segment.index;
    first.startMs = segment.startMs;
    first.endMs = splitMs;
    first.language = segment.language;
    RecordingSegment second = first;
    second.id = CollectionReference::newDocumentId();
    second.index = segment.index + 1;
    second.startMs = splitMs;
    second.endMs = segment.endMs;
    batch.set(segments.doc(first.id), first.toFirestore());
    batch.set(segments.doc(second.id), second.toFirestore());
    auto committing = batch.commit();
    co_await std::move(committing);
}

QCoro::Task<void> RecordingsRepository::deleteSegment(QString recordingId) {
    const QString id = signedInUid();
    const QString recordingPath = recordingsPath(id) + QLatin1Char('/') + recordingId;
    auto collecting = documentsUnder(recordingPath, QString::fromLatin1(RecordingSegment::kJournalId));
    const QList<DocumentReference> documents = co_await std::move(collecting);
    platform::WriteBatch batch = m_store->batch();
    for (const DocumentReference &document : documents)
        batch.remove(document);
    auto committing = batch.commit();
    co_await std::move(committing);
}

QCoro::Task<std::optional<QVariantMap>> RecordingsRepository::getTranscript(QString recordingId, QString segmentId,
                                                                            QString transcriptId) {
    const std::optional<QString> id = uid();
    if (!id)
        co_return std::nullopt;
    auto reading = m_store->get(DocumentReference(recordingsPath(*id) + QLatin1Char('/') + recordingId +
                                                  QStringLiteral("/segments/") + segmentId +
                                                  QStringLiteral("/transcripts/") + transcriptId));
    const DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists)
        co_return std::nullopt;
    co_return snapshot.data;
}

QCoro::Task<void> RecordingsRepository::saveEditedTranscript(QString recordingId, QString segmentId,
                                                             QString transcriptId, QString text,
                                                             std::optional<QVariantList> speakerTurns) {
    const QString id = signedInUid();
    const QString trimmed = text.trimmed();
    QVariantMap edit{{QStringLiteral("editedTranscript"), trimmed},
                     {QStringLiteral("editedAt"), FieldValue::serverTimestamp()}};
    if (speakerTurns)
        edit.insert(QStringLiteral("speakerTurns"), *speakerTurns);
    auto writing = m_store->set(DocumentReference(recordingsPath(id) + QLatin1Char('/') + recordingId +
                                                  QStringLiteral("/segments/") + segmentId +
                                                  QStringLiteral("/transcripts/") + transcriptId),
                                edit, SetOptions::mergeAll());
    co_await std::move(writing);
    auto patching =
        patchSegment(recordingId, segmentId, {{QStringLiteral("transcriptPreview"), trimmed.left(kPreviewLength)}});
    co_await std::move(patching);
}

QCoro::Task<void> RecordingsRepository::deleteTranscript(QString recordingId, QString transcriptId) {
    const std::optional<QString> id = uid();
    if (!id)
        co_return;
    auto deleting = m_store->remove(DocumentReference(recordingsPath(*id) + QLatin1Char('/') + recordingId +
                                                      QStringLiteral("/segments/journal/transcripts/") + transcriptId));
    co_await std::move(deleting);
}

} // namespace qm
