#pragma once
// The layer that shows dialogs and sheets over the current screen.
//
// A dialog or sheet is a DialogRoute: a QML item created from one of the dialog
// views and placed over the whole window of a place in the interface. Routes
// stack; the top one is closed by closeTopRoute() (what the loader's caller does
// when its sign-in ends) or by the route itself. Every route closes once: the
// first close wins, later ones do nothing (close-if-possible), and whoever waits
// for its result gets the value it was closed with (null when closed without one).
//
// The root places a DialogLayer item around its pages; that item is the
// navigator's current place used by the loader and the sheets. Before it exists
// (early start-up) those show nothing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"

class QJSEngine;
class QQmlEngine;

namespace qm {

class DialogRoute : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by DialogHost")
    Q_PROPERTY(bool open READ isOpen NOTIFY closed)

public:
    DialogRoute(QQuickItem *item, QObject *parent = nullptr);
    ~DialogRoute() override;

    QQuickItem *item() const { return m_item; }
    bool isOpen() const { return m_open; }
    // Closes the route with result (null: closed without a value). Returns
    // false when it was already closed.
    Q_INVOKABLE bool close(const QVariant &result = QVariant());
    // What the view reports when the person presses one of its choices
    // ("primary", "secondary", "choose"); whoever opened the route decides what
    // happens (the view never closes itself on these).
    Q_INVOKABLE void press(const QString &choice);
    // The value the route is closed with.
    QCoro::Task<QVariant> result() const { return m_result.future(); }
    bool hasResult() const { return m_result.isCompleted(); }

Q_SIGNALS:
    void closed(const QVariant &result);
    void pressed(const QString &choice);

private:
    QPointer<QQuickItem> m_item;
    bool m_open = true;
    Completer<QVariant> m_result;
};

class DialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The process instance (never freed); also the QML singleton.
    static DialogHost &instance();
    static DialogHost *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The navigator's current place (set by DialogLayer), or nullptr.
    QQuickItem *navigatorPlace() const { return m_navigatorPlace; }
    Q_INVOKABLE void setNavigatorPlace(QQuickItem *place);
    Q_INVOKABLE void clearNavigatorPlace(QQuickItem *place);

    // Creates the view at viewPath (under app/, e.g. "widgets/dialogs/LoaderDialog.qml")
    // with properties, places it over place's window and opens a route for it. The
    // view gets the property "route" set to the route. Returns nullptr (and shows
    // nothing) when place is null, has no window or no QML engine, or the view
    // cannot be created.
    DialogRoute *open(QQuickItem *place, const QString &viewPath, const QVariantMap &properties = {});

    // Closes the route on top with result. Returns false when no route is open.
    Q_INVOKABLE bool closeTopRoute(const QVariant &result = QVariant());
    // Closes route when it is still open.
    static bool maybeClose(DialogRoute *route, const QVariant &result = QVariant());

    // Open routes, bottom first.
    QList<DialogRoute *> routes() const;
    Q_INVOKABLE int routeCount() const { return int(routes().size()); }
    DialogRoute *topRoute() const;

    // Tests: closes every route and forgets the place.
    static void resetInstanceForTests();

Q_SIGNALS:
    void routesChanged();

private:
    DialogHost() = default;
    void forget(DialogRoute *route);

    QPointer<QQuickItem> m_navigatorPlace;
    QList<QPointer<DialogRoute>> m_routes;
};

} // namespace qm
