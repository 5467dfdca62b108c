#pragma once
// CreateMenuController: the entry to making a character or scene. open() looks for the
// current avatar (the device cache, else the user document) and then asks the view for
// the menu ("Create Character", "Create Scene") or, without an avatar, for the dialog
// that sends the person to My Avatars first.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class CreateMenuController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    explicit CreateMenuController(QObject *parent = nullptr) : QObject(parent) {}
    ~CreateMenuController() override;

    static QVariantList entries();

    Q_INVOKABLE void open();
    QCoro::Task<void> openTask();

Q_SIGNALS:
    void menuRequested();
    void avatarRequired();

private:
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm
