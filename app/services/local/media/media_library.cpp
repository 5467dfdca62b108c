#include "services/local/media/media_library.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "services/local/local_service.h"
#include "services/local/quillmere_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace qm {

namespace {

std::optional<QString> optionalText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return textForm(value);
}

std::optional<qint64> optionalWhole(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isNumber(value))
        return std::nullopt;
    return truncatedNumber(value);
}

std::optional<double> optionalReal(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isNumber(value))
        return std::nullopt;
    return value.toDouble();
}

bool exactlyTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// The service's own base address in front of a path it gave, with its token as "t".
QString absoluteAddress(const LocalServiceEndpoint &endpoint, const QString &token, const QString &path) {
    const QString separator = path.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    return endpoint.baseUrl() + path + separator + QStringLiteral("t=") +
           QString::fromLatin1(QUrl::toPercentEncoding(token));
}

void appendManifest(const QString &accountId, const QVariantMap &entry) {
    try {
        const QString file =
            QDir(QuillmerePaths::agentProjectRoot(accountId)).filePath(QStringLiteral("manifest.json"));
        QVariantMap manifest{{QStringLiteral("project"), QStringLiteral("agent")},
                             {QStringLiteral("entries"), QVariantList()}};
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            const std::optional<QVariantMap> read = json::decodeMap(in.readAll());
            if (read && read->value(QStringLiteral("entries")).typeId() == QMetaType::QVariantList)
                manifest = *read;
            in.close();
        }
        QVariantList entries;
        for (const QVariant &old : manifest.value(QStringLiteral("entries")).toList()) {
            if (isMap(old) &&
                old.toMap().value(QStringLiteral("localPath")) == entry.value(QStringLiteral("localPath")))
                continue;
            entries << old;
        }
        entries << entry;
        manifest.insert(QStringLiteral("entries"), entries);
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QJsonDocument::fromVariant(manifest).toJson(QJsonDocument::Indented));
    } catch (const std::exception &) {
        // A manifest that cannot be written does not undo the filing.
    }
}

} // namespace

LocalAsset LocalAsset::fromMap(const QVariantMap &map) {
    LocalAsset asset;
    asset.id = textForm(map.value(QStringLiteral("id")));
    asset.kind = textForm(map.value(QStringLiteral("kind")));
    asset.slug = textForm(map.value(QStringLiteral("slug")));
    asset.name = textForm(map.value(QStringLiteral("name")));
    if (asset.name.isEmpty())
        asset.name = asset.slug.isEmpty() ? asset.id : asset.slug;
    asset.relPath = optionalText(map, "relPath");
    asset.bytes = optionalWhole(map, "bytes").value_or(0);
    for (const QVariant &tag : readList(map, {QStringLiteral("tags")}))
        asset.tags << textForm(tag);
    const QVariantMap tech = readMap(map, {QStringLiteral("tech")});
    asset.durationSec = optionalReal(tech, "durationSec");
    asset.width = optionalWhole(tech, "width");
    asset.height = optionalWhole(tech, "height");
    asset.capturedAt = optionalText(map, "capturedAt");
    asset.dateForSort = optionalText(map, "dateForSort");
    const QVariant approx = map.value(QStringLiteral("dateIsApprox"));
    asset.dateIsApprox = !(approx.typeId() == QMetaType::Bool && !approx.toBool());
    asset.orientation = optionalText(map, "orientation");
    asset.durationBand = optionalText(map, "durationBand");
    asset.vectorScore = optionalReal(map, "vectorScore");
    asset.keywordScore = optionalWhole(map, "keywordScore").value_or(0);
    return asset;
}

