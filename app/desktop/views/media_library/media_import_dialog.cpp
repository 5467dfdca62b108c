#include "desktop/views/media_library/media_import_dialog.h"

#include "desktop/views/media_library/media_library_page.h"
#include "foundation/async.h"
#include "services/local/local_service.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

qint64 wholeNumber(const QVariant &v) { return qint64(v.toDouble()); }

} // namespace

ScanResult ScanResult::fromJson(const QVariantMap &map) {
    ScanResult r;
    r.source = map.value(QStringLiteral("source")).toString();
    r.files = wholeNumber(map.value(QStringLiteral("files")));
    r.bytes = wholeNumber(map.value(QStringLiteral("bytes")));
    for (const QVariant &k : map.value(QStringLiteral("kinds")).toList()) {
        const QVariantMap m = k.toMap();
        r.kinds.insert(m.value(QStringLiteral("kind")).toString(),
                       {wholeNumber(m.value(QStringLiteral("count"))), wholeNumber(m.value(QStringLiteral("bytes")))});
    }
    const QVariantMap skipped = map.value(QStringLiteral("skipped")).toMap();
    r.unsupported = wholeNumber(skipped.value(QStringLiteral("unsupported")));
    r.sequenceFrames = wholeNumber(skipped.value(QStringLiteral("sequenceFrames")));
    // A map in the order received: an extension named again takes the later count in its place.
    for (const QVariant &e : skipped.value(QStringLiteral("unsupportedExts")).toList()) {
        const QVariantMap m = e.toMap();
        const QString ext = m.value(QStringLiteral("ext")).toString();
        const qint64 count = wholeNumber(m.value(QStringLiteral("count")));
        const auto known = std::find_if(r.unsupportedExts.begin(), r.unsupportedExts.end(),
                                        [&](const QPair<QString, qint64> &p) { return p.first == ext; });
        if (known != r.unsupportedExts.end())
            known->second = count;
        else
            r.unsupportedExts.append({ext, count});
    }
    return r;
}

MediaImportDialogModel::MediaImportDialogModel(QObject *parent) : QObject(parent) {}

MediaImportDialogModel::~MediaImportDialogModel() {
    m_closed = true;
    m_watch.cancel();
}

void MediaImportDialogModel::setMessage(std::optional<QString> message) {
    m_message = std::move(message);
    Q_EMIT changed();
}

void MediaImportDialogModel::open() { spawn(openNow()); }

QCoro::Task<void> MediaImportDialogModel::openNow() {
    QPointer<MediaImportDialogModel> self(this);
    try {
        auto listing = LocalMediaLibrary::importSources();
        const QList<ImportSource> sources = co_await std::move(listing);
        if (!self)
            co_return;
        auto typing = LocalMediaLibrary::importTypes();
        const QList<ImportType> types = co_await std::move(typing);
        if (!self || m_closed)
            co_return;
        m_sources = sources;
        m_types = types;
        m_selected.clear();
        for (const ImportType &t : std::as_const(m_types)) {
            if (t.ready() && !m_selected.contains(t.group))
                m_selected << t.group;
        }
        Q_EMIT changed();
    } catch (const LocalServiceException &e) {
        if (self && !m_closed)
            setMessage(e.message());
    }
}

QString MediaImportDialogModel::title() const {
    if (m_step == QLatin1String("scanning"))
        return QStringLiteral("Looking through your folder");
    if (m_step == QLatin1String("choose"))
        return QStringLiteral("What should we bring in?");
    if (m_step == QLatin1String("importing"))
        return QStringLiteral("Copying into your library");
    if (m_step == QLatin1String("done"))
        return QStringLiteral("Import finished");
    return QStringLiteral("Add media to your library");
}

QVariantList MediaImportDialogModel::places() const {
    QVariantList out;
    for (const ImportSource &s : m_sources) {
        if (s.kind == QLatin1String("home"))
            out << QVariantMap{{QStringLiteral("label"), s.label}, {QStringLiteral("path"), s.path}};
    }
    return out;
}

QVariantList MediaImportDialogModel::drives() const {
    QVariantList out;
    for (const ImportSource &s : m_sources) {
        if (s.kind == QLatin1String("drive"))
            out << QVariantMap{{QStringLiteral("label"), s.label}, {QStringLiteral("path"), s.path}};
    }
    return out;
}

