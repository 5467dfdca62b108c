#include "desktop/views/media_library/media_library_page.h"

#include "core/failure_words.h"
#include "desktop/views/media_library/media_asset_preview.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/local/local_service.h"

#include <QAudioOutput>
#include <QLocale>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

std::optional<MediaLibraryPage::Player> &testPlayer() {
    static std::optional<MediaLibraryPage::Player> player;
    return player;
}

QVariantMap kindChip(const char *label, const char *kind, const char *icon) {
    return {{QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("icon"), QString::fromUtf8(icon)}};
}

} // namespace

// The pane's hooks: the test's, else the default ones (media_library_detail.cpp).
MediaLibraryPage::PaneHooks paneHooks();

// ---- the grid's rows ----

int MediaLibraryAssets::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rowsFor(m_count); }

int MediaLibraryAssets::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QHash<int, QByteArray> MediaLibraryAssets::roleNames() const {
    static const QHash<int, QByteArray> names{
        {IdRole, "assetId"},        {NameRole, "name"},       {MetaRole, "meta"},      {KindRole, "kind"},
        {IconRole, "icon"},         {AudioRole, "audio"},     {ThumbRole, "thumb"},    {MatchRole, "matched"},
        {SelectedRole, "selected"}, {PlayingRole, "playing"}, {PresentRole, "present"}};
    return names;
}

void MediaLibraryAssets::setColumns(int columns) {
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    endResetModel();
    Q_EMIT columnsChanged();
}

MediaLibraryAssets::Row MediaLibraryAssets::rowFor(const LocalAsset &a) const {
    return {MediaLibraryPage::metaLine(a), MediaLibraryPage::iconFor(a.kind), m_page.thumbFor(a.id),
            a.kind.startsWith(QLatin1String("audio"))};
}

QVariant MediaLibraryAssets::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() >= m_columns)
        return {};
    const QList<LocalAsset> &items = m_page.items();
    const qsizetype at = qsizetype(index.row()) * m_columns + index.column();
    if (at >= items.size() || at >= m_rows.size() || at >= m_count) {
        // An empty cell after the last asset: blank texts, nothing to show.
        switch (role) {
        case AudioRole:
        case MatchRole:
        case SelectedRole:
        case PlayingRole:
        case PresentRole:
            return false;
        default:
            return QString();
        }
    }
    const LocalAsset &a = items.at(at);
    const Row &row = m_rows.at(at);
    switch (role) {
    case IdRole:
        return a.id;
    case NameRole:
        return a.name;
    case MetaRole:
        return row.meta;
    case KindRole:
        return a.kind;
    case IconRole:
        return row.icon;
    case AudioRole:
        return row.audio;
    case ThumbRole:
        return row.thumb;
    case MatchRole:
        return a.vectorScore.has_value();
    case SelectedRole:
        return m_page.selectedId() == a.id;
    case PlayingRole:
        return m_page.playingId() == a.id;
    case PresentRole:
        return true;
    default:
        return {};
    }
}

void MediaLibraryAssets::reset(int count) {
    beginResetModel();
    const QList<LocalAsset> &items = m_page.items();
    m_count = count;
    m_rows.clear();
    m_rows.reserve(count);
    for (int i = 0; i < count && i < items.size(); ++i)
        m_rows << rowFor(items.at(i));
    endResetModel();
}

void MediaLibraryAssets::appended(int from, int count) {
    if (count <= 0)
        return;
    const QList<LocalAsset> &items = m_page.items();
    const int rowsBefore = rowsFor(from);
    const int rowsAfter = rowsFor(from + count);
    m_rows.resize(from);
    for (int i = from; i < from + count && i < items.size(); ++i)
        m_rows << rowFor(items.at(i));
    // The row that was part filled gets its new assets; whole new rows follow it.
    if (rowsAfter > rowsBefore) {
        beginInsertRows({}, rowsBefore, rowsAfter - 1);
        m_count = from + count;
        endInsertRows();
    } else {
        m_count = from + count;
    }
    if (from % m_columns != 0)
        Q_EMIT dataChanged(index(from / m_columns, 0), index(from / m_columns, m_columns - 1));
}

void MediaLibraryAssets::refresh() {
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowsFor(m_count) - 1, m_columns - 1), {SelectedRole, PlayingRole});
}

// ---- the page ----