QCoro::Task<LocalSearchResult> LocalMediaLibrary::search(LocalSearch request) {
    OrderedMap params{{QStringLiteral("q"), request.query}, {QStringLiteral("kind"), request.kind}};
    if (!request.tags.isEmpty())
        params.insert(QStringLiteral("tags"), request.tags);
    if (request.orientation)
        params.insert(QStringLiteral("orientation"), *request.orientation);
    if (request.durationBand)
        params.insert(QStringLiteral("durationBand"), *request.durationBand);
    params.insert(QStringLiteral("sort"), request.sort);
    params.insert(QStringLiteral("limit"), request.limit);
    params.insert(QStringLiteral("offset"), request.offset);
    auto calling = LocalService::instance().invoke(QStringLiteral("media.search"), params, 120'000);
    const QVariantMap answer = co_await std::move(calling);
    LocalSearchResult result;
    for (const QVariant &item : readList(answer, {QStringLiteral("items")})) {
        if (isMap(item))
            result.items << LocalAsset::fromMap(item.toMap());
    }
    result.total = optionalWhole(answer, "total").value_or(0);
    const QVariantMap vector = readMap(answer, {QStringLiteral("vector")});
    result.vectorSearchActive = exactlyTrue(vector.value(QStringLiteral("active")));
    result.fused = exactlyTrue(vector.value(QStringLiteral("fused")));
    result.note = optionalText(vector, "note");
    co_return result;
}

QCoro::Task<std::optional<PreviewInfo>> LocalMediaLibrary::preview(QString id) {
    LocalService &service = LocalService::instance();
    auto ensuring = service.ensureRunning();
    const bool running = co_await std::move(ensuring);
    const QString token = service.token();
    if (!running || !service.endpoint() || token.isEmpty())
        co_return std::nullopt;
    const LocalServiceEndpoint endpoint = *service.endpoint();
    auto calling = service.invoke(QStringLiteral("media.resolve"), {{QStringLiteral("id"), id}});
    const QVariantMap answer = co_await std::move(calling);
    PreviewInfo info;
    info.id = id;
    info.kind = textForm(answer.value(QStringLiteral("kind")));
    info.name = textForm(answer.value(QStringLiteral("name")));
    info.path = textForm(answer.value(QStringLiteral("path")));
    info.preview = optionalText(answer, "preview");
    for (const auto &[key, field] : {std::pair{"fileUrl", &info.fileUrl}, std::pair{"thumbUrl", &info.thumbUrl},
                                     std::pair{"proxyUrl", &info.proxyUrl}}) {
        if (const std::optional<QString> path = optionalText(answer, key))
            *field = absoluteAddress(endpoint, token, *path);
    }
    info.proxyReady = exactlyTrue(answer.value(QStringLiteral("proxyReady")));
    info.directPlayable = exactlyTrue(answer.value(QStringLiteral("directPlayable")));
    co_return info;
}

namespace {

QString encoded(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString jobId(const QVariantMap &answer) { return textForm(answer.value(QStringLiteral("id"))); }

// The endpoint and a freshly read token while the service runs; none otherwise.
QCoro::Task<std::optional<QPair<LocalServiceEndpoint, QString>>> addressing() {
    LocalService &service = LocalService::instance();
    auto ensuring = service.ensureRunning();
    const bool running = co_await std::move(ensuring);
    const QString token = QuillmerePaths::localServiceToken();
    if (!running || !service.endpoint() || token.isEmpty())
        co_return std::nullopt;
    co_return QPair<LocalServiceEndpoint, QString>(*service.endpoint(), token);
}

} // namespace

ImportType ImportType::fromJson(const QVariantMap &map) {
    ImportType type;
    type.group = readString(map, {QStringLiteral("group")});
    type.label = readString(map, {QStringLiteral("label")});
    type.status = readString(map, {QStringLiteral("status")}, type.status);
    type.searchable = readString(map, {QStringLiteral("searchable")}, type.searchable);
    const QVariant kinds = map.value(QStringLiteral("kinds"));
    if (!isNull(kinds)) {
        if (!isList(kinds))
            throw std::invalid_argument("kinds is not a list");
        for (const QVariant &kind : kinds.toList())
            type.kinds << textForm(kind);
    }
    const QVariant note = map.value(QStringLiteral("note"));
    if (!isNull(note)) {
        if (note.typeId() != QMetaType::QString)
            throw std::invalid_argument("note is not text");
        type.note = note.toString();
    }
    return type;
}

LibraryStats LibraryStats::fromMap(const QVariantMap &map) {
    LibraryStats stats;
    stats.total = optionalWhole(map, "total").value_or(0);
    stats.bytes = optionalWhole(map, "bytes").value_or(0);
    const QVariantMap searchable = readMap(map, {QStringLiteral("searchable")});
    stats.percent = optionalWhole(searchable, "percent").value_or(0);
    stats.pending = optionalWhole(searchable, "pending").value_or(0);
    stats.unreadable = optionalWhole(searchable, "unreadable").value_or(0);
    for (const QVariant &reason : readList(searchable, {QStringLiteral("unreadableReasons")})) {
        const QVariantMap r = mapOf(reason);
        stats.unreadableReasons.append(
            {optionalWhole(r, "count").value_or(0), readString(r, {QStringLiteral("reason")})});
    }
    for (const QVariant &element : readList(map, {QStringLiteral("modalities")})) {
        const QVariantMap m = mapOf(element);
        LocalModalityStatus status;
        status.modality = readString(m, {QStringLiteral("modality")});
        status.modelCached = exactlyTrue(m.value(QStringLiteral("modelCached")));
        status.total = optionalWhole(m, "total").value_or(0);
        status.embedded = optionalWhole(m, "embedded").value_or(0);
        stats.modalities.append(status);
    }
    return stats;
}

QCoro::Task<bool> LocalMediaLibrary::isAvailable() {
    auto ensuring = LocalService::instance().ensureRunning();
    co_return co_await std::move(ensuring);
}

QCoro::Task<std::optional<QString>> LocalMediaLibrary::mediaUrlPrefix() {
    auto finding = addressing();
    const auto found = co_await std::move(finding);
    if (!found)
        co_return std::nullopt;
    co_return found->first.baseUrl() + QLatin1Char('|') + encoded(found->second);
}

std::optional<QString> LocalMediaLibrary::mediaUrl(const QString &prefix, const QString &id) {
    const QStringList parts = prefix.split(QLatin1Char('|'));
    if (parts.size() != 2)
        return std::nullopt;
    return parts[0] + QStringLiteral("/media/thumb?id=") + encoded(id) + QStringLiteral("&w=360&t=") + parts[1];
}

QCoro::Task<std::optional<QString>> LocalMediaLibrary::fileUrl(QString id) {
    auto finding = addressing();
    const auto found = co_await std::move(finding);
    if (!found)
        co_return std::nullopt;
    co_return found->first.baseUrl() + QStringLiteral("/media/file?id=") + encoded(id) + QStringLiteral("&t=") +
        encoded(found->second);
}

QCoro::Task<bool> LocalMediaLibrary::waitForProxy(QString id, std::function<bool()> wanted) {
    auto finding = addressing();
    const auto found = co_await std::move(finding);
    if (!found)
        co_return false;
    const QUrl address(found->first.baseUrl() + QStringLiteral("/media/proxy?id=") + encoded(id) +
                       QStringLiteral("&t=") + encoded(found->second));
    const qint64 deadline = Clock::instance().elapsedMs() + kProxyWaitMs;
    while (Clock::instance().elapsedMs() < deadline) {
        if (wanted && !wanted())
            co_return false;
        QNetworkRequest request(address);
        request.setRawHeader("range", "bytes=0-0");
        net::ReplyWait wait(net::manager().get(request));
        auto waiting = wait.wait(deadline - Clock::instance().elapsedMs());
        const net::WaitEnd end = co_await std::move(waiting);
        QNetworkReply *reply = wait.reply();
        const bool answered = end == net::WaitEnd::Finished && reply && net::answeredWithStatus(*reply);
        const int status = answered ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (status == 200 || status == 206)
            co_return true;
        if (answered && status != 202)
            co_return false;
        auto pause = delay(kProxyPollMs);
        co_await std::move(pause);
    }
    co_return false;
}

QCoro::Task<QList<ImportType>> LocalMediaLibrary::importTypes() {
    auto calling = LocalService::instance().invoke(QStringLiteral("library.types"));
    const QVariantMap answer = co_await std::move(calling);
    QList<ImportType> types;
    for (const QVariant &element : readList(answer, {QStringLiteral("types")})) {
        if (!isMap(element))
            throw std::invalid_argument("an import type is not an object");
        types.append(ImportType::fromJson(element.toMap()));
    }
    co_return types;
}

QCoro::Task<QList<ImportSource>> LocalMediaLibrary::importSources() {
    auto calling = LocalService::instance().invoke(QStringLiteral("library.sources"));
    const QVariantMap answer = co_await std::move(calling);
    QList<ImportSource> sources;
    for (const QVariant &element : readList(answer, {QStringLiteral("sources")})) {
        const QVariantMap map = mapOf(element);
        sources.append(ImportSource{readString(map, {QStringLiteral("path")}),
                                    readString(map, {QStringLiteral("label")}),
                                    readString(map, {QStringLiteral("kind")}, QStringLiteral("home"))});
    }
    co_return sources;
}

QCoro::Task<LibraryStats> LocalMediaLibrary::stats() {
    auto calling = LocalService::instance().invoke(QStringLiteral("library.stats"));
    const QVariantMap answer = co_await std::move(calling);
    co_return LibraryStats::fromMap(answer);
}

QCoro::Task<QString> LocalMediaLibrary::startScan(QString path, bool includeSequences) {
    auto calling = LocalService::instance().invoke(
        QStringLiteral("library.scan"),
        {{QStringLiteral("path"), path}, {QStringLiteral("includeSequences"), includeSequences}});
    const QVariantMap answer = co_await std::move(calling);
    co_return jobId(answer);
}

QCoro::Task<QString> LocalMediaLibrary::startImport(LocalImport request) {
    OrderedMap params{{QStringLiteral("path"), request.path}};
    if (!request.only.isEmpty())
        params.insert(QStringLiteral("only"), request.only);
    if (request.collection && !request.collection->isEmpty())
        params.insert(QStringLiteral("collection"), *request.collection);
    if (!request.extraTags.isEmpty())
        params.insert(QStringLiteral("extraTags"), request.extraTags);
    params.insert(QStringLiteral("move"), request.move);
    params.insert(QStringLiteral("includeSequences"), request.includeSequences);
    params.insert(QStringLiteral("include3d"), request.include3d);
    params.insert(QStringLiteral("dryRun"), false);
    auto calling = LocalService::instance().invoke(QStringLiteral("library.import"), params, 60'000);
    const QVariantMap answer = co_await std::move(calling);
    co_return jobId(answer);
}

QCoro::Task<QString> LocalMediaLibrary::startIndexing(QString modality) {
    auto calling =
        LocalService::instance().invoke(QStringLiteral("media.index"), {{QStringLiteral("modality"), modality}});
    const QVariantMap answer = co_await std::move(calling);
    co_return jobId(answer);
}

StreamSubscription LocalMediaLibrary::watchIndex(QString jobId, StreamHandlers<QVariantMap> handlers) {
    return LocalService::instance().watchJob(jobId, std::move(handlers));
}

QCoro::Task<void> LocalMediaLibrary::cancelIndexing(QString jobId) {
    auto calling = LocalService::instance().invoke(QStringLiteral("jobs.cancel"), {{QStringLiteral("id"), jobId}});
    co_await std::move(calling);
}

QCoro::Task<void> LocalMediaLibrary::reveal(QString id) {
    auto calling = LocalService::instance().invoke(QStringLiteral("library.reveal"), {{QStringLiteral("id"), id}});
    co_await std::move(calling);
}

QCoro::Task<QVariantMap> LocalMediaLibrary::remove(QStringList ids, bool deleteFiles) {
    auto calling = LocalService::instance().invoke(
        QStringLiteral("library.delete"),
        {{QStringLiteral("ids"), ids}, {QStringLiteral("deleteFiles"), deleteFiles}, {QStringLiteral("confirm"), true}},
        120'000);
    co_return co_await std::move(calling);
}

QCoro::Task<QVariantMap> LocalMediaLibrary::updateAsset(QString id, QStringList addTags, QStringList removeTags) {
    OrderedMap params{{QStringLiteral("id"), id}};
    if (!addTags.isEmpty())
        params.insert(QStringLiteral("addTags"), addTags);
    if (!removeTags.isEmpty())
        params.insert(QStringLiteral("removeTags"), removeTags);
    auto calling = LocalService::instance().invoke(QStringLiteral("library.updateAsset"), params, 120'000);
    co_return co_await std::move(calling);
}

QCoro::Task<QVariantMap> LocalMediaLibrary::planCloudUpload(QStringList assetIds, QString token) {
    auto calling = LocalService::instance().invoke(
        QStringLiteral("cloud.plan"), {{QStringLiteral("assetIds"), assetIds}, {QStringLiteral("token"), token}},
        120'000);
    co_return co_await std::move(calling);
}

QCoro::Task<QVariantMap> LocalMediaLibrary::pushToCloud(QStringList assetIds, QString token) {
    auto calling = LocalService::instance().invoke(
        QStringLiteral("cloud.push"), {{QStringLiteral("assetIds"), assetIds}, {QStringLiteral("token"), token}},
        1'800'000);
    co_return co_await std::move(calling);
}

QCoro::Task<QVariantMap> LocalMediaLibrary::shareAsset(QString assetId, QString token, bool confirmPersonal) {
    auto calling = LocalService::instance().invoke(QStringLiteral("cloud.share"),
                                                   {{QStringLiteral("assetId"), assetId},
                                                    {QStringLiteral("token"), token},
                                                    {QStringLiteral("confirmPersonal"), confirmPersonal}},
                                                   600'000);
    co_return co_await std::move(calling);
}

QCoro::Task<QVariantMap> LocalMediaLibrary::unshareAsset(QString assetId, QString token) {
    auto calling = LocalService::instance().invoke(
        QStringLiteral("cloud.unshare"), {{QStringLiteral("assetId"), assetId}, {QStringLiteral("token"), token}},
        120'000);
    co_return co_await std::move(calling);
}

QCoro::Task<std::optional<MediaItem>> MediaLibrary::saveRender(QDateTime time, QString file, QString model,
                                                               QString title, QString accountId, SaveRender options) {
    if (accountId.isEmpty())
        co_return std::nullopt;
    try {
        static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]"));
        QString extension = options.extension.toLower().remove(notWord);
        if (extension.isEmpty())
            extension = QStringLiteral("mp4");
        const QString folder = QuillmerePaths::projectMediaDir(options.kind, QStringLiteral("agent"), accountId);
        QString slug = QuillmerePaths::safeSlug(title);
        if (slug.isEmpty())
            slug = QStringLiteral("render");
        const QString name = QuillmerePaths::renderStamp(time) + QLatin1Char('-') + slug + QLatin1Char('.') + extension;
        const QString target = QDir(folder).filePath(name);
        // The copy can be gigabytes: it runs on a worker, not on the interface's thread.
        auto copyJob = [file, target]() -> qint64 {
            if (QFileInfo(file).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
                QFile::remove(target);
                if (!QFile::copy(file, target))
                    throw std::runtime_error("copy failed");
                QFile::remove(file);
            }
            return QFileInfo(target).size();
        };
        auto copying = runOnWorker(std::move(copyJob));
        const qint64 bytes = co_await std::move(copying);

        MediaItem item;
        item.kind = options.kind;
        item.title = title;
        item.libraryPath = QStringLiteral("quillmere-projects/") + QuillmerePaths::safeUidSegment(accountId) +
                           QStringLiteral("/agent/") + QuillmerePaths::kindFolder(options.kind) + QLatin1Char('/') +
                           name;
        item.localPath = target;
        item.bytes = bytes;
        item.width = options.width;
        item.height = options.height;
        item.durationMs = options.durationMs;

        QVariantMap entry{{QStringLiteral("kind"), options.kind},
                          {QStringLiteral("role"), QuillmerePaths::safeSlug(title)},
                          {QStringLiteral("label"), title.left(200)},
                          {QStringLiteral("localPath"), target},
                          {QStringLiteral("bytes"), bytes},
                          {QStringLiteral("mirroredAt"),
                           Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
                          {QStringLiteral("source"), QStringLiteral("agent")}};
        if (!model.isEmpty())
            entry.insert(QStringLiteral("model"), model);
        if (options.width)
            entry.insert(QStringLiteral("width"), *options.width);
        if (options.height)
            entry.insert(QStringLiteral("height"), *options.height);
        if (options.durationMs)
            entry.insert(QStringLiteral("durationMs"), *options.durationMs);
        if (options.prompt)
            entry.insert(QStringLiteral("prompt"), *options.prompt);
        appendManifest(accountId, entry);
        co_return item;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace qm
