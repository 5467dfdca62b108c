#include "features/recordings/controller/recordings_screen_model.h"

#include "features/recordings/model/recording_days.h"
#include "features/recordings/model/recording_languages.h"
#include "features/recordings/model/recording_views.h"
#include "features/recordings/view/widgets/hr_sparkline.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/local/media/take_export.h"

#include <QFileInfo>

namespace qm {

namespace {

const QString kDay = QStringLiteral("day");

QString sourceIcon(RecordingSource source) {
    switch (source) {
    case RecordingSource::appleWatch:
    case RecordingSource::wearOs:
        return QString(QChar(0xf2f2)); // a watch (stopwatch glyph)
    case RecordingSource::web:
        return QString(QChar(0xf0ac)); // a globe
    case RecordingSource::phone:
        break;
    }
    return {};
}

QVariantMap chipData(TranscriptStatus status) {
    const recordingviews::StatusChip chip = recordingviews::statusChip(status);
    return {{QStringLiteral("statusLabel"), chip.label},
            {QStringLiteral("statusColor"), chip.color},
            {QStringLiteral("statusIcon"), chip.icon}};
}

QString statusName(TranscriptStatus status) {
    switch (status) {
    case TranscriptStatus::processing:
        return QStringLiteral("processing");
    case TranscriptStatus::done:
        return QStringLiteral("done");
    case TranscriptStatus::failed:
        return QStringLiteral("failed");
    case TranscriptStatus::none:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

// ---- rows ----

QVariant RecordingsRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::UserRole:
        return row.kind;
    case Qt::UserRole + 1:
        return row.key;
    case Qt::UserRole + 2:
        return row.data;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordingsRowsModel::roleNames() const {
    return {{Qt::UserRole, "kind"}, {Qt::UserRole + 1, "key"}, {Qt::UserRole + 2, "row"}};
}

void RecordingsRowsModel::apply(QList<Row> rows) {
    const qsizetype common = std::min(rows.size(), m_rows.size());
    qsizetype same = 0;
    while (same < common && rows.at(same).kind == m_rows.at(same).kind && rows.at(same).key == m_rows.at(same).key)
        ++same;
    if (same < m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < same; ++i) {
        if (!(rows.at(i).data == m_rows.at(i).data)) {
            m_rows[i].data = rows.at(i).data;
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {Qt::UserRole + 2});
        }
    }
    if (rows.size() > same) {
        beginInsertRows({}, int(same), int(rows.size() - 1));
        for (qsizetype i = same; i < rows.size(); ++i)
            m_rows.append(rows.at(i));
        endInsertRows();
    }
}

void RecordingsRowsModel::append(QList<Row> rows, int changedRow, const QVariantMap &changedData) {
    if (changedRow >= 0)
        updateRow(changedRow, changedData);
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(std::move(rows));
    endInsertRows();
}

void RecordingsRowsModel::updateRow(int row, const QVariantMap &data) {
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).data == data)
        return;
    m_rows[row].data = data;
    Q_EMIT dataChanged(index(row), index(row), {Qt::UserRole + 2});
}

// ---- the screen ----

RecordingsScreenModel::RecordingsScreenModel(QObject *parent) : QObject(parent) {
    auto &services = Services::instance();
    m_recordings = services.tryFind<RecordingsController>();
    if (!m_recordings) {
        m_recordings = services.put(std::make_shared<RecordingsController>());
        m_recordings->onInit();
    }
    m_videos = services.tryFind<VideoLibraryController>();
    if (!m_videos) {
        m_videos = services.put(std::make_shared<VideoLibraryController>());
        m_videos->onInit();
    }
    connect(m_recordings.get(), &RecordingsController::sessionsChanged, this, [this] {
        rebuildAudio();
        Q_EMIT audioStateChanged();
    });
    connect(m_recordings.get(), &RecordingsController::stateChanged, this, [this] {
        refreshAudioFlags();
        Q_EMIT audioStateChanged();
    });
    connect(m_recordings.get(), &RecordingsController::segmentsChanged, this, [this](const QString &id) {
        if (const auto recording = recordingById(id))
            updateRecordingRow(id, recordingRow(*recording));
        Q_EMIT segmentsChanged(id);
    });
    connect(m_videos.get(), &VideoLibraryController::changed, this, [this] {
        rebuildVideo();
        Q_EMIT videoStateChanged();
    });
    rebuildAudio();
    rebuildVideo();
}

RecordingsScreenModel::~RecordingsScreenModel() {
    // The screen's controllers end with it; the next opening makes new ones.
    auto &services = Services::instance();
    if (services.tryFind<RecordingsController>() == m_recordings)
        services.remove<RecordingsController>({}, true);
    if (services.tryFind<VideoLibraryController>() == m_videos)
        services.remove<VideoLibraryController>({}, true);
    m_recordings->disconnect(this);
    m_videos->disconnect(this);
}

QDateTime RecordingsScreenModel::now() const {
    return m_nowForTests.isValid() ? m_nowForTests : Clock::instance().now();
}

void RecordingsScreenModel::showMessage(const QString &title, const QString &text) {
    m_messageTitle = title;
    m_message = text;
    ++m_messageSerial;
    Q_EMIT messageChanged();
}

void RecordingsScreenModel::dismissMessage() {
    if (m_message.isEmpty())
        return;
    m_messageTitle.clear();
    m_message.clear();
    Q_EMIT messageChanged();
}

QVariantList RecordingsScreenModel::languages() const {
    QVariantList out;
    for (const RecordingLanguage &row : recordingLanguages())
        out << QVariantMap{{QStringLiteral("code"), row.code}, {QStringLiteral("label"), row.label}};
    return out;
}

int RecordingsScreenModel::languageIndex(const QString &code) const {
    const QString &found = recordingLanguageForCode(code).code;
    const auto &table = recordingLanguages();
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table.at(i).code == found)
            return int(i);
    }
    return 0;
}

