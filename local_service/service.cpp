#include "service.h"

#include "library.h"
#include "private_files.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <variant>

namespace lsvc {

namespace {

using Result = std::variant<QJsonObject, Service::Failure>;

const QString kBadRequest = QStringLiteral("BAD_REQUEST");

Service::Failure bad(const QString &message) { return {kBadRequest, message}; }

// What the service on this computer does not do, by the methods' first word.
std::optional<QString> refusal(const QString &method) {
    static const QList<std::pair<QString, QString>> refused{
        {QStringLiteral("link."),
         QStringLiteral("The Quillmere service on this computer does not link this computer to the mesh of your "
                        "devices.")},
        {QStringLiteral("node."),
         QStringLiteral("The Quillmere service on this computer does not share this computer as a node.")},
        {QStringLiteral("gen."),
         QStringLiteral("The Quillmere service on this computer does not keep a catalogue of local generation "
                        "workflows.")},
        {QStringLiteral("whatsapp."),
         QStringLiteral("The Quillmere service on this computer does not connect to WhatsApp.")},
        {QStringLiteral("cloud."),
         QStringLiteral("The Quillmere service on this computer does not upload or share library items in the "
                        "cloud.")}};
    for (const auto &[prefix, sentence] : refused) {
        if (method.startsWith(prefix))
            return sentence;
    }
    return std::nullopt;
}

QString text(const QJsonObject &params, const char *key) { return params.value(QLatin1String(key)).toString(); }

std::optional<QStringList> texts(const QJsonObject &params, const char *key) {
    const QJsonValue value = params.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        if (!v.toString().trimmed().isEmpty())
            list << v.toString().trimmed();
    }
    return list;
}

QByteArray encode(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QString encodedId(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// The folder of a path the person gave: absolute and there.
std::optional<Service::Failure> checkSource(const QString &path) {
    if (path.trimmed().isEmpty() || !QDir::isAbsolutePath(path))
        return bad(QStringLiteral("Choose a full folder path to bring media in from."));
    if (!QFileInfo::exists(path))
        return bad(QStringLiteral("That folder does not exist: ") + path);
    if (!QFileInfo(path).isReadable())
        return bad(QStringLiteral("That folder cannot be read: ") + path);
    return std::nullopt;
}

bool within(const QString &path, const QString &folder) {
    const QString a = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString b = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return a == b || a.startsWith(b + QLatin1Char('/'));
}

// Shows the file in the person's file manager (the desktop's FileManager1), else opens
// its folder with xdg-open.
bool reveal(const QString &file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        const QDBusMessage answer = bus.call(call, QDBus::Block, 5'000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && QProcess::startDetached(opener, {QFileInfo(file).absolutePath()});
}

} // namespace

Service::Service(ServiceFiles files, QObject *parent)
    : QObject(parent), m_files(std::move(files)),
      m_http([this](const HttpRequest &request, HttpReply *reply) { handle(request, reply); }) {
    connect(&m_jobs, &Jobs::changed, this, &Service::pushJob);
}

Service::~Service() = default;

bool Service::start() {
    if (!m_http.listen()) {
        logLine(QStringLiteral("could not listen on 127.0.0.1"));
        return false;
    }
    // The token first: when the endpoint file appears, its token is there.
    m_token = randomHex(32);
    const QDir folder(m_files.folder);
    if (!writePrivateFile(folder.filePath(QStringLiteral("token")), m_token + '\n')) {
        logLine(QStringLiteral("could not write the token in ") + m_files.folder);
        return false;
    }
    const QJsonObject endpoint{{QStringLiteral("port"), m_http.port()},
                               {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("version"), QString::fromLatin1(kVersion)},
                               {QStringLiteral("protocol"), kProtocol},
                               {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                               {QStringLiteral("capabilities"), QJsonArray{QStringLiteral("media")}}};
    if (!writePrivateFile(folder.filePath(QStringLiteral("endpoint.json")), encode(endpoint) + '\n')) {
        logLine(QStringLiteral("could not write the endpoint file in ") + m_files.folder);
        return false;
    }
    logLine(QStringLiteral("listening on 127.0.0.1:%1 (process %2)")
                .arg(m_http.port())
                .arg(QCoreApplication::applicationPid()));
    return true;
}

void Service::stop() {
    const QString path = QDir(m_files.folder).filePath(QStringLiteral("endpoint.json"));
    const std::optional<QByteArray> bytes = readPrivateFile(path, 64 * 1024);
    if (bytes && QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("pid")).toInteger() ==
                     QCoreApplication::applicationPid())
        QFile::remove(path);
    logLine(QStringLiteral("ended"));
}

bool Service::authorised(const QByteArray &given) const { return sameSecret(given, m_token); }

void Service::handle(const HttpRequest &request, HttpReply *reply) {
    if (request.path == "/health" && request.method == "GET")
        health(request, reply);
    else if (request.path == "/rpc" && request.method == "POST")
        rpc(request, reply);
    else if (request.path == "/events" && request.method == "GET")
        events(request, reply);
    else if (request.path.startsWith("/media/") && (request.method == "GET" || request.method == "HEAD"))
        media(request, reply);
    else
        reply->send(404, "text/plain", "Nothing here.");
}

void Service::health(const HttpRequest &request, HttpReply *reply) {
    QJsonObject answer{{QStringLiteral("service"), QStringLiteral("quillmere-local-service")},
                       {QStringLiteral("version"), QString::fromLatin1(kVersion)},
                       {QStringLiteral("protocol"), kProtocol}};
    const QByteArray challenge = request.header("x-quillmere-challenge");
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (hex.match(QString::fromLatin1(challenge)).hasMatch()) {
        // Read each time: the program may make the key after the service started.
        const std::optional<QByteArray> key = readPrivateFile(m_files.keyFile, 4096);
        if (key && key->trimmed().size() >= 32)
            answer.insert(QStringLiteral("proof"),
                          QString::fromLatin1(hmacHex(key->trimmed(), "quillmere-local-service/health\n" + challenge)));
    }
    reply->json(200, encode(answer));
}

void Service::rpc(const HttpRequest &request, HttpReply *reply) {
    const auto failure = [reply](int status, const QString &code, const QString &message, bool retryable = false) {
        reply->json(status, encode(QJsonObject{
                                {QStringLiteral("ok"), false},
                                {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                      {QStringLiteral("message"), message},
                                                                      {QStringLiteral("retryable"), retryable},
                                                                      {QStringLiteral("data"), QJsonValue()}}}}));
    };
    if (!authorised(request.header("x-quillmere-auth"))) {
        failure(401, QStringLiteral("UNAUTHORIZED"),
                QStringLiteral("The local service did not recognise this program's access token."));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    const QJsonObject body = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !body.value(QStringLiteral("method")).isString() ||
        !(body.value(QStringLiteral("params")).isObject() || body.value(QStringLiteral("params")).isUndefined() ||
          body.value(QStringLiteral("params")).isNull())) {
        failure(400, kBadRequest, QStringLiteral("The request is not a call the local service understands."));
        return;
    }
    const QString method = body.value(QStringLiteral("method")).toString();
    Result result = call(method, body.value(QStringLiteral("params")).toObject());
    if (const Failure *f = std::get_if<Failure>(&result)) {
        failure(200, f->code, f->message, f->code == QLatin1String("BUSY"));
        return;
    }
    reply->json(200, encode(QJsonObject{{QStringLiteral("ok"), true},
                                        {QStringLiteral("result"), std::get<QJsonObject>(result)}}));
}

std::variant<Catalogue *, Service::Failure> Service::catalogue(bool create) {
    const std::optional<QString> folder = libraryFolder(create);
    if (!folder)
        return Failure{QStringLiteral("NO_LIBRARY"),
                       QStringLiteral("There is no media library on this computer yet: import a folder to start one.")};
    if (!m_catalogue || m_catalogue->folder() != *folder) {
        m_catalogue.reset();
        auto opened = std::make_unique<Catalogue>(*folder, QStringLiteral("main-%1").arg(++m_opened));
        if (!opened->open())
            return Failure{QStringLiteral("INTERNAL"),
                           QStringLiteral("The library's catalogue in %1 cannot be read; it is kept as it is. (%2)")
                               .arg(*folder, opened->error())};
        m_catalogue = std::move(opened);
    }
    return m_catalogue.get();
}

Result Service::call(const QString &method, const QJsonObject &params) {
    if (const std::optional<QString> sentence = refusal(method))
        return Failure{QStringLiteral("NOT_SUPPORTED"), *sentence};

    if (method == QLatin1String("library.types"))
        return QJsonObject{{QStringLiteral("types"), importTypes()}};
    if (method == QLatin1String("library.sources"))
        return QJsonObject{{QStringLiteral("sources"), importSources()}};
    if (method == QLatin1String("media.index"))
        return Failure{QStringLiteral("MODEL_MISSING"),
                       QStringLiteral("Search by description needs a model that the service on this computer does "
                                      "not have; items are found by their names and tags.")};

    if (method == QLatin1String("jobs.get") || method == QLatin1String("jobs.cancel")) {
        const std::shared_ptr<Job> job = m_jobs.find(text(params, "id"));
        if (!job)
            return bad(QStringLiteral("The local service has no job with that id."));
        if (method == QLatin1String("jobs.cancel")) {
            job->cancel();
            return QJsonObject{{QStringLiteral("id"), job->id()}, {QStringLiteral("cancelled"), true}};
        }
        return job->state();
    }

    if (method == QLatin1String("library.scan") || method == QLatin1String("library.import")) {
        const QString path = QDir::cleanPath(text(params, "path"));
        if (const std::optional<Failure> wrong = checkSource(path))
            return *wrong;
        const bool sequences = params.value(QStringLiteral("includeSequences")).toBool();
        QString id;
        if (method == QLatin1String("library.scan") || params.value(QStringLiteral("dryRun")).toBool()) {
            id = m_jobs.start(QStringLiteral("scan"), [path, sequences](Job &job) { runScan(job, path, sequences); });
        } else {
            if (const std::shared_ptr<Job> running = m_jobs.find(m_importJob); running && running->running())
                return Failure{QStringLiteral("BUSY"),
                               QStringLiteral("An import is already running; wait for it or stop it first.")};
            auto opened = catalogue(true);
            if (const Failure *f = std::get_if<Failure>(&opened))
                return *f;
            const QString library = std::get<Catalogue *>(opened)->folder();
            if (within(path, library) || within(library, path))
                return bad(QStringLiteral("That folder holds the library or is inside it; choose a folder outside "
                                          "the library."));
            ImportRequest request;
            request.path = path;
            const std::optional<QStringList> only = texts(params, "only");
            const std::optional<QStringList> extra = texts(params, "extraTags");
            if (!only || !extra)
                return bad(QStringLiteral("The import's groups and tags must be lists of texts."));
            request.only = *only;
            request.extraTags = *extra;
            request.collection = text(params, "collection").left(120);
            request.move = params.value(QStringLiteral("move")).toBool();
            request.includeSequences = sequences;
            id = m_jobs.start(QStringLiteral("import"),
                              [library, request](Job &job) { runImport(job, library, request); });
            if (!id.isEmpty())
                m_importJob = id;
        }
        if (id.isEmpty())
            return Failure{QStringLiteral("BUSY"),
                           QStringLiteral("The local service is busy with other jobs; try again in a moment.")};
        return QJsonObject{{QStringLiteral("id"), id}};
    }

    if (method == QLatin1String("library.stats") || method == QLatin1String("media.search")) {
        // No library yet is an empty one here: the page shows its first-import state.
        auto opened = catalogue(false);
        Catalogue *store = std::get_if<Catalogue *>(&opened) ? std::get<Catalogue *>(opened) : nullptr;
        if (!store && std::get<Failure>(opened).code != QLatin1String("NO_LIBRARY"))
            return std::get<Failure>(opened);
        if (method == QLatin1String("library.stats")) {
            return store ? store->stats()
                         : QJsonObject{{QStringLiteral("total"), 0},
                                       {QStringLiteral("bytes"), 0},
                                       {QStringLiteral("searchable"), QJsonObject{}},
                                       {QStringLiteral("modalities"), QJsonArray()}};
        }
        SearchRequest request;
        request.q = text(params, "q").left(500);
        request.kind = params.value(QStringLiteral("kind")).toString(QStringLiteral("all"));
        const std::optional<QStringList> tags = texts(params, "tags");
        if (!tags)
            return bad(QStringLiteral("The search's tags must be a list of texts."));
        request.tags = tags->mid(0, 16);
        request.orientation = text(params, "orientation");
        request.durationBand = text(params, "durationBand");
        request.sort = params.value(QStringLiteral("sort")).toString(QStringLiteral("relevance"));
        request.limit = std::clamp(params.value(QStringLiteral("limit")).toInt(24), 1, 200);
        request.offset = std::clamp(params.value(QStringLiteral("offset")).toInt(0), 0, 1'000'000);
        const QJsonObject vector{{QStringLiteral("active"), false}, {QStringLiteral("fused"), false}};
        if (!store)
            return QJsonObject{{QStringLiteral("items"), QJsonArray()},
                               {QStringLiteral("total"), 0},
                               {QStringLiteral("vector"), vector}};
        const auto [items, total] = store->search(request);
        return QJsonObject{
            {QStringLiteral("items"), items}, {QStringLiteral("total"), total}, {QStringLiteral("vector"), vector}};
    }

    const bool known = method == QLatin1String("media.resolve") || method == QLatin1String("library.reveal") ||
                       method == QLatin1String("library.delete") || method == QLatin1String("library.updateAsset");
    if (!known)
        return bad(QStringLiteral("The local service has no method named \"%1\".").arg(method.left(80)));
    auto opened = catalogue(false);
    if (const Failure *f = std::get_if<Failure>(&opened))
        return *f;
    Catalogue *store = std::get<Catalogue *>(opened);
    const QString index = QDir(store->folder()).filePath(QStringLiteral("_index"));

    if (method == QLatin1String("library.delete")) {
        if (params.value(QStringLiteral("confirm")) != QJsonValue(true))
            return bad(QStringLiteral("Removing items from the library must be confirmed."));
        const std::optional<QStringList> ids = texts(params, "ids");
        if (!ids || ids->isEmpty())
            return bad(QStringLiteral("Name the items to remove."));
        const bool files = params.value(QStringLiteral("deleteFiles")).toBool();
        qint64 removed = 0;
        qint64 trashed = 0;
        QStringList kept;
        for (const QString &id : *ids) {
            const std::optional<Asset> asset = store->find(id);
            if (!asset)
                continue;
            const QString path = QDir(store->folder()).filePath(asset->relPath);
            // A file goes to the Trash, from which the person can bring it back, and only
            // a file inside the library.
            if (files && within(path, store->folder()) && QFileInfo::exists(path)) {
                // The home's Trash is made inside the data folder, which a new home may lack;
                // without one, Qt would make a trash of its own in the working folder.
                const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
                if (QDir::isAbsolutePath(data) && QDir().mkpath(data) && QFile::moveToTrash(path))
                    ++trashed;
                else
                    kept << asset->name;
            }
            if (store->remove(id)) {
                ++removed;
                MediaMaker::forget(index, id);
            }
        }
        store->writeListing();
        QString note =
            QStringLiteral("Removed %1 %2 from the library.").arg(removed).arg(removed == 1 ? "item" : "items");
        if (trashed > 0)
            note +=
                QStringLiteral(" %1 %2 moved to the Trash.").arg(trashed).arg(trashed == 1 ? "file was" : "files were");
        if (!kept.isEmpty())
            note += QStringLiteral(" These files could not be moved to the Trash and stay where they are: ") +
                    kept.join(QStringLiteral(", ")) + QLatin1Char('.');
        return QJsonObject{
            {QStringLiteral("removed"), removed}, {QStringLiteral("trashed"), trashed}, {QStringLiteral("note"), note}};
    }

    const QString id = text(params, "id");
    const std::optional<Asset> asset = store->find(id);
    if (!asset)
        return bad(QStringLiteral("No item with that id is in the library."));
    const QString path = QDir(store->folder()).filePath(asset->relPath);

    if (method == QLatin1String("library.reveal")) {
        if (!QFileInfo::exists(path))
            return bad(QStringLiteral("The item's file is no longer in the library folder: ") + path);
        return QJsonObject{{QStringLiteral("shown"), reveal(path)}, {QStringLiteral("path"), path}};
    }
    if (method == QLatin1String("library.updateAsset")) {
        const std::optional<QStringList> add = texts(params, "addTags");
        const std::optional<QStringList> remove = texts(params, "removeTags");
        if (!add || !remove)
            return bad(QStringLiteral("Tags must be lists of texts."));
        QStringList tags = asset->tags;
        for (const QString &tag : *remove)
            tags.removeIf([&](const QString &t) { return t.compare(tag, Qt::CaseInsensitive) == 0; });
        for (const QString &tag : *add) {
            if (!tags.contains(tag, Qt::CaseInsensitive) && tags.size() < 64)
                tags << tag.left(80);
        }
        if (!store->setTags(id, tags))
            return Failure{QStringLiteral("INTERNAL"),
                           QStringLiteral("The tags could not be saved: ") + store->error()};
        store->writeListing();
        return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    }

    // media.resolve
    const QString preview = previewOf(asset->kind);
    const bool playable = preview == QLatin1String("audio") || preview == QLatin1String("video");
    const bool direct = directlyPlayable(path);
    QString proxyFile;
    const bool proxyThere = playable && !direct &&
                            QFileInfo::exists(QDir(index).filePath(
                                QStringLiteral("proxies/") + id +
                                (preview == QLatin1String("video") ? QStringLiteral(".mp4") : QStringLiteral(".m4a"))));
    QJsonObject answer{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), asset->kind},
        {QStringLiteral("name"), asset->name},
        {QStringLiteral("path"), path},
        {QStringLiteral("preview"), preview},
        {QStringLiteral("fileUrl"), QStringLiteral("/media/file?id=") + encodedId(id)},
        {QStringLiteral("thumbUrl"), QStringLiteral("/media/thumb?id=") + encodedId(id) + QStringLiteral("&w=360")},
        {QStringLiteral("proxyReady"), playable && (direct || proxyThere)},
        {QStringLiteral("directPlayable"), direct}};
    if (playable)
        answer.insert(QStringLiteral("proxyUrl"), QStringLiteral("/media/proxy?id=") + encodedId(id));
    return answer;
}

