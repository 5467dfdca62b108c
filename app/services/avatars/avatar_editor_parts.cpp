#include "services/avatars/avatar_editor_parts.h"

#include "features/loops/model/board/post_review.h"

#include <QRegularExpression>
#include <QUrl>

namespace qm::avatar_parts {

std::pair<QString, QString> audioFormatOf(const QString &path) {
    static const QList<std::pair<QString, QString>> kFormats{
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},   {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},   {QStringLiteral("mp4"), QStringLiteral("audio/mp4")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},   {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("oga"), QStringLiteral("audio/ogg")},   {QStringLiteral("opus"), QStringLiteral("audio/ogg")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")}, {QStringLiteral("webm"), QStringLiteral("audio/webm")}};
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString extension = path.mid(dot + 1).toLower();
        for (const auto &[known, type] : kFormats) {
            if (known == extension)
                return {known, type};
        }
    }
    return {QStringLiteral("aac"), QStringLiteral("audio/aac")};
}

QString formatDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2")
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString formatClock(qint64 ms) {
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 hours = seconds / 3600;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString detectPlatform(const QString &link) {
    static const QList<std::pair<const char *, const char *>> kDomains{
        {"instagram.com", "instagram"}, {"tiktok.com", "tiktok"},   {"x.com", "x"},
        {"twitter.com", "x"},           {"youtube.com", "youtube"}, {"linkedin.com", "linkedin"},
        {"reddit.com", "reddit"},       {"threads.net", "threads"}};
    const QString lower = link.toLower();
    for (const auto &[domain, key] : kDomains) {
        if (lower.contains(QLatin1String(domain)))
            return QString::fromLatin1(key);
    }
    return QStringLiteral("unknown");
}

QString platformIcon(const QString &platform) {
    if (platform == QLatin1String("instagram"))
        return QStringLiteral("\uf030"); // camera
    if (platform == QLatin1String("tiktok"))
        return QStringLiteral("\uf001"); // music note
    if (platform == QLatin1String("x"))
        return QStringLiteral("\u0040"); // at sign
    if (platform == QLatin1String("youtube"))
        return QStringLiteral("\uf144"); // play in a circle
    if (platform == QLatin1String("linkedin"))
        return QStringLiteral("\uf1ad"); // building
    if (platform == QLatin1String("reddit"))
        return QStringLiteral("\uf086"); // comments
    if (platform == QLatin1String("threads"))
        return QStringLiteral("\uf075"); // comment
    return QStringLiteral("\uf0c1");     // link
}

QColor platformColor(const QString &platform, const QColor &secondaryText) {
    if (platform == QLatin1String("instagram"))
        return QColor(0xE1, 0x30, 0x6C);
    if (platform == QLatin1String("tiktok"))
        return QColor(0x00, 0xF2, 0xEA);
    if (platform == QLatin1String("x"))
        return QColor(0x1D, 0xA1, 0xF2);
    if (platform == QLatin1String("youtube"))
        return QColor(0xFF, 0x00, 0x00);
    if (platform == QLatin1String("linkedin"))
        return QColor(0x00, 0x77, 0xB5);
    if (platform == QLatin1String("reddit"))
        return QColor(0xFF, 0x45, 0x00);
    if (platform == QLatin1String("threads"))
        return secondaryText;
    return QColor(0x9E, 0x9E, 0x9E);
}

QString platformLabel(const QString &platform) {
    return platform == QLatin1String("unknown") ? QStringLiteral("Social profile") : platform;
}

QVariantList accountRows(const QVariantMap &handles, const QString &avatarName) {
    static const QStringList kShown{QStringLiteral("x"),       QStringLiteral("instagram"),
                                    QStringLiteral("youtube"), QStringLiteral("linkedin"),
                                    QStringLiteral("reddit"),  QStringLiteral("facebook")};
    QVariantList keys;
    for (auto it = handles.cbegin(); it != handles.cend(); ++it)
        keys.append(it.key());
    QVariantList rows;
    for (const QString &id : PostReview::sortPlatforms(keys)) {
        if (!kShown.contains(id))
            continue;
        const std::optional<QString> label = PostReview::accountLabel(id, handles.value(id), avatarName);
        if (!label || label->isEmpty())
            continue;
        rows.append(QVariantMap{{QStringLiteral("platform"), id},
                                {QStringLiteral("name"), PostReview::platformName(id)},
                                {QStringLiteral("label"), *label}});
    }
    return rows;
}

QString normaliseLook(const QString &typed) {
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    return typed.left(kLookMax).split(kBlanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

std::optional<QString> objectPathOf(const QString &downloadUrl, const QString &under) {
    const QUrl url(downloadUrl);
    if (!url.isValid())
        return std::nullopt;
    QString path;
    if (url.isLocalFile()) {
        const QString local = url.toLocalFile();
        const qsizetype at = local.indexOf(QLatin1Char('/') + under);
        if (under.isEmpty() || at < 0)
            return std::nullopt;
        path = local.mid(at + 1);
    } else if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
        const QString encoded = url.path(QUrl::FullyEncoded);
        const qsizetype at = encoded.indexOf(QStringLiteral("/o/"));
        if (at < 0)
            return std::nullopt;
        path = QUrl::fromPercentEncoding(encoded.mid(at + 3).toUtf8());
    } else {
        return std::nullopt;
    }
    if (path.isEmpty() || path.contains(QStringLiteral("..")) || path.contains(QStringLiteral("//")))
        return std::nullopt;
    return path;
}

} // namespace qm::avatar_parts
