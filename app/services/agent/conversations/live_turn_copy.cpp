#include "services/agent/conversations/live_turn_copy.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/json_size.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/local/quillmere_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <deque>
#include <utility>

namespace qm {

namespace {

QString folderFor(const QString &accountId) {
    return QDir(platform::productLocalDir())
        .filePath(QStringLiteral("agent-live-turns/") + QuillmerePaths::safeUidSegment(accountId));
}

// One job of the queue: a file written with the record, or removed when there is none.
// The record is encoded on the worker: its size grows with the answer. Its transcript
// comes apart from the rest, as the words it grew by since the last write (or all of
// them); the worker keeps the transcript written so far, encoded, and adds them to it.
struct Job {
    QString path;
    std::optional<QVariantMap> record;
    // Whether the record has a transcript; the words for this write (the pieces handed
    // over as the answer grew, or a copy out of the transcript), and whether they are the
    // whole transcript (else they follow the last write's).
    bool hasTranscript = false;
    QList<QString> words;
    bool replace = true;
    // The transcript so far as written (JSON string contents, UTF-8), kept from write to
    // write by the worker alone.
    std::shared_ptr<QByteArray> written;
};

// Adds the JSON string contents of text (without the quotes) to out, a stretch at a
// time: a long answer's escaped form is never made whole beside the copy it joins. A
// stretch never ends between the two halves of a pair, so the stretches' escapes put
// together are the whole text's, lone halves and all.
void appendEscaped(QByteArray &out, QStringView text) {
    constexpr qsizetype kStretch = 16 * 1024;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = std::min(text.size(), from + kStretch);
        if (to < text.size() && text.at(to - 1).isHighSurrogate() && text.at(to).isLowSurrogate())
            ++to;
        const QByteArray quoted = json::encode(QVariant(text.mid(from, to - from).toString()));
        out.append(QByteArrayView(quoted).sliced(1, quoted.size() - 2));
        from = to;
    }
}

// Adds the JSON string contents of the pieces, one text put together: a pair of
// surrogates split between two pieces is escaped as the pair it is.
void appendEscaped(QByteArray &out, const QList<QString> &pieces) {
    QChar high; // the last piece's high half, waiting for the next piece's first
    for (const QString &piece : pieces) {
        QStringView rest(piece);
        if (!high.isNull()) {
            if (!rest.isEmpty() && rest.front().isLowSurrogate()) {
                const QChar pair[2]{high, rest.front()};
                appendEscaped(out, QStringView(pair, 2));
                rest = rest.sliced(1);
            } else {
                appendEscaped(out, QStringView(&high, 1));
            }
            high = QChar();
        }
        if (!rest.isEmpty() && rest.back().isHighSurrogate()) {
            high = rest.back();
            rest.chop(1);
        }
        appendEscaped(out, rest);
    }
    if (!high.isNull())
        appendEscaped(out, QStringView(&high, 1));
}

// Writes the record, with the transcript as written so far as its last field, straight
// to the file: the record's own encoding, then the words, never one buffer of both.
platform::FileOutcome writeWithTranscript(const QString &path, const QByteArray &record, const QByteArray &words) {
    platform::DurableFileWriter file(path, platform::kOwnerOnlyFile);
    platform::FileOutcome begun = file.begin();
    if (!begun.ok())
        return begun;
    file.write(record.constData(), record.size() - 1);
    if (record.size() > 2)
        file.write(",");
    file.write("\"transcript\":\"");
    file.write(words);
    file.write("\"}");
    return file.commit();
}

// Whether the job was done, and for a write how many bytes it wrote.
std::pair<bool, qsizetype> runJob(const Job &job) {
    if (!job.record) {
        // The words kept for the turn's writes are let go here, off the window's thread.
        if (job.written)
            *job.written = QByteArray();
        return {QFile::remove(job.path) || !QFile::exists(job.path), 0};
    }
    if (job.hasTranscript && job.written) {
        if (job.replace) {
            // The whole transcript: its buffer is made its size at once.
            *job.written = QByteArray();
            qsizetype size = 0;
            for (const QString &piece : job.words)
                size += json::stringContentsSize(piece);
            job.written->reserve(size);
        } else {
            // The words it grows by: grown once to its new size, not in doubling steps.
            qsizetype size = job.written->size();
            for (const QString &piece : job.words)
                size += json::stringContentsSize(piece);
            job.written->reserve(size);
        }
        appendEscaped(*job.written, job.words);
    }
    if (!platform::makePrivateFolder(QFileInfo(job.path).absolutePath()))
        return {false, 0};
    const QByteArray bytes = json::encode(*job.record);
    if (job.hasTranscript && job.written && bytes.endsWith('}')) {
        const QByteArray &words = *job.written;
        const qsizetype size = bytes.size() - 1 + (bytes.size() > 2 ? 1 : 0) + 14 + words.size() + 2;
        return {writeWithTranscript(job.path, bytes, words).ok(), size};
    }
    return {platform::writeFileDurably(job.path, bytes, platform::kOwnerOnlyFile).ok(), bytes.size()};
}

qsizetype eventCount(const QVariantMap &progress) { return progress.value(QStringLiteral("events")).toList().size(); }

} // namespace

