#pragma once
// Bringing media from a folder or a drive into the local media library, in five steps:
// pick a source, let the local service scan it (it only counts, nothing is copied),
// choose which kinds of media to bring in and how, follow the import job, and see how
// it ended. All work on disk is the service's; nothing is uploaded. The dialog follows
// one job at a time, and updates that arrive after it moved on or closed are dropped.

#include "core/shared_stream.h"
#include "services/local/media/media_library.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// A finished scan, from the "result" map of the scan job's last record.
struct ScanResult {
    QString source;
    qint64 files = 0;
    qint64 bytes = 0;
    QHash<QString, QPair<qint64, qint64>> kinds; // kind -> (count, bytes)
    qint64 unsupported = 0;
    qint64 sequenceFrames = 0;
    QList<QPair<QString, qint64>> unsupportedExts;
    static ScanResult fromJson(const QVariantMap &map);
};

class MediaImportDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // "pickSource", "scanning", "choose", "importing", "done".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QVariantList places READ places NOTIFY changed)
    Q_PROPERTY(QVariantList drives READ drives NOTIFY changed)
    Q_PROPERTY(QString foundLine READ foundLine NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString sourcePath READ sourcePath NOTIFY changed)
    Q_PROPERTY(QString scanLine READ scanLine NOTIFY changed)
    Q_PROPERTY(bool nothingUsable READ nothingUsable NOTIFY changed)
    Q_PROPERTY(QString nothingLine READ nothingLine NOTIFY changed)
    Q_PROPERTY(QVariantList typeRows READ typeRows NOTIFY changed)
    Q_PROPERTY(QString notFoundLine READ notFoundLine NOTIFY changed)
    Q_PROPERTY(QString sequenceLabel READ sequenceLabel NOTIFY changed)
    Q_PROPERTY(QVariantList notReady READ notReady NOTIFY changed)
    Q_PROPERTY(bool offers3d READ offers3d NOTIFY changed)
    Q_PROPERTY(bool move READ move WRITE setMove NOTIFY changed)
    Q_PROPERTY(bool includeSequences READ includeSequences WRITE setIncludeSequences NOTIFY changed)
    Q_PROPERTY(bool include3d READ include3d WRITE setInclude3d NOTIFY changed)
    Q_PROPERTY(QString collection READ collection WRITE setCollection NOTIFY changed)
    Q_PROPERTY(QString extraTags READ extraTags WRITE setExtraTags NOTIFY changed)
    Q_PROPERTY(QString selectionLine READ selectionLine NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY changed)
    Q_PROPERTY(QString importLine READ importLine NOTIFY changed)
    Q_PROPERTY(QString importPhase READ importPhase NOTIFY changed)
    Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY changed)
    Q_PROPERTY(QString logText READ logText NOTIFY changed)

public:
    explicit MediaImportDialogModel(QObject *parent = nullptr);
    ~MediaImportDialogModel() override;

    // On opening: the sources, then the types.
    Q_INVOKABLE void open();
    QCoro::Task<void> openNow();
    Q_INVOKABLE void startScan(const QString &path);
    QCoro::Task<void> startScanNow(QString path);
    // "Stop" while scanning, and "Back"/"Change": to the source step.
    Q_INVOKABLE void toPickSource();
    Q_INVOKABLE void toggleGroup(const QString &group);
    Q_INVOKABLE void setGroup(const QString &group, bool on);
    Q_INVOKABLE void startImport();
    QCoro::Task<void> startImportNow();
    Q_INVOKABLE void stopImport();
    // Closing: with true after "Run in background" and "Done", else whether an import
    // was started here.
    Q_INVOKABLE void close(bool finished);

    QString step() const { return m_step; }
    QString title() const;
    QString message() const { return m_message.value_or(QString()); }
    QVariantList places() const;
    QVariantList drives() const;
    QString foundLine() const { return QString::number(m_found) + QStringLiteral(" media files found so far"); }
    QString phase() const { return m_phase; }
    QString sourcePath() const { return m_source; }
    QString scanLine() const;
    bool nothingUsable() const { return m_scan && m_scan->files < 1; }
    QString nothingLine() const;
    QVariantList typeRows() const;
    QString notFoundLine() const;
    QString sequenceLabel() const;
    QVariantList notReady() const;
    bool offers3d() const;
    bool move() const { return m_move; }
    void setMove(bool on);
    bool includeSequences() const { return m_includeSequences; }
    void setIncludeSequences(bool on);
    bool include3d() const { return m_include3d; }
    void setInclude3d(bool on);
    QString collection() const { return m_collection; }
    void setCollection(const QString &text);
    QString extraTags() const { return m_extraTags; }
    void setExtraTags(const QString &text);
    QString selectionLine() const;
    QString startLabel() const {
        return m_move ? QStringLiteral("Move into library") : QStringLiteral("Copy into library");
    }
    bool canStart() const { return selectedFiles() != 0 || m_include3d; }
    double importProgress() const;
    QString importLine() const;
    QString importPhase() const { return m_importPhase; }
    QString doneTitle() const {
        return m_message ? QStringLiteral("Import stopped") : QStringLiteral("Your media is in the library");
    }
    QString logText() const { return m_log; }
    bool imported() const { return m_imported; }
    QStringList selected() const { return m_selected; }

    qint64 countFor(const QString &group) const;
    qint64 bytesFor(const QString &group) const;
    qint64 selectedFiles() const;
    qint64 selectedBytes() const;

Q_SIGNALS:
    void changed();
    void closed(bool result);

private:
    // The first type of each group, in list order (a later type of a group already
    // named is not offered again).
    QList<ImportType> distinctTypes() const;
    ImportType typeOf(const QString &group) const;
    void follow(const QString &job, bool isScan);
    void onScanRecord(const QVariantMap &record, quint64 round);
    void onImportRecord(const QVariantMap &record, quint64 round);
    void setMessage(std::optional<QString> message);

    QString m_step = QStringLiteral("pickSource");
    std::optional<QString> m_message;
    QList<ImportSource> m_sources;
    QList<ImportType> m_types;
    QString m_source;
    std::optional<ScanResult> m_scan;
    qint64 m_found = 0;
    QString m_phase;
    QStringList m_selected;
    bool m_move = false;
    bool m_includeSequences = false;
    bool m_include3d = false;
    QString m_collection;
    QString m_extraTags;
    std::optional<QString> m_job;
    qint64 m_importDone = 0;
    std::optional<qint64> m_importTotal;
    QString m_importPhase;
    QString m_log;
    bool m_imported = false;
    bool m_closed = false;
    // Raised whenever the dialog stops following a job: older records are dropped.
    quint64 m_round = 0;
    StreamSubscription m_watch;
};

} // namespace qm
