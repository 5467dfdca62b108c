#pragma once
// The reference strip's state for QML (ContextImageStripState): the owner gives the
// pictures, the upload folder, the scope and the avatar; every change is handed back
// through changed(list), since the strip keeps no list of its own.
//
//   ContextImageStripState { id: refs; images: owner.refs; folder: "agent_image_references"
//                            scope: owner.scope; onChanged: list => owner.refs = list }
//
// addPicked() stores pictures picked on this computer (one pick at a time; uploading
// is true meanwhile, and a second pick or a profile add is ignored) and appends
// their addresses without a check for repeats; addChosen() appends the profile
// pictures not in the list yet; remove() drops one entry.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class ContextImageStripState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList images READ images WRITE setImages NOTIFY imagesChanged)
    Q_PROPERTY(QString folder MEMBER m_folder NOTIFY settingsChanged)
    Q_PROPERTY(QString scope MEMBER m_scope NOTIFY settingsChanged)
    Q_PROPERTY(QString avatarId MEMBER m_avatarId NOTIFY settingsChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)

public:
    explicit ContextImageStripState(QObject *parent = nullptr);
    ~ContextImageStripState() override;

    QStringList images() const { return m_images; }
    void setImages(const QStringList &images);
    bool uploading() const { return m_uploading; }

    Q_INVOKABLE void addPicked(const QList<QUrl> &files);
    Q_INVOKABLE void addChosen(const QStringList &addresses);
    Q_INVOKABLE void remove(int index);

signals:
    void changed(const QStringList &images);
    void imagesChanged();
    void settingsChanged();
    void uploadingChanged();

private:
    QCoro::Task<void> upload(QStringList files);

    QStringList m_images;
    QString m_folder;
    QString m_scope;
    QString m_avatarId;
    bool m_uploading = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