// ---- tabs and capture ----

void RecordingsScreenModel::select(const QString &tab) {
    const QString chosen = tab == QLatin1String("video") ? tab : QStringLiteral("audio");
    if (chosen == m_tab)
        return;
    m_tab = chosen;
    Q_EMIT tabChanged();
    if (m_tab == QLatin1String("video"))
        spawn(m_videos->reload());
}

void RecordingsScreenModel::recordAudio() {
    const std::weak_ptr<int> alive = m_alive;
    spawn([](RecordingsScreenModel *self, std::weak_ptr<int> alive) -> QCoro::Task<void> {
        auto toggling = self->m_recordings->toggleRecording();
        const std::optional<QString> answer = co_await std::move(toggling);
        if (!alive.expired() && answer)
            self->showMessage(QStringLiteral("Recording"), *answer);
    }(this, alive));
}

void RecordingsScreenModel::recordVideo() {
    showMessage(QStringLiteral("Video"),
                QStringLiteral("Recording video needs the phone app — on this computer, open the Studio on the web."));
}

void RecordingsScreenModel::stopRecording() {
    if (m_recordings->isRecording())
        spawn(m_recordings->toggleRecording());
}

// ---- the audio library ----

QVariantMap RecordingsScreenModel::recordingRow(const RecordingSession &recording) const {
    QVariantMap row = chipData(m_recordings->rollupStatus(recording));
    row.insert(QStringLiteral("id"), recording.id);
    row.insert(QStringLiteral("title"), recording.title);
    row.insert(QStringLiteral("meta"), recordingviews::timeOfDay(recording.createdAt) + QStringLiteral(" · ") +
                                           RecordingsController::formatDuration(recording.duration()));
    row.insert(QStringLiteral("sourceIcon"), sourceIcon(recording.source));
    row.insert(QStringLiteral("playing"), m_recordings->playingId() == recording.id);
    row.insert(QStringLiteral("playable"), recording.isPlayable());
    row.insert(QStringLiteral("uploading"), m_recordings->uploadingIds().contains(recording.id));
    return row;
}

namespace {
QVariantMap dayRowData(const QString &label, int count, bool collapsed) {
    return {
        {QStringLiteral("label"), label}, {QStringLiteral("count"), count}, {QStringLiteral("collapsed"), collapsed}};
}
} // namespace