void MediaImportDialogModel::startScan(const QString &path) {
    if (!path.trimmed().isEmpty())
        spawn(startScanNow(path));
}

QCoro::Task<void> MediaImportDialogModel::startScanNow(QString path) {
    QPointer<MediaImportDialogModel> self(this);
    ++m_round;
    m_watch.cancel();
    m_source = path;
    m_step = QStringLiteral("scanning");
    m_message.reset();
    m_scan.reset();
    m_found = 0;
    m_phase = QStringLiteral("looking through ") + path;
    Q_EMIT changed();
    try {
        auto starting = LocalMediaLibrary::startScan(path, m_includeSequences);
        const QString job = co_await std::move(starting);
        if (!self || m_closed || m_step != QLatin1String("scanning") || m_source != path)
            co_return;
        follow(job, true);
    } catch (const LocalServiceException &e) {
        if (!self || m_closed)
            co_return;
        m_step = QStringLiteral("pickSource");
        setMessage(e.message());
    }
}

void MediaImportDialogModel::follow(const QString &job, bool isScan) {
    m_watch.cancel();
    const quint64 round = ++m_round;
    QPointer<MediaImportDialogModel> self(this);
    StreamHandlers<QVariantMap> handlers;
    handlers.onValue = [self, round, isScan](const QVariantMap &record) {
        if (!self)
            return;
        if (isScan)
            self->onScanRecord(record, round);
        else
            self->onImportRecord(record, round);
    };
    m_watch = LocalMediaLibrary::watchIndex(job, std::move(handlers));
}

void MediaImportDialogModel::onScanRecord(const QVariantMap &record, quint64 round) {
    if (m_closed || round != m_round || m_step != QLatin1String("scanning"))
        return;
    const QVariantMap progress = record.value(QStringLiteral("progress")).toMap();
    if (progress.contains(QStringLiteral("done")))
        m_found = wholeNumber(progress.value(QStringLiteral("done")));
    if (progress.contains(QStringLiteral("phase")))
        m_phase = progress.value(QStringLiteral("phase")).toString();
    if (record.value(QStringLiteral("state")).toString() == QLatin1String("running")) {
        Q_EMIT changed();
        return;
    }
    const QVariant result = progress.value(QStringLiteral("result"));
    if (result.typeId() == QMetaType::QVariantMap) {
        m_scan = ScanResult::fromJson(result.toMap());
        m_step = QStringLiteral("choose");
        m_selected.erase(
            std::remove_if(m_selected.begin(), m_selected.end(), [this](const QString &g) { return countFor(g) == 0; }),
            m_selected.end());
        Q_EMIT changed();
        return;
    }
    const QString message = record.value(QStringLiteral("message")).toString();
    m_step = QStringLiteral("pickSource");
    setMessage(message.isEmpty() ? QStringLiteral("The scan did not finish.") : message);
}

void MediaImportDialogModel::toPickSource() {
    ++m_round;
    m_watch.cancel();
    m_step = QStringLiteral("pickSource");
    Q_EMIT changed();
}

QList<ImportType> MediaImportDialogModel::distinctTypes() const {
    QList<ImportType> out;
    QSet<QString> seen;
    for (const ImportType &t : m_types) {
        if (!seen.contains(t.group)) {
            seen.insert(t.group);
            out << t;
        }
    }
    return out;
}

ImportType MediaImportDialogModel::typeOf(const QString &group) const {
    for (const ImportType &t : m_types) {
        if (t.group == group)
            return t;
    }
    ImportType empty;
    empty.status.clear();
    empty.searchable.clear();
    return empty;
}

qint64 MediaImportDialogModel::countFor(const QString &group) const {
    if (!m_scan)
        return 0;
    qint64 n = 0;
    for (const QString &kind : typeOf(group).kinds)
        n += m_scan->kinds.value(kind).first;
    return n;
}

qint64 MediaImportDialogModel::bytesFor(const QString &group) const {
    if (!m_scan)
        return 0;
    qint64 n = 0;
    for (const QString &kind : typeOf(group).kinds)
        n += m_scan->kinds.value(kind).second;
    return n;
}

qint64 MediaImportDialogModel::selectedFiles() const {
    qint64 n = 0;
    for (const QString &g : m_selected)
        n += countFor(g);
    return n;
}

