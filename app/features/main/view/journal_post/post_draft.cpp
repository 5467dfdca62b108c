#include "features/main/view/journal_post/post_draft.h"

namespace qm {

namespace {

QString tagName(ImageTag tag) {
    switch (tag) {
    case ImageTag::context:
        return QStringLiteral("context");
    case ImageTag::final_:
        return QStringLiteral("final");
    case ImageTag::none:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

QString postContentTypeName(PostContentType type) {
    switch (type) {
    case PostContentType::Video:
        return QStringLiteral("video");
    case PostContentType::Image:
        return QStringLiteral("image");
    case PostContentType::Carousel:
        return QStringLiteral("carousel");
    case PostContentType::Music:
        return QStringLiteral("music");
    case PostContentType::Text:
        break;
    }
    return QStringLiteral("text");
}

QVariantMap PostDraftImage::toMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("imageUrl"), imageUrl},
            {QStringLiteral("isLocal"), isLocal},
            {QStringLiteral("tag"), tagName(tag)},
            {QStringLiteral("description"), description}};
}

QVariantMap PostDraftVideo::toMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("url"), url},
            {QStringLiteral("thumbnailUrl"), thumbnailUrl.value_or(QString())}};
}

PostDraft::PostDraft(QString initialText, QObject *parent) : QObject(parent), m_text(std::move(initialText)) {}

void PostDraft::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void PostDraft::setImages(QList<PostDraftImage> images) {
    m_images = std::move(images);
    Q_EMIT mediaChanged();
}

void PostDraft::setVideos(QList<PostDraftVideo> videos) {
    m_videos = std::move(videos);
    Q_EMIT mediaChanged();
}

void PostDraft::addImage(PostDraftImage image) {
    m_images.append(std::move(image));
    Q_EMIT mediaChanged();
}

void PostDraft::addVideo(PostDraftVideo video) {
    m_videos.append(std::move(video));
    Q_EMIT mediaChanged();
}

bool PostDraft::removeImage(int index) {
    if (index < 0 || index >= m_images.size())
        return false;
    m_images.removeAt(index);
    Q_EMIT mediaChanged();
    return true;
}

bool PostDraft::removeVideo(int index) {
    if (index < 0 || index >= m_videos.size())
        return false;
    m_videos.removeAt(index);
    Q_EMIT mediaChanged();
    return true;
}

bool PostDraft::setImageTag(int index, int tag) {
    if (index < 0 || index >= m_images.size() || tag < 0 || tag > int(ImageTag::final_))
        return false;
    m_images[index].tag = ImageTag(tag);
    Q_EMIT mediaChanged();
    return true;
}

bool PostDraft::setImageDescription(int index, const QString &description) {
    if (index < 0 || index >= m_images.size())
        return false;
    if (m_images[index].description == description)
        return true;
    m_images[index].description = description;
    Q_EMIT mediaChanged();
    return true;
}

QList<PostDraftImage> PostDraft::referenceImages() const {
    QList<PostDraftImage> out;
    for (const PostDraftImage &image : m_images)
        if (image.tag == ImageTag::context)
            out.append(image);
    return out;
}

QVariantList PostDraft::imageMaps() const {
    QVariantList out;
    for (const PostDraftImage &image : m_images)
        out.append(image.toMap());
    return out;
}

QVariantList PostDraft::videoMaps() const {
    QVariantList out;
    for (const PostDraftVideo &video : m_videos)
        out.append(video.toMap());
    return out;
}

void PostDraft::setRegeneratingText(bool on) {
    if (on == m_regenerating)
        return;
    m_regenerating = on;
    Q_EMIT flagsChanged();
}

void PostDraft::setGeneratingImage(bool on) {
    if (on == m_generatingImage)
        return;
    m_generatingImage = on;
    Q_EMIT flagsChanged();
}

void PostDraft::setUseReferenceImages(bool on) {
    if (on == m_useReference)
        return;
    m_useReference = on;
    Q_EMIT flagsChanged();
}

} // namespace qm