bool RecordingsScreenModel::appendAudio() {
    // Only when the recordings shown are still the first ones, unchanged, in order.
    const QList<RecordingSession> &sessions = m_recordings->sessions();
    if (m_builtIds.isEmpty() || sessions.size() <= m_builtIds.size())
        return false;
    for (qsizetype i = 0; i < m_builtIds.size(); ++i) {
        const RecordingSession &r = sessions.at(i);
        const auto cached = m_rowCache.constFind(r.id);
        if (r.id != m_builtIds.at(i) || cached == m_rowCache.cend() || !(cached->recording == r))
            return false;
    }
    const QDateTime at = now();
    QList<RecordingsRowsModel::Row> rows;
    int changedRow = -1;
    QVariantMap changedData;
    int nextRow = int(m_audioRows.rows().size());
    for (qsizetype i = m_builtIds.size(); i < sessions.size(); ++i) {
        const RecordingSession &r = sessions.at(i);
        const QString key = recordingdays::dayKey(r.createdAt);
        if (key != m_lastDayKey) {
            m_lastDayKey = key;
            m_lastDayLabel = recordingdays::dayLabel(r.createdAt, at);
            m_lastDayCount = 0;
            m_lastDayRow = nextRow++;
            rows.append({kDay, key, {}});
        }
        ++m_lastDayCount;
        const bool collapsed = m_collapsedAudio.contains(key);
        const QVariantMap header = dayRowData(m_lastDayLabel, m_lastDayCount, collapsed);
        if (m_lastDayRow < m_audioRows.rows().size()) {
            changedRow = m_lastDayRow;
            changedData = header;
        } else {
            rows[m_lastDayRow - int(m_audioRows.rows().size())].data = header;
        }
        CachedRow row{r, recordingRow(r)};
        if (!collapsed) {
            m_audioRowOf.insert(r.id, nextRow++);
            rows.append({QStringLiteral("recording"), r.id, row.data});
        }
        m_rowCache.insert(r.id, std::move(row));
        m_builtIds.append(r.id);
    }
    m_audioRows.append(std::move(rows), changedRow, changedData);
    return true;
}

void RecordingsScreenModel::rebuildAudio() {
    if (appendAudio())
        return;
    const QList<RecordingSession> &sessions = m_recordings->sessions();
    const QDateTime at = now();
    QList<RecordingsRowsModel::Row> rows;
    rows.reserve(sessions.size() + sessions.size() / 4);
    m_audioRowOf.clear();
    m_builtIds.clear();
    m_builtIds.reserve(sessions.size());
    m_lastDayKey.clear();
    m_lastDayRow = -1;
    QHash<QString, CachedRow> cache;
    cache.reserve(sessions.size());
    // Runs of one day under a header each, in list order.
    for (const RecordingSession &r : sessions) {
        const QString key = recordingdays::dayKey(r.createdAt);
        if (key != m_lastDayKey) {
            m_lastDayKey = key;
            m_lastDayLabel = recordingdays::dayLabel(r.createdAt, at);
            m_lastDayCount = 0;
            m_lastDayRow = int(rows.size());
            rows.append({kDay, key, {}});
        }
        ++m_lastDayCount;
        const bool collapsed = m_collapsedAudio.contains(key);
        rows[m_lastDayRow].data = dayRowData(m_lastDayLabel, m_lastDayCount, collapsed);
        // Rows already worked out are shared, so the model sees them unchanged.
        const auto old = m_rowCache.constFind(r.id);
        CachedRow row = old != m_rowCache.cend() && old->recording == r ? *old : CachedRow{r, recordingRow(r)};
        if (!collapsed) {
            m_audioRowOf.insert(r.id, int(rows.size()));
            rows.append({QStringLiteral("recording"), r.id, row.data});
        }
        cache.insert(r.id, std::move(row));
        m_builtIds.append(r.id);
    }
    m_rowCache = std::move(cache);
    m_audioRows.apply(std::move(rows));
}

void RecordingsScreenModel::updateRecordingRow(const QString &id, const QVariantMap &data) {
    const auto cached = m_rowCache.find(id);
    if (cached != m_rowCache.end()) {
        if (cached->data == data)
            return;
        cached->data = data;
    }
    m_audioRows.updateRow(m_audioRowOf.value(id, -1), data);
}