struct LiveTurnCopy::State : std::enable_shared_from_this<State> {
    // The turn whose next write is due, with its record's source.
    QString accountId;
    QString conversationId;
    std::function<QVariantMap()> record;
    std::function<std::optional<quint64>()> transcriptVersion;
    bool pending = false;
    Clock::TimerId timer = 0;
    Clock *clock = nullptr;
    std::weak_ptr<void> clockAlive;
    // When the last record was taken, and the size its write had.
    std::optional<qint64> lastWriteAt;
    qsizetype lastBytes = 0;
    // The record became due while a write was under way.
    bool takeAfterWrite = false;
    std::deque<Job> queue;
    bool running = false;
    bool gone = false;
    // The transcript the worker holds as written: its file, version and length (-1: none).
    QString sentPath;
    std::optional<quint64> sentVersion;
    qsizetype sentChars = -1;
    std::shared_ptr<QByteArray> written = std::make_shared<QByteArray>();
    qsizetype copied = 0;
    // The words the transcript grew by past those written, as handed over, and their length.
    QList<QString> grownBy;
    qsizetype grownChars = 0;

    void dropGrown() {
        grownBy.clear();
        grownChars = 0;
    }

    void cancelTimer() {
        if (timer != 0 && clock && !clockAlive.expired())
            clock->cancel(timer);
        timer = 0;
    }

    // The next write at the pace of the last one's size.
    void plan() {
        if (gone || !pending || timer != 0)
            return;
        const qint64 now = Clock::instance().elapsedMs();
        const qint64 pace = std::max<qint64>(kIntervalMs, qint64(lastBytes) * 1000 / kBytesPerSecond);
        const qint64 due = lastWriteAt ? *lastWriteAt + pace : now;
        clock = &Clock::instance();
        clockAlive = clock->lifetime();
        const std::weak_ptr<State> weak = weak_from_this();
        timer = clock->schedule(std::max<qint64>(0, due - now), [weak]() {
            if (auto self = weak.lock()) {
                self->timer = 0;
                self->takeSnapshot();
            }
        });
    }

    // Takes the record for the next write. While a write is under way the record is
    // taken once it has ended (one record in hand at a time, never a queue of them), but
    // for the last record of a turn before another one's (forced).
    void takeSnapshot(bool forced = false) {
        if (gone || !pending || !record)
            return;
        if (!forced && (running || !queue.empty())) {
            takeAfterWrite = true;
            return;
        }
        takeAfterWrite = false;
        pending = false;
        lastWriteAt = Clock::instance().elapsedMs();
        const QString path = fileFor(accountId, conversationId);
        QVariantMap progress = record();
        Job job{path, std::nullopt};
        const QVariant transcript = progress.take(QStringLiteral("transcript"));
        if (transcript.isValid()) {
            // Only the words past those written last are copied; the record lets go of the
            // transcript here, so the answer it shares is not copied whole by its next piece.
            const QString text = transcript.toString();
            const std::optional<quint64> version = transcriptVersion ? transcriptVersion() : std::nullopt;
            const bool grown =
                version && sentVersion == version && sentPath == path && sentChars >= 0 && text.size() >= sentChars;
            const qsizetype from = grown ? sentChars : 0;
            qsizetype to = text.size();
            // A pair of surrogates is never split between two writes (each part is
            // encoded on its own).
            if (to > from && text.at(to - 1).isHighSurrogate())
                --to;
            job.hasTranscript = true;
            job.replace = !grown;
            if (grown && !grownBy.isEmpty() && grownChars == text.size() - from) {
                // The words handed over as the transcript grew are its new end: they go to
                // the worker as they are, without a copy.
                job.words = std::exchange(grownBy, {});
                if (to < text.size())
                    job.words.last().chop(1);
            } else {
                job.words = {QString(text.constData() + from, to - from)};
                copied += to - from;
            }
            dropGrown();
            // A half held back is the first of the words the next write adds.
            if (version && to < text.size()) {
                grownBy = {QString(text.at(to))};
                grownChars = 1;
            }
            if (sentPath != path)
                written = std::make_shared<QByteArray>();
            job.written = written;
            sentPath = path;
            sentVersion = version;
            sentChars = to;
        } else {
            sentChars = -1;
            dropGrown();
        }
        job.record = std::move(progress);
        enqueue(std::move(job));
    }

