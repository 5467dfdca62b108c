#pragma once
// The actions of the chat's video card (QML ChatVideoCardState): "Publish" approves
// the post draft the backend filed for the video, through the publish dialog, and
// "Edit video" opens the video studio's editor on the scene list the video was made
// from. Each guards itself with a flag while it runs; a card that is gone when an
// awaited step returns changes nothing and shows nothing.

#include "models/agent/media_attachment.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ChatVideoCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY attachmentChanged)
    // Where the publish dialog and the card's messages go (the card itself).
    Q_PROPERTY(QQuickItem *place READ place WRITE setPlace NOTIFY attachmentChanged)
    Q_PROPERTY(bool publishing READ publishing NOTIFY busyChanged)

public:
    explicit ChatVideoCardState(QObject *parent = nullptr);

    QVariantMap attachment() const { return m_attachment.toJson(); }
    void setAttachment(const QVariantMap &attachment);
    QQuickItem *place() const { return m_place; }
    void setPlace(QQuickItem *place);
    bool publishing() const { return m_publishing; }

    // The review id the item names ("review_id", else "reviewId", trimmed), or none.
    static std::optional<QString> reviewIdOf(const MediaAttachment &item);
    // The scene list id the item names ("scene_list_id", else "sceneListId"), or none.
    static std::optional<QString> sceneListIdOf(const MediaAttachment &item);

    Q_INVOKABLE void publishVideo();
    Q_INVOKABLE void openVideoStudioEditor();

    QCoro::Task<void> runPublish();
    QCoro::Task<void> runEdit();

Q_SIGNALS:
    void attachmentChanged();
    void busyChanged();

private:
    void warn(const QString &message);

    MediaAttachment m_attachment;
    QPointer<QQuickItem> m_place;
    bool m_publishing = false;
    // One look-up for the editor at a time (the button itself never shows busy).
    bool m_editing = false;
};

} // namespace qm