qint64 MediaImportDialogModel::selectedBytes() const {
    qint64 n = 0;
    for (const QString &g : m_selected)
        n += bytesFor(g);
    return n;
}

QString MediaImportDialogModel::scanLine() const {
    if (!m_scan)
        return {};
    return MediaLibraryPage::fmtCount(m_scan->files) + QStringLiteral(" usable files · ") +
           MediaLibraryPage::fmtBytes(m_scan->bytes);
}

QString MediaImportDialogModel::nothingLine() const {
    if (!m_scan || m_scan->unsupported < 1)
        return QStringLiteral("The folder appears to be empty.");
    QString line =
        MediaLibraryPage::fmtCount(m_scan->unsupported) + QStringLiteral(" files were of types we do not import");
    if (!m_scan->unsupportedExts.isEmpty()) {
        QStringList exts;
        for (qsizetype i = 0; i < m_scan->unsupportedExts.size() && i < 6; ++i)
            exts << m_scan->unsupportedExts.at(i).first;
        line += QStringLiteral(" (") + exts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return line + QLatin1Char('.');
}

QVariantList MediaImportDialogModel::typeRows() const {
    QVariantList out;
    for (const ImportType &t : distinctTypes()) {
        if (!t.ready() || countFor(t.group) <= 0)
            continue;
        out << QVariantMap{
            {QStringLiteral("group"), t.group},
            {QStringLiteral("label"), t.label},
            {QStringLiteral("caption"), MediaLibraryPage::fmtCount(countFor(t.group)) + QStringLiteral(" · ") +
                                            MediaLibraryPage::fmtBytes(bytesFor(t.group))},
            {QStringLiteral("byMeaning"), t.searchableByMeaning()},
            {QStringLiteral("pill"),
             t.searchableByMeaning() ? QStringLiteral("searchable by description") : QStringLiteral("by name & tags")},
            {QStringLiteral("note"), t.note.value_or(QString())},
            {QStringLiteral("selected"), m_selected.contains(t.group)}};
    }
    return out;
}

QString MediaImportDialogModel::notFoundLine() const {
    QStringList labels;
    for (const ImportType &t : distinctTypes()) {
        if (t.ready() && countFor(t.group) == 0)
            labels << t.label;
    }
    return labels.isEmpty() ? QString()
                            : QStringLiteral("Not found in this folder: ") + labels.join(QStringLiteral(", "));
}

QString MediaImportDialogModel::sequenceLabel() const {
    if (!m_scan || m_scan->sequenceFrames <= 0)
        return {};
    return QStringLiteral("Also import ") + MediaLibraryPage::fmtCount(m_scan->sequenceFrames) +
           QStringLiteral(" rendered sequence frames");
}

QVariantList MediaImportDialogModel::notReady() const {
    QVariantList out;
    for (const ImportType &t : distinctTypes()) {
        if (!t.ready())
            out << QVariantMap{{QStringLiteral("label"), t.label},
                               {QStringLiteral("note"), t.note.value_or(QString())}};
    }
    return out;
}

bool MediaImportDialogModel::offers3d() const {
    for (const ImportType &t : distinctTypes()) {
        if (!t.ready() && t.group == QLatin1String("3d"))
            return true;
    }
    return false;
}

void MediaImportDialogModel::toggleGroup(const QString &group) { setGroup(group, !m_selected.contains(group)); }

void MediaImportDialogModel::setGroup(const QString &group, bool on) {
    if (on && !m_selected.contains(group))
        m_selected << group;
    else if (!on)
        m_selected.removeAll(group);
    Q_EMIT changed();
}

void MediaImportDialogModel::setMove(bool on) {
    m_move = on;
    Q_EMIT changed();
}
void MediaImportDialogModel::setIncludeSequences(bool on) {
    m_includeSequences = on;
    Q_EMIT changed();
}
void MediaImportDialogModel::setInclude3d(bool on) {
    m_include3d = on;
    Q_EMIT changed();
}
void MediaImportDialogModel::setCollection(const QString &text) {
    m_collection = text;
    Q_EMIT changed();
}
void MediaImportDialogModel::setExtraTags(const QString &text) {
    m_extraTags = text;
    Q_EMIT changed();
}

QString MediaImportDialogModel::selectionLine() const {
    if (selectedFiles() <= 0)
        return {};
    return MediaLibraryPage::fmtCount(selectedFiles()) + QStringLiteral(" files · ") +
           MediaLibraryPage::fmtBytes(selectedBytes());
}

void MediaImportDialogModel::startImport() {
    if (canStart())
        spawn(startImportNow());
}

QCoro::Task<void> MediaImportDialogModel::startImportNow() {
    if (m_source.isEmpty())
        co_return;
    QPointer<MediaImportDialogModel> self(this);
    m_step = QStringLiteral("importing");
    m_message.reset();
    m_importDone = 0;
    m_importTotal.reset();
    m_importPhase = QStringLiteral("starting");
    Q_EMIT changed();
    LocalImport request;
    request.path = m_source;
    request.only = m_selected;
    const QString collection = m_collection.trimmed();
    if (!collection.isEmpty())
        request.collection = collection;
    for (const QString &tag : m_extraTags.split(QLatin1Char(','))) {
        if (!tag.trimmed().isEmpty())
            request.extraTags << tag.trimmed();
    }
    request.move = m_move;
    request.includeSequences = m_includeSequences;
    request.include3d = m_include3d;
    try {
        auto starting = LocalMediaLibrary::startImport(request);
        const QString job = co_await std::move(starting);
        if (!self || m_closed)
            co_return;
        m_job = job;
        m_imported = true;
        follow(job, false);
        Q_EMIT changed();
    } catch (const LocalServiceException &e) {
        if (!self || m_closed)
            co_return;
        m_step = QStringLiteral("choose");
        setMessage(e.message());
    }
}

void MediaImportDialogModel::onImportRecord(const QVariantMap &record, quint64 round) {
    if (m_closed || round != m_round || m_step != QLatin1String("importing"))
        return;
    const QVariantMap progress = record.value(QStringLiteral("progress")).toMap();
    if (progress.contains(QStringLiteral("done")))
        m_importDone = wholeNumber(progress.value(QStringLiteral("done")));
    if (progress.contains(QStringLiteral("total")))
        m_importTotal = wholeNumber(progress.value(QStringLiteral("total")));
    if (progress.contains(QStringLiteral("phase")))
        m_importPhase = progress.value(QStringLiteral("phase")).toString();
    const QString state = record.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("running")) {
        Q_EMIT changed();
        return;
    }
    QStringList lines;
    for (const QVariant &line : progress.value(QStringLiteral("logTail")).toList()) {
        if (!line.toString().trimmed().isEmpty())
            lines << line.toString();
    }
    m_log = lines.mid(std::max<qsizetype>(0, lines.size() - 6)).join(QLatin1Char('\n'));
    m_step = QStringLiteral("done");
    if (state == QLatin1String("failed")) {
        const QString message = record.value(QStringLiteral("message")).toString();
        m_message = message.isEmpty() ? QStringLiteral("The import failed.") : message;
    } else if (state == QLatin1String("cancelled")) {
        // "Stop import" ends the job as cancelled: what it copied stays, the rest was
        // never brought in, so the screen must not say the media is in the library.
        const QString message = record.value(QStringLiteral("message")).toString();
        m_message = message.isEmpty() ? QStringLiteral("The import was stopped before it finished.") : message;
    }
    Q_EMIT changed();
}

double MediaImportDialogModel::importProgress() const {
    if (!m_importTotal || *m_importTotal < 1)
        return -1;
    return std::clamp(double(m_importDone) / double(*m_importTotal), 0.0, 1.0);
}

QString MediaImportDialogModel::importLine() const {
    if (m_importTotal)
        return MediaLibraryPage::fmtCount(m_importDone) + QStringLiteral(" of ") +
               MediaLibraryPage::fmtCount(*m_importTotal);
    return MediaLibraryPage::fmtCount(m_importDone) + QStringLiteral(" processed");
}

void MediaImportDialogModel::stopImport() {
    if (m_job)
        MediaLibraryPage::cancelJob(*m_job);
}

void MediaImportDialogModel::close(bool finished) {
    if (m_closed)
        return;
    m_closed = true;
    ++m_round;
    m_watch.cancel();
    Q_EMIT closed(finished || m_imported);
}

} // namespace qm
