#pragma once
// The window's word that the person's keys are kept in the encrypted file because no
// keyring (Secret Service) answered: a banner over the pages
// (SecureStoreNoticeBanner.qml), shown until the person says OK and not again while
// the fallback stays (platform::SecureStoreChoice keeps the acknowledgement).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class SecureStoreNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static SecureStoreNotice &instance();
    static SecureStoreNotice *create(QQmlEngine *, QJSEngine *);

    bool shown() const;
    QString title() const;
    QString text() const;
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    SecureStoreNotice();
};

} // namespace qm