MediaLibraryPage::MediaLibraryPage(QObject *parent) : QObject(parent), m_debounce(new Timer(this)) {
    m_pane = paneHooks();
    connect(m_debounce, &Timer::timeout, this, [this] {
        m_debounce->stop();
        spawn(runSearch());
    });
    if (testPlayer()) {
        m_player = *testPlayer();
    } else {
        m_player.play = [this](const QString &url) {
            if (!m_media) {
                m_media = new QMediaPlayer(this);
                m_audio = new QAudioOutput(this);
                m_media->setAudioOutput(m_audio);
                connect(m_media, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
                    if (s == QMediaPlayer::EndOfMedia)
                        playbackCompleted();
                    else if (s == QMediaPlayer::InvalidMedia)
                        playbackFailed(m_media->errorString());
                });
                connect(m_media, &QMediaPlayer::errorOccurred, this,
                        [this](QMediaPlayer::Error, const QString &message) { playbackFailed(message); });
            }
            m_media->setSource(QUrl(url));
            m_media->play();
        };
        m_player.stop = [this] {
            if (m_media)
                m_media->stop();
        };
    }
}

MediaLibraryPage::~MediaLibraryPage() {
    m_debounce->stop();
    m_indexWatch.cancel();
    stopPlayer();
}

void MediaLibraryPage::setPlayerForTests(std::optional<Player> player) { testPlayer() = std::move(player); }

void MediaLibraryPage::boot() { spawn(bootNow()); }

void MediaLibraryPage::tryAgain() {
    m_available.reset();
    Q_EMIT changed();
    boot();
}

QCoro::Task<void> MediaLibraryPage::bootNow() {
    QPointer<MediaLibraryPage> self(this);
    const LibraryLocation location = LibraryLocationService::resolve();
    auto asking = LocalMediaLibrary::isAvailable();
    const bool available = co_await std::move(asking);
    if (!self)
        co_return;
    std::optional<QString> prefix;
    if (available) {
        auto reading = LocalMediaLibrary::mediaUrlPrefix();
        prefix = co_await std::move(reading);
        if (!self)
            co_return;
    }
    m_location = location;
    m_available = available;
    m_serviceInstalled = available || LocalService::instance().isInstalled();
    m_prefix = prefix;
    Q_EMIT changed();
    if (!available)
        co_return;
    auto refreshing = refreshStats();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    auto searching = runSearch();
    co_await std::move(searching);
}

QString MediaLibraryPage::serviceDownTextFor(bool installed) {
    return QString::fromLatin1(kServiceNeeded) + QLatin1Char(' ') +
           QString::fromLatin1(installed ? kStartsOnDemand : kNotInstalled);
}

QString MediaLibraryPage::state() const {
    if (!m_available)
        return QStringLiteral("booting");
    if (!*m_available)
        return QStringLiteral("serviceDown");
    if (!m_location || !m_location->path || m_location->path->isEmpty())
        return QStringLiteral("noLibrary");
    return QStringLiteral("ready");
}

void MediaLibraryPage::setError(const QString &text) {
    m_error = text;
    Q_EMIT changed();
}

void MediaLibraryPage::dismissError() {
    m_error.reset();
    Q_EMIT changed();
}

// ---- stats and indexing ----

QCoro::Task<void> MediaLibraryPage::refreshStats() {
    QPointer<MediaLibraryPage> self(this);
    try {
        auto reading = LocalMediaLibrary::stats();
        const LibraryStats stats = co_await std::move(reading);
        if (!self)
            co_return;
        m_stats = stats;
        m_error.reset();
        Q_EMIT changed();
    } catch (const LocalServiceException &e) {
        if (self)
            setError(e.message());
    }
}

QString MediaLibraryPage::totalsLine() const {
    if (!m_stats)
        return QStringLiteral("Reading your library…");
    return fmtCount(m_stats->total) + QStringLiteral(" assets  ·  ") + fmtBytes(m_stats->bytes) +
           QStringLiteral("  ·  ");
}

QString MediaLibraryPage::searchableLine() const {
    if (!m_stats)
        return {};
    return QString::number(m_stats->percent) + QStringLiteral("% searchable by description");
}

QString MediaLibraryPage::unreadableLine() const {
    if (!m_stats || m_stats->unreadable <= 0)
        return {};
    return fmtCount(m_stats->unreadable) + QStringLiteral(" unreadable");
}

QString MediaLibraryPage::unreadableTip() const {
    if (!m_stats)
        return {};
    QStringList lines;
    for (const auto &[count, reason] : m_stats->unreadableReasons)
        lines << QString::number(count) + QStringLiteral(" × ") + reason;
    return lines.join(QLatin1Char('\n'));
}

