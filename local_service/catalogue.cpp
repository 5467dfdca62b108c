#include "catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lsvc {

namespace {

constexpr int kSchema = 1;

QVariant optional(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant optional(const std::optional<qint64> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant optional(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }
// A text column that holds no NULL: an unset text is the empty one.
QVariant given(const QString &text) { return QVariant(text.isNull() ? QStringLiteral("") : text); }

QStringList tagsOf(const QString &text) {
    QStringList tags;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array())
        tags << v.toString();
    return tags;
}

QString tagsText(const QStringList &tags) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

const char *kColumns = "a.id, a.kind, a.name, a.slug, a.rel_path, a.bytes, a.tags, a.duration, a.width, a.height, "
                       "a.captured_at, a.date_for_sort, a.date_approx, a.meta, a.source, a.source_size, "
                       "a.source_mtime, a.unreadable";

} // namespace

QString Asset::orientation() const {
    if (!width || !height || *width <= 0 || *height <= 0)
        return {};
    if (*width == *height)
        return QStringLiteral("square");
    return *width > *height ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

QString Asset::durationBand() const {
    if (!durationSec)
        return {};
    if (*durationSec < 10)
        return QStringLiteral("short");
    return *durationSec < 60 ? QStringLiteral("medium") : QStringLiteral("long");
}

QJsonObject Asset::toJson() const {
    QJsonObject tech;
    if (durationSec)
        tech.insert(QStringLiteral("durationSec"), *durationSec);
    if (width)
        tech.insert(QStringLiteral("width"), *width);
    if (height)
        tech.insert(QStringLiteral("height"), *height);
    QJsonObject item{{QStringLiteral("id"), id},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("slug"), slug},
                     {QStringLiteral("relPath"), relPath},
                     {QStringLiteral("bytes"), bytes},
                     {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
                     {QStringLiteral("tech"), tech},
                     {QStringLiteral("dateForSort"), dateForSort},
                     {QStringLiteral("dateIsApprox"), dateIsApprox}};
    if (capturedAt)
        item.insert(QStringLiteral("capturedAt"), *capturedAt);
    if (!orientation().isEmpty())
        item.insert(QStringLiteral("orientation"), orientation());
    if (!durationBand().isEmpty())
        item.insert(QStringLiteral("durationBand"), durationBand());
    return item;
}

QString matchExpression(const QString &text) {
    static const QRegularExpression words(QStringLiteral("[\\p{L}\\p{N}_]+"));
    QStringList terms;
    auto it = words.globalMatch(text);
    while (it.hasNext() && terms.size() < 16)
        terms << QLatin1Char('"') + it.next().captured(0) + QStringLiteral("\"*");
    return terms.join(QLatin1Char(' '));
}

Catalogue::Catalogue(const QString &libraryFolder, const QString &connection)
    : m_folder(libraryFolder), m_connection(connection) {}

Catalogue::~Catalogue() {
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool Catalogue::exec(const QString &statement) {
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    m_error = query.lastError().text();
    return false;
}

bool Catalogue::open() {
    const QString index = QDir(m_folder).filePath(QStringLiteral("_index"));
    if (!QDir().mkpath(index)) {
        m_error = QStringLiteral("could not make ") + index;
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(QDir(index).filePath(QStringLiteral("catalogue.sqlite")));
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return false;
    }
    // A file that is not a catalogue (or a damaged one) fails here and is left as it is.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return false;
    const bool made =
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS assets (id TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                            "name TEXT NOT NULL, slug TEXT NOT NULL, rel_path TEXT NOT NULL UNIQUE, "
                            "bytes INTEGER NOT NULL, tags TEXT NOT NULL, duration REAL, width INTEGER, "
                            "height INTEGER, captured_at TEXT, date_for_sort TEXT NOT NULL, "
                            "date_approx INTEGER NOT NULL, meta TEXT NOT NULL, source TEXT NOT NULL, "
                            "source_size INTEGER NOT NULL, source_mtime INTEGER NOT NULL, "
                            "unreadable TEXT NOT NULL)")) &&
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS assets_source ON assets(source)")) &&
        exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS assets_fts USING fts5(id UNINDEXED, name, tags, "
                            "meta, tokenize = 'unicode61 remove_diacritics 2')")) &&
        exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchema));
    return made;
}

