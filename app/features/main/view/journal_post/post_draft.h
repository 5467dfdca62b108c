#pragma once
// One post of a thread in the post creator: its text, its pictures and its videos,
// and the flags of the work that runs on it. A draft's post number is its position
// in the thread plus 1.

#include "features/main/view/video/widgets/publish_platform_dialog_state.h"
#include "widgets/dialogs/dialog_host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The tag of a draft picture: reference pictures go with AI picture requests.
enum class ImageTag { none, context, final_ };
// "video", "image", "carousel", "text" or "music" (PostContentType is the publish
// dialog's, which picks its labels by it).
QString postContentTypeName(PostContentType type);

struct PostDraftImage {
    QString id;
    QString imageUrl; // a local file path while isLocal, else the picture's address
    bool isLocal = false;
    ImageTag tag = ImageTag::none;
    QString description;
    QVariantMap toMap() const;
};

struct PostDraftVideo {
    QString id;
    QString url;
    std::optional<QString> thumbnailUrl;
    QVariantMap toMap() const;
};

class PostDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Drafts are made by the post creator")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QVariantList images READ imageMaps NOTIFY mediaChanged)
    Q_PROPERTY(QVariantList videos READ videoMaps NOTIFY mediaChanged)
    Q_PROPERTY(int mediaCount READ mediaCount NOTIFY mediaChanged)
    Q_PROPERTY(bool isRegeneratingText READ isRegeneratingText NOTIFY flagsChanged)
    Q_PROPERTY(bool isGeneratingImage READ isGeneratingImage NOTIFY flagsChanged)
    Q_PROPERTY(bool useReferenceImages READ useReferenceImages NOTIFY flagsChanged)

public:
    explicit PostDraft(QString initialText = {}, QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    const QList<PostDraftImage> &images() const { return m_images; }
    const QList<PostDraftVideo> &videos() const { return m_videos; }
    void setImages(QList<PostDraftImage> images);
    void setVideos(QList<PostDraftVideo> videos);
    void addImage(PostDraftImage image);
    void addVideo(PostDraftVideo video);
    Q_INVOKABLE bool removeImage(int index);
    Q_INVOKABLE bool removeVideo(int index);
    Q_INVOKABLE bool setImageTag(int index, int tag);
    // What the AI should know of the picture, written as it is typed.
    Q_INVOKABLE bool setImageDescription(int index, const QString &description);
    // The pictures tagged as reference, in order.
    QList<PostDraftImage> referenceImages() const;
    QVariantList imageMaps() const;
    QVariantList videoMaps() const;
    int mediaCount() const { return int(m_images.size() + m_videos.size()); }

    bool isRegeneratingText() const { return m_regenerating; }
    bool isGeneratingImage() const { return m_generatingImage; }
    bool useReferenceImages() const { return m_useReference; }
    void setRegeneratingText(bool on);
    void setGeneratingImage(bool on);
    Q_INVOKABLE void setUseReferenceImages(bool on);

    std::optional<QString> imageDescription;

Q_SIGNALS:
    void textChanged();
    void mediaChanged();
    void flagsChanged();

private:
    QString m_text;
    QList<PostDraftImage> m_images;
    QList<PostDraftVideo> m_videos;
    bool m_regenerating = false;
    bool m_generatingImage = false;
    bool m_useReference = false;
};

} // namespace qm