QString MediaLibraryPage::indexButton() const {
    if (!m_stats || m_stats->pending <= 0 || m_indexJob)
        return {};
    return QStringLiteral("Index ") + fmtCount(m_stats->pending) + QStringLiteral(" items");
}

QVariantList MediaLibraryPage::modalities() const {
    QVariantList out;
    if (!m_stats)
        return out;
    for (const LocalModalityStatus &m : m_stats->modalities) {
        QString line = fmtCount(m.embedded) + QStringLiteral(" of ") + fmtCount(m.total) + QStringLiteral(" indexed");
        if (!m.modelCached)
            line += QStringLiteral(" · model will download first");
        out << QVariantMap{{QStringLiteral("modality"), m.modality},
                           {QStringLiteral("label"), m.label()},
                           {QStringLiteral("line"), line},
                           {QStringLiteral("done"), m.embedded >= m.total}};
    }
    return out;
}

void MediaLibraryPage::startIndexing(const QString &modality) { spawn(startIndexingNow(modality)); }

QCoro::Task<void> MediaLibraryPage::startIndexingNow(QString modality) {
    QPointer<MediaLibraryPage> self(this);
    QString job;
    try {
        auto starting = LocalMediaLibrary::startIndexing(modality);
        job = co_await std::move(starting);
    } catch (const LocalServiceException &e) {
        if (self)
            setError(e.message());
        co_return;
    }
    if (!self)
        co_return;
    m_indexJob = job;
    m_indexPhase = QStringLiteral("starting");
    m_indexDone = 0;
    m_indexTotal.reset();
    m_indexWatch.cancel();
    StreamHandlers<QVariantMap> handlers;
    handlers.onValue = [self](const QVariantMap &event) {
        if (self)
            self->onIndexEvent(event);
    };
    m_indexWatch = LocalMediaLibrary::watchIndex(job, std::move(handlers));
    Q_EMIT changed();
}

void MediaLibraryPage::onIndexEvent(const QVariantMap &event) {
    const QVariantMap progress = event.value(QStringLiteral("progress")).toMap();
    if (progress.contains(QStringLiteral("done")))
        m_indexDone = std::llround(progress.value(QStringLiteral("done")).toDouble());
    if (progress.contains(QStringLiteral("total")))
        m_indexTotal = std::llround(progress.value(QStringLiteral("total")).toDouble());
    if (progress.contains(QStringLiteral("phase")))
        m_indexPhase = progress.value(QStringLiteral("phase")).toString();
    if (event.value(QStringLiteral("state")).toString() != QLatin1String("running")) {
        m_indexJob.reset();
        m_indexPhase.clear();
        Q_EMIT changed();
        QPointer<MediaLibraryPage> self(this);
        spawn([](QPointer<MediaLibraryPage> page) -> QCoro::Task<void> {
            auto refreshing = page->refreshStats();
            co_await std::move(refreshing);
            if (!page)
                co_return;
            auto searching = page->runSearch();
            co_await std::move(searching);
        }(self));
        return;
    }
    Q_EMIT changed();
}

void MediaLibraryPage::stopIndexing() {
    if (m_indexJob)
        cancelJob(*m_indexJob);
}

void MediaLibraryPage::cancelJob(const QString &job) {
    spawn([](QString id) -> QCoro::Task<void> {
        try {
            auto cancelling = LocalMediaLibrary::cancelIndexing(std::move(id));
            co_await std::move(cancelling);
        } catch (const LocalServiceException &) {
            // Stopping reports nothing; the job's own events tell how it ended.
        }
    }(job));
}

double MediaLibraryPage::indexProgress() const {
    if (!m_indexTotal || *m_indexTotal < 1)
        return -1;
    return std::clamp(double(m_indexDone) / double(*m_indexTotal), 0.0, 1.0);
}

QString MediaLibraryPage::indexLine() const {
    if (m_indexTotal)
        return QStringLiteral("Indexing ") + fmtCount(m_indexDone) + QStringLiteral(" of ") + fmtCount(*m_indexTotal) +
               QStringLiteral(" · ") + m_indexPhase;
    return QStringLiteral("Indexing · ") + m_indexPhase;
}

// ---- search ----

void MediaLibraryPage::setQuery(const QString &query) {
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    m_debounce->stop();
    m_debounce->start(kSearchDelayMs);
}

