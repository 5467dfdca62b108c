#pragma once
// LiveTurnCopy: this computer's own copy of a running turn's progress, so that a crash
// of the program loses none of an answer the person watched stream in.
//
// The conversation document gets the turn's progress at a bounded rate (every 5 s or
// more, to spare the document store). Between two of those writes the answer can grow
// by seconds of text; this copy follows it much closer: the progress record of the
// running turn is written to "agent-live-turns/<account>/<conversation>.json" in the
// product folder (owner-only) at most every kIntervalMs, on a worker, one write at a
// time and in order, and removed when the turn's progress is cleared. After a crash the
// recovery of the in-flight turn reads it and keeps whichever of it and the document's
// record holds more of the answer.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LiveTurnCopy {
public:
    static constexpr qint64 kIntervalMs = 250;
    // A long answer's copy is written at a pace its size sets: after a write of N bytes
    // the next waits at least N / kBytesPerSecond, so that encoding and writing it (and
    // the copy of the growing answer that each record taken makes the UI thread's next
    // change pay) take a bounded share of the time however long the answer grows.
    static constexpr qint64 kBytesPerSecond = 16 * 1024 * 1024;
    // Copies older than this are left-overs of turns long settled and are removed.
    static constexpr qint64 kStaleAfterMs = 24LL * 3600 * 1000;

    LiveTurnCopy();
    ~LiveTurnCopy();
    LiveTurnCopy(const LiveTurnCopy &) = delete;
    LiveTurnCopy &operator=(const LiveTurnCopy &) = delete;

    // The running turn of conversationId changed: record() gives its progress record when
    // the next write is due (called on this thread, never after the copy is gone).
    // transcriptVersion, when given, tells the record's "transcript" apart from the last one
    // taken: the same version and a transcript at least as long is the last one grown, and
    // only its new end is copied for the worker (which keeps the words written so far). The
    // record's transcript is never held past the call, so the answer it shares goes on
    // growing in place: a record held while it was written made the next piece added to a
    // long answer copy all of it on this thread. No version (or none known): the whole
    // transcript is copied.
    void changed(const QString &accountId, const QString &conversationId, std::function<QVariantMap()> record,
                 std::function<std::optional<quint64>()> transcriptVersion = {});
    // The words the running turn's transcript just grew by at its end, handed over (moved,
    // never copied): when the next record's transcript is the one last written grown by
    // exactly these, they are what the worker adds, and no words are copied out of the
    // transcript. Whatever else happened to it (replaced, grown some other way), the new
    // end is copied as without them.
    void grew(QString words);
    // The turn's progress is settled: a pending write is dropped and the file removed
    // (after a write under way).
    void discard(const QString &accountId, const QString &conversationId);

    // The copy of conversationId's turn (none when there is none or it cannot be read).
    static QCoro::Task<std::optional<QVariantMap>> read(QString accountId, QString conversationId);
    // The file of a conversation's copy.
    static QString fileFor(const QString &accountId, const QString &conversationId);

    // Tests: whether a write or removal is queued or running.
    bool busy() const;
    // Tests: the characters of transcripts copied for the worker so far.
    qsizetype copiedChars() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Of two progress records of one turn, the one holding more of the answer (its
// transcript longer, else more events); a on a tie.
QVariantMap fullerProgress(const QVariantMap &a, const QVariantMap &b);

} // namespace qm