    void enqueue(Job job) {
        queue.push_back(std::move(job));
        if (!running)
            qm::spawn(drain(shared_from_this()));
    }

    static QCoro::Task<void> drain(std::shared_ptr<State> self) {
        self->running = true;
        while (!self->queue.empty()) {
            Job job = std::move(self->queue.front());
            self->queue.pop_front();
            const QString path = job.path;
            const bool write = job.record.has_value();
            auto work = [job = std::move(job)] { return runJob(job); };
            auto running = runOnWorker(std::move(work));
            const std::pair<bool, qsizetype> result = co_await std::move(running);
            if (write)
                self->lastBytes = result.second;
            if (!result.first)
                log::debug(QStringLiteral("conversations"), QStringLiteral("the live copy was not kept: ") + path);
        }
        self->running = false;
        if (self->takeAfterWrite)
            self->takeSnapshot();
    }
};

LiveTurnCopy::LiveTurnCopy() : m_state(std::make_shared<State>()) {}

LiveTurnCopy::~LiveTurnCopy() {
    // Writes already queued still land (the state lives on with the queue); nothing new starts.
    m_state->gone = true;
    m_state->record = nullptr;
    m_state->cancelTimer();
}

void LiveTurnCopy::changed(const QString &accountId, const QString &conversationId, std::function<QVariantMap()> record,
                           std::function<std::optional<quint64>()> transcriptVersion) {
    if (accountId.isEmpty() || conversationId.isEmpty())
        return;
    if (m_state->pending && (m_state->accountId != accountId || m_state->conversationId != conversationId)) {
        // Another turn: the last of the one before is written first.
        m_state->cancelTimer();
        m_state->takeSnapshot(true);
        m_state->dropGrown();
    }
    m_state->accountId = accountId;
    m_state->conversationId = conversationId;
    m_state->record = std::move(record);
    m_state->transcriptVersion = std::move(transcriptVersion);
    m_state->pending = true;
    m_state->plan();
}

void LiveTurnCopy::discard(const QString &accountId, const QString &conversationId) {
    if (accountId.isEmpty() || conversationId.isEmpty())
        return;
    if (m_state->accountId == accountId && m_state->conversationId == conversationId) {
        m_state->pending = false;
        m_state->cancelTimer();
    }
    Job removal{fileFor(accountId, conversationId), std::nullopt};
    if (m_state->sentPath == removal.path) {
        // The words kept for the turn go with the file (dropped on the worker).
        removal.written = std::exchange(m_state->written, std::make_shared<QByteArray>());
        m_state->sentPath.clear();
        m_state->sentChars = -1;
        m_state->dropGrown();
    }
    m_state->enqueue(std::move(removal));
}

void LiveTurnCopy::grew(QString words) {
    // Kept only while the words written so far are the transcript's beginning: the next
    // write adds these to them.
    if (m_state->gone || m_state->sentChars < 0 || words.isEmpty())
        return;
    m_state->grownChars += words.size();
    m_state->grownBy.append(std::move(words));
}

bool LiveTurnCopy::busy() const { return m_state->pending || m_state->running || !m_state->queue.empty(); }

qsizetype LiveTurnCopy::copiedChars() const { return m_state->copied; }

QString LiveTurnCopy::fileFor(const QString &accountId, const QString &conversationId) {
    // One file per conversation whichever form of its id the caller holds.
    const QString id = ConversationBlocksAdapter::conversationIdFor(conversationId);
    return QDir(folderFor(accountId)).filePath(QuillmerePaths::safeUidSegment(id) + QStringLiteral(".json"));
}

QCoro::Task<std::optional<QVariantMap>> LiveTurnCopy::read(QString accountId, QString conversationId) {
    if (accountId.isEmpty() || conversationId.isEmpty())
        co_return std::nullopt;
    const QString path = fileFor(accountId, conversationId);
    const QString folder = folderFor(accountId);
    const QDateTime now = Clock::instance().now();
    auto job = [path, folder, now]() -> std::optional<QByteArray> {
        // Left-overs of turns settled long ago go.
        QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files);
        while (it.hasNext()) {
            const QString other = it.next();
            if (other != path && it.fileInfo().lastModified().msecsTo(now) > kStaleAfterMs)
                QFile::remove(other);
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    auto reading = runOnWorker(std::move(job));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return std::nullopt;
    co_return json::decodeMap(*bytes);
}

QVariantMap fullerProgress(const QVariantMap &a, const QVariantMap &b) {
    const qsizetype aText = a.value(QStringLiteral("transcript")).toString().size();
    const qsizetype bText = b.value(QStringLiteral("transcript")).toString().size();
    if (bText != aText)
        return bText > aText ? b : a;
    return eventCount(b) > eventCount(a) ? b : a;
}

} // namespace qm