void MediaLibraryPage::searchNow() {
    m_debounce->stop();
    spawn(runSearch());
}

void MediaLibraryPage::clearQuery() {
    m_query.clear();
    Q_EMIT queryChanged();
    searchNow();
}

void MediaLibraryPage::setSort(const QString &sort) {
    m_sort = sort;
    Q_EMIT changed();
    searchNow();
}

void MediaLibraryPage::setKind(const QString &kind) {
    m_kind = kind;
    Q_EMIT changed();
    searchNow();
}

QCoro::Task<void> MediaLibraryPage::runSearch() {
    QPointer<MediaLibraryPage> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_items.clear();
    m_held.clear();
    m_allShown = false;
    m_selected.reset();
    m_assets.reset(0);
    Q_EMIT changed();
    LocalSearch request;
    request.kind = m_kind;
    request.limit = kPage;
    request.offset = 0;
    request.query = m_query.trimmed();
    request.sort = m_sort;
    try {
        auto searching = LocalMediaLibrary::search(request);
        const LocalSearchResult result = co_await std::move(searching);
        if (!self || generation != m_generation)
            co_return;
        m_last = result;
        m_items = result.items;
        for (const LocalAsset &a : std::as_const(m_items))
            m_held.insert(a.id);
        m_allShown = result.items.size() < kPage || m_items.size() >= result.total;
        m_loading = false;
        m_error.reset();
        m_assets.reset(int(m_items.size()));
        Q_EMIT changed();
    } catch (const LocalServiceException &e) {
        if (!self || generation != m_generation)
            co_return;
        m_loading = false;
        setError(e.message());
    }
}

void MediaLibraryPage::scrolled(double contentY, double viewHeight, double contentHeight) {
    // Called for every scrolled pixel: nothing is started while a page is on its way.
    if (m_loadingMore || m_allShown || m_loading || !m_last)
        return;
    if (contentHeight - (contentY + viewHeight) <= kMoreWithinPx)
        loadMore();
}

void MediaLibraryPage::loadMore() { spawn(loadMoreNow()); }

QCoro::Task<void> MediaLibraryPage::loadMoreNow() {
    // A further page follows a first one, never stands in for it.
    if (m_loadingMore || m_allShown || m_loading || !m_last)
        co_return;
    QPointer<MediaLibraryPage> self(this);
    const quint64 generation = m_generation;
    m_loadingMore = true;
    Q_EMIT changed();
    LocalSearch request;
    request.kind = m_kind;
    request.limit = kPage;
    request.offset = int(m_items.size());
    request.query = m_query.trimmed();
    request.sort = m_sort;
    try {
        auto searching = LocalMediaLibrary::search(request);
        const LocalSearchResult page = co_await std::move(searching);
        if (!self)
            co_return;
        m_loadingMore = false;
        if (generation != m_generation) {
            Q_EMIT changed();
            co_return;
        }
        // An asset the list already holds (the library changed between pages) is not
        // shown twice.
        const int from = int(m_items.size());
        for (const LocalAsset &a : page.items) {
            if (m_held.contains(a.id))
                continue;
            m_held.insert(a.id);
            m_items << a;
        }
        m_allShown = page.items.isEmpty() || m_items.size() >= page.total;
        m_assets.appended(from, int(m_items.size()) - from);
        Q_EMIT changed();
    } catch (const LocalServiceException &e) {
        if (!self)
            co_return;
        m_loadingMore = false;
        setError(e.message());
    }
}

QString MediaLibraryPage::modePill() const {
    if (!m_last || m_query.trimmed().isEmpty())
        return {};
    return m_last->vectorSearchActive ? QStringLiteral("by description") : QStringLiteral("by name only");
}

QString MediaLibraryPage::foundLine() const {
    if (!m_last)
        return {};
    return fmtCount(m_last->total) + QStringLiteral(" found");
}

QString MediaLibraryPage::footerLine() const {
    if (m_items.isEmpty() || m_loadingMore)
        return {};
    const qint64 total = m_last ? m_last->total : m_items.size();
    if (m_allShown)
        return QStringLiteral("All ") + fmtCount(total) + QStringLiteral(" shown");
    return QStringLiteral("Showing ") + fmtCount(m_items.size()) + QStringLiteral(" of ") + fmtCount(total);
}

