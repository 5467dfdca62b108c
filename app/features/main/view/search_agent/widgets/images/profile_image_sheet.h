#pragma once
// The state of the sheet that offers an avatar's profile pictures to the reference
// strip (QML ProfileImageSheetState): open() loads the avatar's pictures once; a tap
// chooses a picture or lets it go again (pictures already in the strip read "Added"
// and cannot be chosen); the button reads "Select images" while nothing is chosen,
// else "Add 1 image", "Add 3 images", and hands the choices over in the order chosen.

#include "features/main/view/search_agent/widgets/images/context_image_picker.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

// "Select images" for none, else "Add <n> image" with "s" unless n is 1.
QString profileSheetButtonText(qsizetype chosen);

class ProfileImageSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Each tile: {url, label, added, chosen}.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)

public:
    explicit ProfileImageSheetState(QObject *parent = nullptr);
    ~ProfileImageSheetState() override;

    bool loading() const { return m_loading; }
    QVariantList tiles() const;
    QStringList chosen() const { return m_chosen; }
    QString buttonText() const { return profileSheetButtonText(m_chosen.size()); }

    // Starts afresh: nothing chosen, the avatar's pictures loading ("" for the current avatar).
    Q_INVOKABLE void open(const QString &avatarId, const QStringList &inStrip);
    Q_INVOKABLE void toggle(const QString &url);
    // Shows these pictures as loaded (what open() does once the avatar is read).
    void setImages(const QList<ProfileImage> &images);

signals:
    void changed();

private:
    QCoro::Task<void> load(QString avatarId, quint64 generation);

    bool m_loading = false;
    QList<ProfileImage> m_images;
    QStringList m_inStrip;
    QStringList m_chosen;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
