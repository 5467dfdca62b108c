#pragma once
// The shared dialogs that interrupt a screen:
//  - the verification dialog (an icon, a title, a message and two buttons);
//  - the loader dialog, a spinner that blocks the screen while a sign-in runs;
//  - the background location disclosure shown before the system's request for
//    background location.
// Each opens a DialogRoute on DialogHost. C++ callers co_await the outcome; QML
// callers use the singleton CustomDialogs and get the outcome in a callback.

#include <QJSValue>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widgets/dialogs/dialog_host.h"

class QJSEngine;
class QQmlEngine;

namespace qm {

// Actions that replace a button's own closing: the dialog stays open until the
// action closes the route it is given.
struct VerificationActions {
    std::function<void(DialogRoute *route)> onPrimaryButtonPressed;
    std::function<void(DialogRoute *route)> onSecondaryButtonPressed;
    // A third, optional choice below the two buttons (shown when the label is not
    // empty); its action decides whether the dialog closes.
    QString extraLabel;
    std::function<void(DialogRoute *route)> onExtraButtonPressed;
};

class CustomDialogs {
public:
    // Opens the verification dialog over place (the navigator's place when null)
    // and returns its route, or nullptr when there is no place to show it.
    static DialogRoute *openVerificationDialog(QQuickItem *place, const QString &message, const QString &primaryLabel,
                                               const QString &secondaryLabel, const QString &title,
                                               VerificationActions actions = {});
    // Shows the verification dialog and yields what it is closed with: true
    // (primary), false (secondary) or nothing (closed another way, or nothing shown).
    static QCoro::Task<std::optional<bool>> showVerificationDialog(QQuickItem *place, QString message,
                                                                   QString primaryLabel, QString secondaryLabel,
                                                                   QString title, VerificationActions actions = {});

    // The background location disclosure over place (the navigator's place when
    // null); the route closes with true only for "Continue".
    static DialogRoute *openBackgroundLocationDisclosure(QQuickItem *place);

    // The dialog's width on a window: 400 when the window is at least 600 wide,
    // else 85 % of it.
    static double verificationDialogWidth(double windowWidth);
};

// The same dialogs for QML, as the singleton CustomDialogs.
class CustomDialogsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CustomDialogs)
    QML_SINGLETON

public:
    static CustomDialogsQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // options may hold the functions onPrimaryButtonPressed(route),
    // onSecondaryButtonPressed(route) and onClosed(result).
    Q_INVOKABLE qm::DialogRoute *showVerificationDialog(QQuickItem *place, const QString &message,
                                                        const QString &primaryLabel, const QString &secondaryLabel,
                                                        const QString &title, const QJSValue &options = QJSValue());
    // onClosed(bool) gets the answer.
    Q_INVOKABLE qm::DialogRoute *showBackgroundLocationDisclosure(QQuickItem *place,
                                                                  const QJSValue &onClosed = QJSValue());
    // The loader dialog over the navigator's current place.
    Q_INVOKABLE qm::DialogRoute *showLoaderDialog();
    Q_INVOKABLE double verificationDialogWidth(double windowWidth) const {
        return CustomDialogs::verificationDialogWidth(windowWidth);
    }

private:
    using QObject::QObject;
};

// The three paragraphs of the background location disclosure, one empty line apart.
QString backgroundLocationDisclosureText();

QCoro::Task<bool> showBackgroundLocationDisclosure(QQuickItem *place);

// The loader dialog: a spinner over the navigator's current place. Returns at
// once; close it with DialogHost::closeTopRoute(). Nothing is shown (nullptr)
// without a current place.
struct CircleLoader {
    static DialogRoute *showLoaderDialog();
};

} // namespace qm