QString MediaLibraryPage::emptyTitle() const {
    const QString q = m_query.trimmed();
    if (q.isEmpty())
        return QStringLiteral("Nothing here yet");
    return QStringLiteral("Nothing matched \"") + q + QLatin1Char('"');
}

QString MediaLibraryPage::emptyText() const {
    if (m_query.trimmed().isEmpty())
        return QStringLiteral("Add media to your library to get started.");
    if (m_last && m_last->vectorSearchActive)
        return QStringLiteral("Try fewer words, or a different description. Filters above may also be narrowing this "
                              "more than you expect.");
    return QStringLiteral("Only names and tags were searched for this. Indexing your media lets you search by "
                          "describing it.");
}

QVariantList MediaLibraryPage::chips() {
    return {kindChip("All", "all", "\uf00a"),
            kindChip("Sound", "audio", "\uf080"),
            kindChip("Images", "visual-image", "\uf03e"),
            kindChip("Video", "visual-video", "\uf008"),
            kindChip("VFX", "visual-vfx", "\ue2ca"),
            kindChip("HDRI", "visual-hdri", "\uf185"),
            kindChip("Templates", "template", "\uf009")};
}

QVariantList MediaLibraryPage::sorts() {
    auto entry = [](const char *label, const char *value) {
        return QVariantMap{{QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("value"), QString::fromLatin1(value)}};
    };
    return {entry("Best match", "relevance"), entry("Newest", "newest"), entry("Name", "name"),
            entry("Duration", "duration")};
}

void MediaLibraryPage::imported() {
    if (state() == QLatin1String("noLibrary")) {
        boot();
        return;
    }
    spawn([](QPointer<MediaLibraryPage> page) -> QCoro::Task<void> {
        auto refreshing = page->refreshStats();
        co_await std::move(refreshing);
        if (!page)
            co_return;
        auto searching = page->runSearch();
        co_await std::move(searching);
    }(QPointer<MediaLibraryPage>(this)));
}

// ---- selection, neighbours, playback ----

void MediaLibraryPage::select(const QString &id) {
    for (const LocalAsset &a : std::as_const(m_items)) {
        if (a.id == id) {
            m_selected = a;
            m_tagEditing = false;
            m_tagField.clear();
            m_assets.refresh();
            Q_EMIT changed();
            return;
        }
    }
}

void MediaLibraryPage::openPreview(const QString &id) {
    for (const LocalAsset &a : std::as_const(m_items)) {
        if (a.id != id)
            continue;
        QPointer<MediaLibraryPage> self(this);
        auto *preview = new MediaAssetPreviewModel(
            a,
            [self](const QString &from, int step) -> std::optional<LocalAsset> {
                if (!self)
                    return std::nullopt;
                return self->neighbourAsset(from, step);
            },
            this);
        connect(preview, &MediaAssetPreviewModel::closed, preview, &QObject::deleteLater);
        Q_EMIT previewOpened(preview);
        return;
    }
}

void MediaLibraryPage::closeDetail() {
    m_selected.reset();
    m_assets.refresh();
    Q_EMIT changed();
}

void MediaLibraryPage::replaceAsset(const LocalAsset &asset) {
    for (LocalAsset &a : m_items) {
        if (a.id == asset.id)
            a = asset;
    }
    if (m_selected && m_selected->id == asset.id)
        m_selected = asset;
    m_assets.reset(int(m_items.size()));
    Q_EMIT changed();
}

QVariantMap MediaLibraryPage::neighbour(const QString &id, int step) {
    const std::optional<LocalAsset> next = neighbourAsset(id, step);
    return next ? assetMap(*next) : QVariantMap();
}

std::optional<LocalAsset> MediaLibraryPage::neighbourAsset(const QString &id, int step) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return std::nullopt;
    const qsizetype next = at + step;
    if (next >= m_items.size() - kStepAhead)
        loadMore();
    if (next < 0 || next >= m_items.size())
        return std::nullopt;
    return m_items.at(next);
}

QVariantMap MediaLibraryPage::assetMap(const LocalAsset &a) const {
    return {{QStringLiteral("id"), a.id},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("kind"), a.kind},
            {QStringLiteral("bytes"), a.bytes},
            {QStringLiteral("meta"), metaLine(a)},
            {QStringLiteral("icon"), iconFor(a.kind)},
            {QStringLiteral("thumb"), thumbFor(a.id)}};
}

QString MediaLibraryPage::thumbFor(const QString &id) const {
    if (!m_prefix)
        return {};
    return LocalMediaLibrary::mediaUrl(*m_prefix, id).value_or(QString());
}

