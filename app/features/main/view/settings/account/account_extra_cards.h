#pragma once
// The cards another part of the program adds to the account page (QML singleton
// AccountExtraCards): each is the address of a QML view of the application's module
// by its path under app/, shown in the order added, below the storage card. The
// desktop adds this computer's cards (its media library folder, sharing this
// computer); a page without them shows none.

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class AccountExtraCards : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountExtraCards)
    QML_SINGLETON
    // "qrc:/qt/qml/Quillmere/<path>" of each card.
    Q_PROPERTY(QStringList views READ views NOTIFY viewsChanged)

public:
    explicit AccountExtraCards(QObject *parent) : QObject(parent) {}
    static AccountExtraCards &instance();
    static AccountExtraCards *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Adds a card by its path under app/ ("desktop/views/x/Card.qml"); a path given
    // before is not added twice.
    void add(const QString &pathUnderApp);
    void clearForTests();
    QStringList views() const { return m_views; }

Q_SIGNALS:
    void viewsChanged();

private:
    QStringList m_views;
};

} // namespace qm