bool Catalogue::add(const Asset &asset) {
    if (!m_db.transaction()) {
        m_error = m_db.lastError().text();
        return false;
    }
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO assets VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &value :
         {given(asset.id), given(asset.kind), given(asset.name), given(asset.slug), given(asset.relPath),
          QVariant(asset.bytes), QVariant(tagsText(asset.tags)), optional(asset.durationSec), optional(asset.width),
          optional(asset.height), optional(asset.capturedAt), given(asset.dateForSort),
          QVariant(asset.dateIsApprox ? 1 : 0), given(asset.meta), given(asset.source), QVariant(asset.sourceSize),
          QVariant(asset.sourceMtime), given(asset.unreadable)})
        insert.addBindValue(value);
    QSqlQuery words(m_db);
    words.prepare(QStringLiteral("INSERT INTO assets_fts (id, name, tags, meta) VALUES (?, ?, ?, ?)"));
    words.addBindValue(asset.id);
    words.addBindValue(asset.name);
    words.addBindValue(asset.tags.join(QLatin1Char(' ')));
    words.addBindValue(given(asset.meta));
    if (!insert.exec() || !words.exec()) {
        m_error = insert.lastError().isValid() ? insert.lastError().text() : words.lastError().text();
        m_db.rollback();
        return false;
    }
    if (!m_db.commit()) {
        m_error = m_db.lastError().text();
        m_db.rollback();
        return false;
    }
    return true;
}

Asset Catalogue::read(const QSqlQuery &query) const {
    Asset a;
    a.id = query.value(0).toString();
    a.kind = query.value(1).toString();
    a.name = query.value(2).toString();
    a.slug = query.value(3).toString();
    a.relPath = query.value(4).toString();
    a.bytes = query.value(5).toLongLong();
    a.tags = tagsOf(query.value(6).toString());
    if (!query.value(7).isNull())
        a.durationSec = query.value(7).toDouble();
    if (!query.value(8).isNull())
        a.width = query.value(8).toLongLong();
    if (!query.value(9).isNull())
        a.height = query.value(9).toLongLong();
    if (!query.value(10).isNull())
        a.capturedAt = query.value(10).toString();
    a.dateForSort = query.value(11).toString();
    a.dateIsApprox = query.value(12).toInt() != 0;
    a.meta = query.value(13).toString();
    a.source = query.value(14).toString();
    a.sourceSize = query.value(15).toLongLong();
    a.sourceMtime = query.value(16).toLongLong();
    a.unreadable = query.value(17).toString();
    return a;
}

std::optional<Asset> Catalogue::find(const QString &id) {
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT %1 FROM assets a WHERE a.id = ?").arg(QLatin1String(kColumns)));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return read(query);
}

bool Catalogue::hasSource(const QString &source, qint64 size, qint64 mtime) {
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT 1 FROM assets WHERE source = ? AND source_size = ? AND source_mtime = ?"));
    query.addBindValue(source);
    query.addBindValue(size);
    query.addBindValue(mtime);
    return query.exec() && query.next();
}

bool Catalogue::hasRelPath(const QString &relPath) {
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT 1 FROM assets WHERE rel_path = ?"));
    query.addBindValue(relPath);
    return query.exec() && query.next();
}

