#include "services/avatar/studio/avatar_cover.h"

#include "platform/documents/document_store.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace qm::avatar_cover {

std::optional<QString> savedCoverUrl(const QVariantMap *first, const QVariantMap *second) {
    for (const QVariantMap *copy : {first, second}) {
        if (!copy)
            continue;
        const QVariant current = copy->value(QStringLiteral("coverImageUrl"));
        if (current.typeId() == QMetaType::QString) {
            const QString url = current.toString().trimmed();
            if (url.isEmpty())
                return std::nullopt;
            return url;
        }
        const QVariant older = copy->value(QStringLiteral("cover_image_url"));
        if (older.typeId() == QMetaType::QString && !older.toString().trimmed().isEmpty())
            return older.toString().trimmed();
    }
    return std::nullopt;
}

QVariantMap coverSaveFields(bool removed, const std::optional<QString> &newUrl) {
    const QVariant null = QVariant::fromValue(nullptr);
    if (newUrl && !newUrl->isEmpty())
        return {{QStringLiteral("coverImageUrl"), *newUrl}, {QStringLiteral("coverPosition"), null}};
    if (removed)
        return {{QStringLiteral("coverImageUrl"), QString()},
                {QStringLiteral("cover_image_url"), platform::FieldValue::deleteField()},
                {QStringLiteral("coverPosition"), null}};
    return {};
}

std::optional<CoverUpload> prepareCoverUpload(const QByteArray &bytes) {
    QImage picture = readUpright(bytes);
    if (picture.isNull())
        return std::nullopt;
    if (picture.width() > kMaxWidth)
        picture = picture.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
    const auto encoded = cleanJpeg(picture, kJpegQuality);
    if (!encoded)
        return std::nullopt;
    return CoverUpload{*encoded, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
}

QImage readUpright(const QByteArray &bytes) {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<QByteArray> cleanJpeg(const QImage &picture, int quality) {
    if (picture.isNull())
        return std::nullopt;
    // Only the pixels are drawn into a fresh image, so none of the file's text
    // (comments, a location) reaches the encoder; transparency lies on white.
    QImage clean(picture.size(), QImage::Format_RGB32);
    clean.fill(Qt::white);
    {
        QPainter painter(&clean);
        painter.drawImage(0, 0, picture);
    }
    QByteArray encoded;
    QBuffer sink(&encoded);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(clean))
        return std::nullopt;
    return encoded;
}

} // namespace qm::avatar_cover