void RecordingsScreenModel::refreshAudioFlags() {
    // Only the recordings that started or stopped playing or uploading change.
    const std::optional<QString> playing = m_recordings->playingId();
    const QSet<QString> uploading = m_recordings->uploadingIds();
    if (playing == m_shownPlaying && uploading == m_shownUploading)
        return;
    QSet<QString> touched = uploading;
    touched.unite(m_shownUploading);
    if (playing)
        touched.insert(*playing);
    if (m_shownPlaying)
        touched.insert(*m_shownPlaying);
    m_shownPlaying = playing;
    m_shownUploading = uploading;
    for (const QString &id : std::as_const(touched)) {
        const auto cached = m_rowCache.constFind(id);
        if (cached == m_rowCache.cend())
            continue;
        QVariantMap changed = cached->data;
        changed.insert(QStringLiteral("playing"), playing == id);
        changed.insert(QStringLiteral("uploading"), uploading.contains(id));
        updateRecordingRow(id, changed);
    }
}

std::optional<RecordingSession> RecordingsScreenModel::recordingById(const QString &id) const {
    if (const auto cached = m_rowCache.constFind(id); cached != m_rowCache.cend())
        return cached->recording;
    for (const RecordingSession &r : m_recordings->sessions()) {
        if (r.id == id)
            return r;
    }
    return std::nullopt;
}

std::optional<RecordingSegment> RecordingsScreenModel::segmentById(const QString &recordingId,
                                                                   const QString &segmentId) const {
    for (const RecordingSegment &s : m_recordings->segmentsOf(recordingId)) {
        if (s.id == segmentId)
            return s;
    }
    return std::nullopt;
}

void RecordingsScreenModel::toggleDay(const QString &key) {
    if (!m_collapsedAudio.remove(key))
        m_collapsedAudio.insert(key);
    m_builtIds.clear();
    rebuildAudio();
}

void RecordingsScreenModel::loadMore() { spawn(m_recordings->loadMore()); }

void RecordingsScreenModel::refresh() { m_recordings->refreshAll(); }

void RecordingsScreenModel::togglePlayback(const QString &recordingId) {
    if (const auto recording = recordingById(recordingId); recording && recording->isPlayable())
        spawn(m_recordings->togglePlayback(*recording));
}

void RecordingsScreenModel::rename(const QString &recordingId, const QString &title) {
    if (const auto recording = recordingById(recordingId))
        spawn(m_recordings->rename(*recording, title));
}

void RecordingsScreenModel::deleteRecording(const QString &recordingId) {
    if (const auto recording = recordingById(recordingId))
        spawn(m_recordings->deleteRecording(*recording));
}

QString RecordingsScreenModel::titleOf(const QString &recordingId) const {
    const auto recording = recordingById(recordingId);
    return recording ? recording->title : QString();
}

QVariantMap RecordingsScreenModel::heartRate(const QString &recordingId) const {
    const auto recording = recordingById(recordingId);
    const recordingviews::HrCard card = recordingviews::hrCard(recording ? recording->biometrics : std::nullopt);
    return {{QStringLiteral("shown"), card.shown},
            {QStringLiteral("avg"), card.avg},
            {QStringLiteral("min"), card.min},
            {QStringLiteral("max"), card.max},
            {QStringLiteral("hasTimeline"), card.hasTimeline},
            {QStringLiteral("timeline"),
             card.hasTimeline ? HrSparkline::toVariant(recording->biometrics->hrTimeline) : QVariantList()},
            {QStringLiteral("energy"), card.energy}};
}

QVariantList RecordingsScreenModel::segments(const QString &recordingId) const {
    const auto recording = recordingById(recordingId);
    const bool hasAudio = recording && recording->audioUrl && !recording->audioUrl->isEmpty();
    QVariantList out;
    for (const RecordingSegment &s : m_recordings->segmentsOf(recordingId)) {
        const bool processing = s.transcriptStatus == TranscriptStatus::processing;
        QVariantMap row = chipData(s.transcriptStatus);
        row.insert(QStringLiteral("id"), s.id);
        row.insert(QStringLiteral("heading"), QStringLiteral("Segment ") + QString::number(s.index + 1));
        row.insert(QStringLiteral("range"),
                   RecordingsController::formatDuration(std::chrono::milliseconds(s.startMs)) + QStringLiteral(" → ") +
                       RecordingsController::formatDuration(std::chrono::milliseconds(s.endMs)));
        row.insert(QStringLiteral("status"), statusName(s.transcriptStatus));
        row.insert(QStringLiteral("language"), s.language);
        row.insert(QStringLiteral("languageLabel"), recordingLanguageForCode(s.language).label);
        row.insert(QStringLiteral("languageIndex"), languageIndex(s.language));
        row.insert(QStringLiteral("preview"), s.transcriptPreview.value_or(QString()));
        row.insert(QStringLiteral("canTranscribe"), hasAudio && !processing);
        row.insert(QStringLiteral("canRetranscribe"), hasAudio);
        row.insert(QStringLiteral("languageEnabled"), !processing);
        row.insert(QStringLiteral("transcriptId"), s.transcriptId.value_or(QString()));
        out << row;
    }
    return out;
}