void Service::events(const HttpRequest &request, HttpReply *reply) {
    if (!authorised(request.header("x-quillmere-auth"))) {
        reply->send(401, "text/plain", "Unauthorised.");
        return;
    }
    const QString id = request.query.queryItemValue(QStringLiteral("job"), QUrl::FullyDecoded);
    const std::shared_ptr<Job> job = m_jobs.find(id);
    if (!job) {
        reply->send(404, "text/plain", "No such job.");
        return;
    }
    reply->startEvents();
    const QJsonObject state = job->state();
    reply->event(encode(state));
    if (state.value(QStringLiteral("state")).toString() != QLatin1String("running")) {
        reply->end();
        return;
    }
    m_listeners[id] << QPointer<HttpReply>(reply);
}

void Service::pushJob(const QString &id) {
    const std::shared_ptr<Job> job = m_jobs.find(id);
    if (!job || !m_listeners.contains(id))
        return;
    const QJsonObject state = job->state();
    const bool last = state.value(QStringLiteral("state")).toString() != QLatin1String("running");
    QList<QPointer<HttpReply>> listeners = last ? m_listeners.take(id) : m_listeners.value(id);
    QList<QPointer<HttpReply>> open;
    for (const QPointer<HttpReply> &reply : listeners) {
        if (!reply || !reply->open())
            continue;
        reply->event(encode(state));
        if (last)
            reply->end();
        else
            open << reply;
    }
    if (!last)
        m_listeners.insert(id, open);
}

