#include "widgets/dialogs/custom_dialogs.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "widgets/dialogs/dialog_host.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace qm {

namespace {

QQuickItem *placeOrNavigator(QQuickItem *place) { return place ? place : DialogHost::instance().navigatorPlace(); }

// Calls a JavaScript function handed over from QML with one argument.
void callBack(const QJSValue &fn, QQuickItem *item, const QVariant &argument) {
    if (!fn.isCallable())
        return;
    QJSEngine *engine = item ? qjsEngine(item) : nullptr;
    QJSValueList args;
    if (engine)
        args << engine->toScriptValue(argument);
    QJSValue out = QJSValue(fn).call(args);
    if (out.isError())
        log::print(log::tagged(QStringLiteral("dialogs"), out.toString()));
}

} // namespace

CustomDialogsQml *CustomDialogsQml::create(QQmlEngine *, QJSEngine *) {
    CustomDialogsQml *self = &StaticService<CustomDialogsQml>::instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

double CustomDialogs::verificationDialogWidth(double windowWidth) {
    return windowWidth >= 600 ? 400.0 : windowWidth * 0.85;
}

DialogRoute *CustomDialogs::openVerificationDialog(QQuickItem *place, const QString &message,
                                                   const QString &primaryLabel, const QString &secondaryLabel,
                                                   const QString &title, VerificationActions actions) {
    const QVariantMap properties{
        {QStringLiteral("message"), message},
        {QStringLiteral("primaryLabel"), primaryLabel},
        {QStringLiteral("secondaryLabel"), secondaryLabel},
        {QStringLiteral("title"), title},
        {QStringLiteral("extraLabel"), actions.extraLabel},
    };
    DialogRoute *route = DialogHost::instance().open(
        placeOrNavigator(place), QStringLiteral("widgets/dialogs/VerificationDialog.qml"), properties);
    if (!route)
        return nullptr;
    QObject::connect(route, &DialogRoute::pressed, route, [route, actions = std::move(actions)](const QString &choice) {
        if (choice == QLatin1String("primary")) {
            if (actions.onPrimaryButtonPressed)
                actions.onPrimaryButtonPressed(route);
            else
                route->close(true);
        } else if (choice == QLatin1String("secondary")) {
            if (actions.onSecondaryButtonPressed)
                actions.onSecondaryButtonPressed(route);
            else
                route->close(false);
        } else if (choice == QLatin1String("extra") && actions.onExtraButtonPressed) {
            actions.onExtraButtonPressed(route);
        }
    });
    return route;
}

QCoro::Task<std::optional<bool>> CustomDialogs::showVerificationDialog(QQuickItem *place, QString message,
                                                                       QString primaryLabel, QString secondaryLabel,
                                                                       QString title, VerificationActions actions) {
    DialogRoute *route =
        openVerificationDialog(place, message, primaryLabel, secondaryLabel, title, std::move(actions));
    if (!route)
        co_return std::nullopt;
    QCoro::Task<QVariant> pending = route->result();
    const QVariant result = co_await pending;
    if (result.metaType() == QMetaType::fromType<bool>())
        co_return result.toBool();
    co_return std::nullopt;
}

DialogRoute *CustomDialogsQml::showVerificationDialog(QQuickItem *place, const QString &message,
                                                      const QString &primaryLabel, const QString &secondaryLabel,
                                                      const QString &title, const QJSValue &options) {
    VerificationActions actions;
    const QJSValue onPrimary =
        options.isObject() ? options.property(QStringLiteral("onPrimaryButtonPressed")) : QJSValue();
    const QJSValue onSecondary =
        options.isObject() ? options.property(QStringLiteral("onSecondaryButtonPressed")) : QJSValue();
    const QJSValue onClosed = options.isObject() ? options.property(QStringLiteral("onClosed")) : QJSValue();
    if (onPrimary.isCallable())
        actions.onPrimaryButtonPressed = [onPrimary](DialogRoute *route) {
            callBack(onPrimary, route->item(), QVariant::fromValue(route));
        };
    if (onSecondary.isCallable())
        actions.onSecondaryButtonPressed = [onSecondary](DialogRoute *route) {
            callBack(onSecondary, route->item(), QVariant::fromValue(route));
        };
    DialogRoute *route =
        CustomDialogs::openVerificationDialog(place, message, primaryLabel, secondaryLabel, title, std::move(actions));
    if (route && onClosed.isCallable()) {
        QPointer<QQuickItem> item = route->item();
        connect(route, &DialogRoute::closed, route,
                [onClosed, item](const QVariant &result) { callBack(onClosed, item, result); });
    }
    return route;
}

QString backgroundLocationDisclosureText() {
    return QStringLiteral(
               "Your companion supports you best with precise location kept on. Quillmere collects your "
               "location, even when the app is closed or not in use, so your companion knows when you leave a "
               "place, arrive somewhere and come home.\n\n"
               "It is used to build your life map and to confirm you are a real person. It is never shown to "
               "anyone. You can turn it off, or delete your location history, at any time in the app.\n\n") +
           QStringLiteral("On the next screen, choose ") + QStringLiteral("\"Allow all the time\"") +
           QStringLiteral(", and keep ") + QStringLiteral("\"Use precise location\"") + QStringLiteral(" on.");
}

DialogRoute *CustomDialogs::openBackgroundLocationDisclosure(QQuickItem *place) {
    const QVariantMap properties{{QStringLiteral("bodyText"), backgroundLocationDisclosureText()}};
    DialogRoute *route = DialogHost::instance().open(
        placeOrNavigator(place), QStringLiteral("widgets/dialogs/LocationDisclosureDialog.qml"), properties);
    if (!route)
        return nullptr;
    QObject::connect(route, &DialogRoute::pressed, route, [route](const QString &choice) {
        if (choice == QLatin1String("continue"))
            route->close(true);
        else if (choice == QLatin1String("notNow"))
            route->close(false);
    });
    return route;
}

DialogRoute *CustomDialogsQml::showBackgroundLocationDisclosure(QQuickItem *place, const QJSValue &onClosed) {
    DialogRoute *route = CustomDialogs::openBackgroundLocationDisclosure(place);
    if (route && onClosed.isCallable()) {
        QPointer<QQuickItem> item = route->item();
        connect(route, &DialogRoute::closed, route, [onClosed, item](const QVariant &result) {
            callBack(onClosed, item, result.metaType() == QMetaType::fromType<bool>() && result.toBool());
        });
    }
    return route;
}

QCoro::Task<bool> showBackgroundLocationDisclosure(QQuickItem *place) {
    DialogRoute *route = CustomDialogs::openBackgroundLocationDisclosure(place);
    if (!route)
        co_return false;
    QCoro::Task<QVariant> pending = route->result();
    const QVariant result = co_await pending;
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

DialogRoute *CustomDialogsQml::showLoaderDialog() { return CircleLoader::showLoaderDialog(); }

DialogRoute *CircleLoader::showLoaderDialog() {
    return DialogHost::instance().open(DialogHost::instance().navigatorPlace(),
                                       QStringLiteral("widgets/dialogs/LoaderDialog.qml"));
}

} // namespace qm