QString RecordingsScreenModel::segmentsWaitingLine(const QString &recordingId) const {
    const auto recording = recordingById(recordingId);
    const bool hasAudio = recording && recording->audioUrl && !recording->audioUrl->isEmpty();
    return hasAudio ? QStringLiteral("Preparing segments…") : QStringLiteral("Audio still uploading…");
}

QCoro::Task<void> RecordingsScreenModel::answer(QString title, QCoro::Task<QString> task) {
    const std::weak_ptr<int> alive = m_alive;
    QString text;
    try {
        text = co_await std::move(task);
    } catch (...) {
        log::devLog(QStringLiteral("RecordingsController"),
                    title + QStringLiteral(": ") + log::describe(std::current_exception()));
        text = title == QLatin1String("Split") ? QStringLiteral("Could not split segment.")
                                               : QStringLiteral("Could not start transcription.");
    }
    if (!alive.expired())
        showMessage(title, text);
}

void RecordingsScreenModel::transcribe(const QString &recordingId, const QString &segmentId) {
    const auto recording = recordingById(recordingId);
    const auto segment = segmentById(recordingId, segmentId);
    if (recording && segment)
        spawn(answer(QStringLiteral("Transcription"), m_recordings->transcribeSegment(*recording, *segment)));
}

void RecordingsScreenModel::reTranscribe(const QString &recordingId, const QString &segmentId, const QString &code) {
    const auto recording = recordingById(recordingId);
    const auto segment = segmentById(recordingId, segmentId);
    if (recording && segment)
        spawn(answer(
            QStringLiteral("Re-transcribe"),
            m_recordings->transcribeSegment(*recording, *segment, true, code.isEmpty() ? segment->language : code)));
}

void RecordingsScreenModel::split(const QString &recordingId, const QString &segmentId) {
    const auto recording = recordingById(recordingId);
    const auto segment = segmentById(recordingId, segmentId);
    if (recording && segment)
        spawn(answer(QStringLiteral("Split"), m_recordings->splitSegmentAtPlayhead(*recording, *segment)));
}

void RecordingsScreenModel::setLanguage(const QString &recordingId, const QString &segmentId, const QString &code) {
    if (const auto segment = segmentById(recordingId, segmentId); segment && segment->language != code)
        spawn(m_recordings->setSegmentLanguage(*segment, code));
}

// ---- the video library ----

QString RecordingsScreenModel::videoMeta() const {
    if (m_videos->count() == 0)
        return {};
    return QStringLiteral("On this device · ") + VideoLibraryController::formatSize(m_videos->totalBytes());
}

void RecordingsScreenModel::askPoster(const VideoTakeEntry &entry) {
    if (m_postersAsked.contains(entry.take.id))
        return;
    m_postersAsked.insert(entry.take.id);
    const std::weak_ptr<int> alive = m_alive;
    spawn([](RecordingsScreenModel *self, std::weak_ptr<int> alive, TeleprompterTake take) -> QCoro::Task<void> {
        auto making = TakeThumbnails::forTake(take);
        const std::optional<QString> path = co_await std::move(making);
        if (alive.expired() || !path || path->isEmpty())
            co_return;
        self->m_posters.insert(take.id, *path);
        self->rebuildVideo();
    }(this, alive, entry.take));
}

