#pragma once
// The library's catalogue: one SQLite file, "_index/catalogue.sqlite" in the library
// folder, with a full-text index (FTS5) over each item's name, tags and what its file
// says of itself (title, artist, album, ...). Each thread opens its own connection. A
// catalogue that cannot be read is reported and kept as it is: nothing here deletes it.
// Beside it, "_index/catalog.jsonl" lists every item, one JSON object a line, for the
// program's library location page, which counts the items and their bytes from it.

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace lsvc {

struct Asset {
    QString id;
    QString kind; // "audio-music", "audio-sfx", "visual-image", "visual-video", "visual-hdri", "font", "look-lut"
    QString name;
    QString slug;
    QString relPath; // inside the library folder, with "/"
    qint64 bytes = 0;
    QStringList tags;
    std::optional<double> durationSec;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> capturedAt;
    QString dateForSort;
    bool dateIsApprox = true;
    QString meta;   // the words the file's own tags hold, searched with the rest
    QString source; // where it was imported from
    qint64 sourceSize = 0;
    qint64 sourceMtime = 0;
    QString unreadable; // why its file could not be read, or empty

    QString orientation() const;
    QString durationBand() const;
    QJsonObject toJson() const;
};

struct SearchRequest {
    QString q;
    QString kind = QStringLiteral("all");
    QStringList tags;
    QString orientation;
    QString durationBand;
    QString sort = QStringLiteral("relevance");
    int limit = 24;
    int offset = 0;
};

class Catalogue {
public:
    // The library folder's catalogue on a connection of this thread's own.
    Catalogue(const QString &libraryFolder, const QString &connection);
    ~Catalogue();
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    // Opens (and makes) the catalogue; false with error() set when it cannot be read.
    bool open();
    QString error() const { return m_error; }
    QString folder() const { return m_folder; }

    bool add(const Asset &asset);
    std::optional<Asset> find(const QString &id);
    // Whether a file of this size and time from this place was imported already.
    bool hasSource(const QString &source, qint64 size, qint64 mtime);
    bool hasRelPath(const QString &relPath);
    // The page of items and how many match in all.
    std::pair<QJsonArray, qint64> search(const SearchRequest &request);
    bool remove(const QString &id);
    bool setTags(const QString &id, const QStringList &tags);
    QJsonObject stats();
    // Rewrites catalog.jsonl from the catalogue; false when the disk did not take it.
    bool writeListing();

private:
    bool exec(const QString &statement);
    Asset read(const class QSqlQuery &query) const;

    QString m_folder;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_error;
};

// Words of a search as an FTS5 expression: each word a quoted prefix, all of them
// required. The person's text never becomes syntax of the expression.
QString matchExpression(const QString &text);

} // namespace lsvc