void MediaLibraryPage::togglePlay(const QString &id) { spawn(togglePlayNow(id)); }

QCoro::Task<void> MediaLibraryPage::togglePlayNow(QString id) {
    if (m_playing && *m_playing == id) {
        stopPlayer();
        m_playing.reset();
        m_assets.refresh();
        Q_EMIT changed();
        co_return;
    }
    QPointer<MediaLibraryPage> self(this);
    try {
        auto finding = LocalMediaLibrary::fileUrl(id);
        const std::optional<QString> url = co_await std::move(finding);
        if (!self || !url)
            co_return;
        stopPlayer();
        if (m_player.play)
            m_player.play(*url);
        m_playing = id;
        m_assets.refresh();
        Q_EMIT changed();
    } catch (const std::exception &e) {
        if (self)
            setError(FailureWords::after(QStringLiteral("Could not play that file: "), FailureWords::reasonOf(e)));
    }
}

void MediaLibraryPage::playbackCompleted() {
    if (!m_playing)
        return;
    m_playing.reset();
    m_assets.refresh();
    Q_EMIT changed();
}

void MediaLibraryPage::playbackFailed(const QString &reason) {
    // The player tells of a file it cannot read only once it tried: the sound is no
    // longer playing, and the person is told why.
    if (!m_playing)
        return;
    m_playing.reset();
    m_assets.refresh();
    // The player's text may name the file's address (with its access token): only words
    // of its own are shown.
    const QString words = reason.trimmed().isEmpty() ? QStringLiteral("it holds no sound this computer can play.")
                                                     : FailureWords::reasonOf(std::runtime_error(reason.toStdString()));
    setError(FailureWords::after(QStringLiteral("Could not play that file: "), words));
}

void MediaLibraryPage::stopPlayer() {
    if (m_player.stop)
        m_player.stop();
}

// ---- formats ----

QString MediaLibraryPage::fmtBytes(qint64 bytes) { return LibraryLocationService::formatBytes(bytes); }

QString MediaLibraryPage::fmtDuration(double seconds) {
    if (seconds < 1)
        return QString::number(std::llround(seconds * 1000)) + QStringLiteral(" ms");
    if (seconds >= 60) {
        const qint64 whole = std::llround(seconds);
        return QString::number(whole / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QChar('0'));
    }
    if (seconds < 10)
        return QString::number(seconds, 'f', 1) + QLatin1Char('s');
    return QString::number(std::llround(seconds)) + QLatin1Char('s');
}

QString MediaLibraryPage::fmtCount(qint64 count) {
    QString digits = QString::number(std::llabs(count));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return count < 0 ? QLatin1Char('-') + digits : digits;
}

QString MediaLibraryPage::iconFor(const QString &kind) {
    static const QList<QPair<QString, QString>> icons = {{QStringLiteral("audio"), QStringLiteral("\uf080")},
                                                         {QStringLiteral("visual-image"), QStringLiteral("\uf03e")},
                                                         {QStringLiteral("visual-vector"), QStringLiteral("\uf03e")},
                                                         {QStringLiteral("visual-video"), QStringLiteral("\uf008")},
                                                         {QStringLiteral("visual-vfx"), QStringLiteral("\ue2ca")},
                                                         {QStringLiteral("visual-hdri"), QStringLiteral("\uf185")},
                                                         {QStringLiteral("visual-raw"), QStringLiteral("\uf030")},
                                                         {QStringLiteral("template"), QStringLiteral("\uf009")},
                                                         {QStringLiteral("font"), QStringLiteral("\uf031")},
                                                         {QStringLiteral("look-lut"), QStringLiteral("\uf1de")},
                                                         {QStringLiteral("3d"), QStringLiteral("\uf1b2")}};
    for (const auto &[prefix, icon] : icons) {
        if (kind.startsWith(prefix))
            return icon;
    }
    return QStringLiteral("\uf15b");
}

QString MediaLibraryPage::metaLine(const LocalAsset &a) {
    QString kind = a.kind;
    if (kind.startsWith(QLatin1String("audio-")))
        kind = kind.mid(6);
    if (kind.startsWith(QLatin1String("visual-")))
        kind = kind.mid(7);
    QStringList parts{kind};
    if (a.durationSec)
        parts << fmtDuration(*a.durationSec);
    parts << fmtBytes(a.bytes);
    return parts.join(QStringLiteral(" · "));
}

} // namespace qm
