#include "features/requests/review/approval_preview.h"

#include "features/loops/model/activity_contract.h"
#include "features/requests/review/review_media.h"
#include "services/requests/review_media.h"
#include "utils/code_points.h"

#include <QRegularExpression>
#include <QVariantList>

namespace qm {

namespace {

const QString kPreviewOwnFeed = QStringLiteral("quillmere");

// The trimmed address when it is in the application's own storage (its https forms, or
// a file of the object storage on this computer); else empty. Addresses in a tool's
// arguments or an event are written by others: the card loads nothing from elsewhere.
QString previewSecureAddress(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString address = value.toString().trimmed();
    return isOurStorageUrl(address) ? address : QString();
}

QString previewText(const QVariant &value, qsizetype limit) {
    if (value.typeId() != QMetaType::QString)
        return {};
    return firstCodePoints(value.toString().trimmed(), limit);
}

QString previewPlatformName(const QString &key) {
    if (key == kPreviewOwnFeed)
        return QStringLiteral("your Quillmere feed");
    const QString label = ActivityContract::platformLabel(key);
    return label.isEmpty() ? key : label;
}

} // namespace

std::optional<QVariantMap> ApprovalPreview::previewJson(const std::optional<ApprovalPreview> &preview) {
    if (!preview)
        return std::nullopt;
    QVariantList media;
    for (const ReviewMediaItem &item : preview->media) {
        QVariantMap map{{QStringLiteral("type"), item.kind}, {QStringLiteral("url"), item.url}};
        if (!item.poster.isEmpty())
            map.insert(QStringLiteral("poster"), item.poster);
        if (!item.label.isEmpty())
            map.insert(QStringLiteral("label"), item.label);
        media.append(map);
    }
    QVariantMap stored{{QStringLiteral("media"), media}};
    const auto put = [&stored](const char *key, const QString &value) {
        if (!value.isEmpty())
            stored.insert(QString::fromLatin1(key), value);
    };
    put("caption", preview->caption);
    put("where", preview->where);
    put("when", preview->when);
    return stored;
}

std::optional<ApprovalPreview> ApprovalPreview::approvalPreviewOf(const QString &tool,
                                                                  const std::optional<QVariantMap> &arguments) {
    if (tool != QLatin1String("publish") || !arguments ||
        arguments->value(QStringLiteral("action")).toString() != QLatin1String("publish_video"))
        return std::nullopt;
    ApprovalPreview preview;
    const QString video = previewSecureAddress(arguments->value(QStringLiteral("video_url")));
    if (!video.isEmpty()) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        QString label = arguments->value(QStringLiteral("title")).toString();
        label.replace(blanks, QStringLiteral(" "));
        preview.media.append(ReviewMediaItem{QStringLiteral("video"), video, label.trimmed(),
                                             previewSecureAddress(arguments->value(QStringLiteral("thumbnail_url")))});
    }
    preview.caption = firstCodePoints(arguments->value(QStringLiteral("caption")).toString().trimmed(), kCaptionMax);
    if (preview.media.isEmpty() && preview.caption.isEmpty())
        return std::nullopt;
    preview.where = whereWords(arguments->value(QStringLiteral("platforms")));
    preview.when = QStringLiteral("now");
    return preview;
}

std::optional<ApprovalPreview> ApprovalPreview::eventPreviewOf(const QString &draftText,
                                                               const std::optional<QString> &mediaType,
                                                               const QString &mediaUrl, const QString &thumbnailUrl,
                                                               const QString &tool) {
    if (tool != QLatin1String("publish"))
        return std::nullopt;
    ApprovalPreview preview;
    const QString video = previewSecureAddress(mediaUrl);
    const QString type = mediaType ? mediaType->trimmed().toLower() : QStringLiteral("video");
    if (!video.isEmpty() && type == QLatin1String("video"))
        preview.media.append(
            ReviewMediaItem{QStringLiteral("video"), video, QString(), previewSecureAddress(thumbnailUrl)});
    preview.caption = firstCodePoints(draftText.trimmed(), kCaptionMax);
    if (preview.media.isEmpty() && preview.caption.isEmpty())
        return std::nullopt;
    return preview;
}

std::optional<ApprovalPreview> ApprovalPreview::cleanPreview(const QVariant &stored) {
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    ApprovalPreview preview;
    preview.media = reviewMedia(map.value(QStringLiteral("media")));
    preview.caption = previewText(map.value(QStringLiteral("caption")), kCaptionMax);
    preview.where = previewText(map.value(QStringLiteral("where")), kWhereMax);
    preview.when = previewText(map.value(QStringLiteral("when")), kWhenMax);
    if (preview.media.isEmpty() && preview.caption.isEmpty())
        return std::nullopt;
    return preview;
}

QString ApprovalPreview::whereWords(const QVariant &platforms) {
    QStringList entries;
    if (platforms.typeId() == QMetaType::QString) {
        entries = platforms.toString().split(QLatin1Char(','));
    } else if (platforms.canConvert<QVariantList>() && platforms.typeId() != QMetaType::QVariantMap) {
        for (const QVariant &entry : platforms.toList())
            entries.append(entry.toString());
    }
    QStringList keys;
    for (const QString &entry : entries) {
        const QString key = entry.trimmed().toLower();
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    if (keys.isEmpty())
        keys.append(kPreviewOwnFeed);
    if (keys.removeOne(kPreviewOwnFeed))
        keys.prepend(kPreviewOwnFeed);
    QStringList names;
    for (const QString &key : keys)
        names.append(previewPlatformName(key));
    if (names.size() == 1)
        return names.first();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString ApprovalPreview::whereWhenLine(const QString &when, const QString &where, const QString &tapWord) {
    const QString place = where.isEmpty() ? QStringLiteral("your Quillmere feed") : where;
    const QString tap = tapWord.trimmed().isEmpty() ? QStringLiteral("Publish") : tapWord.trimmed();
    if (!when.isEmpty() && when != QLatin1String("now"))
        return QStringLiteral("Goes to ") + place + QLatin1Char(' ') + when + QLatin1Char('.');
    return QStringLiteral("Goes to ") + place + QStringLiteral(" as soon as you tap ") + tap + QLatin1Char('.');
}

QList<RequestThing> ApprovalPreview::things(const QString &tapWord) const {
    QList<RequestThing> parts;
    if (!media.isEmpty())
        parts.append(RequestMedia{media, QString()});
    if (!caption.isEmpty())
        parts.append(RequestWords{.text = caption,
                                  .label = QStringLiteral("Caption"),
                                  .lead = QStringLiteral("Caption"),
                                  .mono = false,
                                  .minLines = 3,
                                  .readOnly = true});
    if (!where.isEmpty())
        parts.append(RequestNote{whereWhenLine(when, where, tapWord)});
    return parts;
}

} // namespace qm
