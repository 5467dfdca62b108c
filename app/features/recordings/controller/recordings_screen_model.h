#pragma once
// What the recordings screen shows of its two controllers, which it owns while it is
// open: the audio library as rows of days and recordings (collapsible days, paging,
// each recording's segments and heart rate on demand), the video library as rows of
// days and poster pairs, the capture buttons' answers, and one snack bar line.

#include "features/recordings/controller/recordings_controller.h"
#include "features/recordings/controller/video_library_controller.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

// Rows of a day-grouped library: a "day" header row, then its item rows.
class RecordingsRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    struct Row {
        QString kind; // "day", "recording" or "takes"
        QString key;  // the day key, the recording id, or the first take's id
        QVariantMap data;
        bool operator==(const Row &) const = default;
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Moves to rows with the fewest changes: rows added at the end are inserted, rows
    // whose content changed are updated, anything else resets the model.
    void apply(QList<Row> rows);
    // Rows added at the end, and one row changed before them (-1: none).
    void append(QList<Row> rows, int changedRow, const QVariantMap &changedData);
    void updateRow(int row, const QVariantMap &data);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

class RecordingsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *audioRows READ audioRows CONSTANT)
    Q_PROPERTY(QObject *videoRows READ videoRows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY audioStateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY audioStateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY audioStateChanged)
    Q_PROPERTY(int audioCount READ audioCount NOTIFY audioStateChanged)
    Q_PROPERTY(QString audioSummary READ audioSummary NOTIFY audioStateChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY audioStateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY audioStateChanged)
    Q_PROPERTY(bool videoLoading READ videoLoading NOTIFY videoStateChanged)
    Q_PROPERTY(bool videoLoadFailed READ videoLoadFailed NOTIFY videoStateChanged)
    Q_PROPERTY(bool videoHasMore READ videoHasMore NOTIFY videoStateChanged)
    Q_PROPERTY(bool videoLoadingMore READ videoLoadingMore NOTIFY videoStateChanged)
    Q_PROPERTY(int videoCount READ videoCount NOTIFY videoStateChanged)
    Q_PROPERTY(int videoShown READ videoShown NOTIFY videoStateChanged)
    Q_PROPERTY(QString videoMeta READ videoMeta NOTIFY videoStateChanged)
    Q_PROPERTY(QString videoSummary READ videoSummary NOTIFY videoStateChanged)
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QString messageTitle READ messageTitle NOTIFY messageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(int messageSerial READ messageSerial NOTIFY messageChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
public:
    explicit RecordingsScreenModel(QObject *parent = nullptr);
    ~RecordingsScreenModel() override;

    QObject *audioRows() { return &m_audioRows; }
    QObject *videoRows() { return &m_videoRows; }
    RecordingsController *recordings() const { return m_recordings.get(); }
    VideoLibraryController *videos() const { return m_videos.get(); }

    bool loading() const { return m_recordings->loading(); }
    bool hasMore() const { return m_recordings->hasMore(); }
    bool loadingMore() const { return m_recordings->loadingMore(); }
    int audioCount() const { return int(m_recordings->sessions().size()); }
    QString audioSummary() const {
        return QString::number(audioCount()) +
               (audioCount() == 1 ? QStringLiteral(" recording") : QStringLiteral(" recordings"));
    }
    bool isRecording() const { return m_recordings->isRecording(); }
    QString elapsedText() const { return RecordingsController::formatDuration(m_recordings->elapsed()); }
    bool videoLoading() const { return m_videos->loading(); }
    bool videoLoadFailed() const { return m_videos->loadFailed(); }
    bool videoHasMore() const { return m_videos->hasMore(); }
    bool videoLoadingMore() const { return m_videos->loadingMore(); }
    int videoCount() const { return int(m_videos->count()); }
    int videoShown() const { return int(m_videos->visible().size()); }
    QString videoMeta() const;
    QString videoSummary() const {
        return QString::number(videoCount()) + (videoCount() == 1 ? QStringLiteral(" take") : QStringLiteral(" takes"));
    }
    QString tab() const { return m_tab; }
    QString messageTitle() const { return m_messageTitle; }
    QString message() const { return m_message; }
    int messageSerial() const { return m_messageSerial; }
    QVariantList languages() const;

    // Tabs and capture.
    Q_INVOKABLE void select(const QString &tab);
    Q_INVOKABLE void recordAudio();
    Q_INVOKABLE void recordVideo();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void dismissMessage();

    // The audio library.
    Q_INVOKABLE void toggleDay(const QString &key);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void togglePlayback(const QString &recordingId);
    Q_INVOKABLE void rename(const QString &recordingId, const QString &title);
    Q_INVOKABLE void deleteRecording(const QString &recordingId);
    Q_INVOKABLE QString titleOf(const QString &recordingId) const;
    // One recording's heart-rate card: {shown, avg, min, max, hasTimeline, timeline, energy}.
    Q_INVOKABLE QVariantMap heartRate(const QString &recordingId) const;
    // The expanded recording's segments, in order, each with what its tile shows.
    Q_INVOKABLE QVariantList segments(const QString &recordingId) const;
    // The line shown while a recording has no segments yet.
    Q_INVOKABLE QString segmentsWaitingLine(const QString &recordingId) const;
    Q_INVOKABLE void transcribe(const QString &recordingId, const QString &segmentId);
    Q_INVOKABLE void reTranscribe(const QString &recordingId, const QString &segmentId, const QString &code);
    Q_INVOKABLE void split(const QString &recordingId, const QString &segmentId);
    Q_INVOKABLE void setLanguage(const QString &recordingId, const QString &segmentId, const QString &code);
    Q_INVOKABLE int languageIndex(const QString &code) const;

    // The video library.
    Q_INVOKABLE void toggleVideoDay(const QString &key);
    Q_INVOKABLE void reloadVideo();
    Q_INVOKABLE void loadMoreVideo();
    Q_INVOKABLE void toggleFavourite(const QString &takeId);
    Q_INVOKABLE void renameScript(const QString &takeId, const QString &title);
    Q_INVOKABLE void deleteTake(const QString &takeId);
    Q_INVOKABLE void saveToPhotos(const QString &takeId);
    // The take's video file when it is still there; else says so, reloads and gives "".
    Q_INVOKABLE QString playTake(const QString &takeId);
    Q_INVOKABLE QString takeTitle(const QString &takeId) const;
    // "Takes are named after their script, so this renames all 3 takes of it."
    Q_INVOKABLE QString renameLine(const QString &takeId) const;

    // A snack bar on the recordings screen from a page opened over it (it outlives that page).
    Q_INVOKABLE void say(const QString &title, const QString &text) { showMessage(title, text); }

    // "2024-03-07"-style days are counted from this time (the clock's now by default).
    void setNowForTests(const QDateTime &now) { m_nowForTests = now; }

Q_SIGNALS:
    void audioStateChanged();
    void videoStateChanged();
    void tabChanged();
    void messageChanged();
    void segmentsChanged(const QString &recordingId);

private:
    QDateTime now() const;
    void showMessage(const QString &title, const QString &text);
    void rebuildAudio();
    bool appendAudio();
    void refreshAudioFlags();
    void updateRecordingRow(const QString &id, const QVariantMap &data);
    void rebuildVideo();
    QVariantMap recordingRow(const RecordingSession &recording) const;
    std::optional<RecordingSession> recordingById(const QString &id) const;
    std::optional<RecordingSegment> segmentById(const QString &recordingId, const QString &segmentId) const;
    std::optional<VideoTakeEntry> entryById(const QString &takeId) const;
    QCoro::Task<void> answer(QString title, QCoro::Task<QString> task);
    void askPoster(const VideoTakeEntry &entry);

    std::shared_ptr<RecordingsController> m_recordings;
    std::shared_ptr<VideoLibraryController> m_videos;
    RecordingsRowsModel m_audioRows;
    RecordingsRowsModel m_videoRows;
    QHash<QString, int> m_audioRowOf;
    // Each listed recording's row as last worked out, kept while the recording, its
    // segments, the playing one and the uploads stay as they were.
    struct CachedRow {
        RecordingSession recording;
        QVariantMap data;
    };
    QHash<QString, CachedRow> m_rowCache;
    // What the rows were built from: the recordings in order, and the last day's key,
    // label and count, so that a page of older recordings only adds rows.
    QStringList m_builtIds;
    QString m_lastDayKey;
    int m_lastDayRow = -1;
    int m_lastDayCount = 0;
    QString m_lastDayLabel;
    std::optional<QString> m_shownPlaying;
    QSet<QString> m_shownUploading;
    QSet<QString> m_collapsedAudio;
    QSet<QString> m_collapsedVideo;
    QHash<QString, QString> m_posters;
    QSet<QString> m_postersAsked;
    QString m_tab = QStringLiteral("audio");
    QString m_messageTitle, m_message;
    int m_messageSerial = 0;
    QDateTime m_nowForTests;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
