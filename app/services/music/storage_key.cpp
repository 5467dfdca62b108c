#include "services/music/storage_key.h"

#include <QUrl>

namespace qm::music {

QString storageKey(const QString &text) {
    if (text.startsWith(QLatin1String("music/")))
        return text;
    if (text.startsWith(QLatin1String("gs://"))) {
        const QString rest = text.mid(5);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : rest.mid(slash + 1);
    }
    if (!text.startsWith(QLatin1String("http")))
        return text;
    const QUrl url(text);
    if (!url.isValid())
        return text;
    const QString host = url.host();
    const QString path = url.path(QUrl::FullyEncoded);
    if (host.contains(QLatin1String(kDownloadHost)) && path.contains(QLatin1String("/o/"))) {
        QString object = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1String("/o/")) + 3).toUtf8());
        object = object.section(QLatin1Char('?'), 0, 0);
        while (object.startsWith(QLatin1Char('/')))
            object.remove(0, 1);
        return object;
    }
    if (host.contains(QLatin1String(kStorageApiHost))) {
        const QStringList segments = path.split(QLatin1Char('/'));
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (segments.at(i).contains(QLatin1String(kBucketSuffix)) && i + 1 < segments.size())
                return QUrl::fromPercentEncoding(segments.mid(i + 1).join(QLatin1Char('/')).toUtf8());
        }
    }
    return text;
}

QString safeFileName(const QString &key) {
    QString name = key;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                          u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return name;
}

} // namespace qm::music