std::pair<QJsonArray, qint64> Catalogue::search(const SearchRequest &request) {
    // The statement is made of fixed pieces only; everything the caller gave is bound.
    const QString match = matchExpression(request.q);
    QString from = QStringLiteral(" FROM assets a");
    QStringList where;
    QVariantList values;
    if (!match.isEmpty()) {
        from = QStringLiteral(" FROM assets_fts f JOIN assets a ON a.id = f.id");
        where << QStringLiteral("assets_fts MATCH ?");
        values << match;
    }
    if (!request.kind.isEmpty() && request.kind != QLatin1String("all")) {
        where << QStringLiteral("(a.kind = ? OR substr(a.kind, 1, length(?) + 1) = ? || '-')");
        values << request.kind << request.kind << request.kind;
    }
    for (const QString &tag : request.tags) {
        where << QStringLiteral("EXISTS (SELECT 1 FROM json_each(a.tags) WHERE lower(value) = lower(?))");
        values << tag;
    }
    if (!request.orientation.isEmpty()) {
        where << QStringLiteral("(CASE WHEN a.width IS NULL OR a.height IS NULL THEN '' WHEN a.width = a.height "
                                "THEN 'square' WHEN a.width > a.height THEN 'landscape' ELSE 'portrait' END) = ?");
        values << request.orientation;
    }
    if (!request.durationBand.isEmpty()) {
        where << QStringLiteral("(CASE WHEN a.duration IS NULL THEN '' WHEN a.duration < 10 THEN 'short' "
                                "WHEN a.duration < 60 THEN 'medium' ELSE 'long' END) = ?");
        values << request.durationBand;
    }
    const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(" AND ");
    QString order;
    if (request.sort == QLatin1String("name"))
        order = QStringLiteral("a.name COLLATE NOCASE, a.id");
    else if (request.sort == QLatin1String("duration"))
        order = QStringLiteral("a.duration DESC NULLS LAST, a.name COLLATE NOCASE");
    else if (request.sort == QLatin1String("newest") || match.isEmpty())
        order = QStringLiteral("a.date_for_sort DESC, a.name COLLATE NOCASE");
    else
        order = QStringLiteral("bm25(assets_fts), a.name COLLATE NOCASE");

    QSqlQuery count(m_db);
    count.prepare(QStringLiteral("SELECT count(*)") + from + condition);
    for (const QVariant &v : values)
        count.addBindValue(v);
    qint64 total = 0;
    if (count.exec() && count.next())
        total = count.value(0).toLongLong();

    QSqlQuery page(m_db);
    page.prepare(
        QStringLiteral("SELECT %1, %2")
            .arg(QLatin1String(kColumns), match.isEmpty() ? QStringLiteral("0") : QStringLiteral("bm25(assets_fts)")) +
        from + condition + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT ? OFFSET ?"));
    for (const QVariant &v : values)
        page.addBindValue(v);
    page.addBindValue(request.limit);
    page.addBindValue(request.offset);
    QJsonArray items;
    if (page.exec()) {
        while (page.next()) {
            QJsonObject item = read(page).toJson();
            // bm25 is lower for better matches; the score is higher for them.
            item.insert(QStringLiteral("keywordScore"), qint64(-page.value(18).toDouble() * 100));
            items.append(item);
        }
    } else {
        m_error = page.lastError().text();
    }
    return {items, total};
}

bool Catalogue::remove(const QString &id) {
    if (!m_db.transaction())
        return false;
    QSqlQuery gone(m_db);
    gone.prepare(QStringLiteral("DELETE FROM assets WHERE id = ?"));
    gone.addBindValue(id);
    QSqlQuery words(m_db);
    words.prepare(QStringLiteral("DELETE FROM assets_fts WHERE id = ?"));
    words.addBindValue(id);
    if (!gone.exec() || !words.exec() || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

bool Catalogue::setTags(const QString &id, const QStringList &tags) {
    if (!m_db.transaction())
        return false;
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral("UPDATE assets SET tags = ? WHERE id = ?"));
    update.addBindValue(tagsText(tags));
    update.addBindValue(id);
    QSqlQuery words(m_db);
    words.prepare(QStringLiteral("UPDATE assets_fts SET tags = ? WHERE id = ?"));
    words.addBindValue(tags.join(QLatin1Char(' ')));
    words.addBindValue(id);
    if (!update.exec() || !words.exec() || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

QJsonObject Catalogue::stats() {
    QSqlQuery query(m_db);
    qint64 total = 0;
    qint64 bytes = 0;
    if (query.exec(QStringLiteral("SELECT count(*), coalesce(sum(bytes), 0) FROM assets")) && query.next()) {
        total = query.value(0).toLongLong();
        bytes = query.value(1).toLongLong();
    }
    QJsonArray reasons;
    qint64 unreadable = 0;
    QSqlQuery why(m_db);
    if (why.exec(QStringLiteral("SELECT unreadable, count(*) FROM assets WHERE unreadable != '' GROUP BY unreadable "
                                "ORDER BY count(*) DESC"))) {
        while (why.next()) {
            unreadable += why.value(1).toLongLong();
            reasons.append(QJsonObject{{QStringLiteral("count"), why.value(1).toLongLong()},
                                       {QStringLiteral("reason"), why.value(0).toString()}});
        }
    }
    return QJsonObject{{QStringLiteral("total"), total},
                       {QStringLiteral("bytes"), bytes},
                       {QStringLiteral("searchable"), QJsonObject{{QStringLiteral("percent"), 0},
                                                                  {QStringLiteral("pending"), 0},
                                                                  {QStringLiteral("unreadable"), unreadable},
                                                                  {QStringLiteral("unreadableReasons"), reasons}}},
                       {QStringLiteral("modalities"), QJsonArray()}};
}

bool Catalogue::writeListing() {
    QSaveFile file(QDir(m_folder).filePath(QStringLiteral("_index/catalog.jsonl")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT %1 FROM assets a ORDER BY a.rel_path").arg(QLatin1String(kColumns))))
        return false;
    while (query.next())
        file.write(QJsonDocument(read(query).toJson()).toJson(QJsonDocument::Compact) + '\n');
    return file.commit();
}

} // namespace lsvc