void Service::media(const HttpRequest &request, HttpReply *reply) {
    const QByteArray given = request.query.hasQueryItem(QStringLiteral("t"))
                                 ? request.query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded).toUtf8()
                                 : request.header("x-quillmere-auth");
    if (!authorised(given)) {
        reply->send(401, "text/plain", "Unauthorised.");
        return;
    }
    auto opened = catalogue(false);
    if (std::get_if<Failure>(&opened)) {
        reply->send(404, "text/plain", "There is no media library.");
        return;
    }
    Catalogue *store = std::get<Catalogue *>(opened);
    const QString id = request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    const std::optional<Asset> asset = store->find(id);
    if (!asset) {
        reply->send(404, "text/plain", "No such item.");
        return;
    }
    const QString path = QDir(store->folder()).filePath(asset->relPath);
    const QString index = QDir(store->folder()).filePath(QStringLiteral("_index"));
    const QString preview = previewOf(asset->kind);
    const QByteArray what = request.path.mid(7);
    if (what == "file") {
        reply->file(request, path, mimeTypeOf(path));
        return;
    }
    if (what == "thumb") {
        if (preview == QLatin1String("file")) {
            reply->send(404, "text/plain", "This kind of item has no picture.");
            return;
        }
        const int width = std::clamp(request.query.queryItemValue(QStringLiteral("w")).toInt(), 16, 1024);
        const QPointer<HttpReply> later(reply);
        const HttpRequest asked = request;
        m_maker.thumbnail(index, id, path, preview == QLatin1String("video"), width,
                          [later, asked](std::optional<QString> file) {
                              if (!later)
                                  return;
                              if (file)
                                  later->file(asked, *file, "image/jpeg");
                              else
                                  later->send(404, "text/plain", "No picture could be made of this item.");
                          });
        return;
    }
    if (what == "proxy") {
        if (preview != QLatin1String("audio") && preview != QLatin1String("video")) {
            reply->send(404, "text/plain", "Only sound and video have a playable form.");
            return;
        }
        if (directlyPlayable(path)) {
            reply->file(request, path, mimeTypeOf(path));
            return;
        }
        QString proxy;
        switch (m_maker.proxy(index, id, path, preview == QLatin1String("video"), &proxy)) {
        case MediaMaker::Proxy::ready:
            reply->file(request, proxy, mimeTypeOf(proxy));
            return;
        case MediaMaker::Proxy::making:
            reply->send(202, "text/plain", "The playable copy is being made.");
            return;
        case MediaMaker::Proxy::failed:
            reply->send(422, "text/plain", "No playable copy could be made of this item.");
            return;
        }
    }
    reply->send(404, "text/plain", "Nothing here.");
}

} // namespace lsvc