void RecordingsScreenModel::rebuildVideo() {
    const QList<VideoTakeEntry> &visible = m_videos->visible();
    const auto groups = recordingdays::groupByDay<VideoTakeEntry>(
        visible, [](const VideoTakeEntry &e) { return e.take.createdAt; }, now());
    QList<RecordingsRowsModel::Row> rows;
    for (const auto &group : groups) {
        const bool collapsed = m_collapsedVideo.contains(group.key);
        rows.append({kDay, group.key,
                     QVariantMap{{QStringLiteral("label"), group.label},
                                 {QStringLiteral("count"), int(group.items.size())},
                                 {QStringLiteral("collapsed"), collapsed}}});
        if (collapsed)
            continue;
        for (qsizetype i = 0; i < group.items.size(); i += 2) {
            QVariantList pair;
            for (qsizetype j = i; j < std::min(i + 2, group.items.size()); ++j) {
                const VideoTakeEntry &e = group.items.at(j);
                askPoster(e);
                pair << QVariantMap{
                    {QStringLiteral("id"), e.take.id},
                    {QStringLiteral("title"), e.scriptTitle},
                    {QStringLiteral("line"), recordingviews::takeLabel(e.number, e.count) + QStringLiteral(" · ") +
                                                 recordingviews::timeOfDay(e.take.createdAt)},
                    {QStringLiteral("duration"), RecordingsController::formatDuration(e.take.duration())},
                    {QStringLiteral("favourite"), e.take.favourite},
                    {QStringLiteral("poster"), m_posters.value(e.take.id)},
                };
            }
            rows.append(
                {QStringLiteral("takes"), group.items.at(i).take.id, QVariantMap{{QStringLiteral("takes"), pair}}});
        }
    }
    m_videoRows.apply(std::move(rows));
}

std::optional<VideoTakeEntry> RecordingsScreenModel::entryById(const QString &takeId) const {
    for (const VideoTakeEntry &e : m_videos->visible()) {
        if (e.take.id == takeId)
            return e;
    }
    return std::nullopt;
}

QString RecordingsScreenModel::takeTitle(const QString &takeId) const {
    const auto entry = entryById(takeId);
    return entry ? entry->scriptTitle : QString();
}

QString RecordingsScreenModel::renameLine(const QString &takeId) const {
    const auto entry = entryById(takeId);
    const qint64 count = entry ? entry->count : 0;
    return QStringLiteral("Takes are named after their script, so this renames all ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" take") : QStringLiteral(" takes")) + QStringLiteral(" of it.");
}

void RecordingsScreenModel::toggleVideoDay(const QString &key) {
    if (!m_collapsedVideo.remove(key))
        m_collapsedVideo.insert(key);
    rebuildVideo();
}

void RecordingsScreenModel::reloadVideo() { spawn(m_videos->reload()); }

void RecordingsScreenModel::loadMoreVideo() { m_videos->loadMore(); }

void RecordingsScreenModel::toggleFavourite(const QString &takeId) {
    if (const auto entry = entryById(takeId))
        spawn(m_videos->toggleFavourite(*entry));
}

void RecordingsScreenModel::renameScript(const QString &takeId, const QString &title) {
    if (const auto entry = entryById(takeId))
        spawn(m_videos->rename(*entry, title));
}

void RecordingsScreenModel::deleteTake(const QString &takeId) {
    if (const auto entry = entryById(takeId))
        spawn(m_videos->deleteTake(*entry));
}

void RecordingsScreenModel::saveToPhotos(const QString &takeId) {
    const auto entry = entryById(takeId);
    if (!entry)
        return;
    const std::weak_ptr<int> alive = m_alive;
    spawn([](RecordingsScreenModel *self, std::weak_ptr<int> alive, TeleprompterTake take) -> QCoro::Task<void> {
        auto saving = TakeExport::saveToGallery(take);
        const std::optional<QString> failure = co_await std::move(saving);
        if (!alive.expired())
            self->showMessage(QStringLiteral("Save to Photos"),
                              failure.value_or(QStringLiteral("Saved to your Quillmere album.")));
    }(this, alive, entry->take));
}

QString RecordingsScreenModel::playTake(const QString &takeId) {
    const auto entry = entryById(takeId);
    if (!entry)
        return {};
    const QString path = TeleprompterStore::resolveTakePath(entry->take.storedPath);
    if (QFileInfo(path).isFile())
        return path;
    showMessage(QStringLiteral("Video"), QStringLiteral("That file is no longer on this device."));
    spawn(m_videos->reload());
    return {};
}

} // namespace qm
