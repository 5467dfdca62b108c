#pragma once
// The root navigator for the screens' QML, as the singleton Navigator:
//   Navigator.push("LoginView")                       // on top, fade-in
//   Navigator.push("DetailAnalysis", { entryId: id }, false, false)   // on top at once
//   Navigator.pushNamed("/onboarding-question-4", "OnboardingQuestionFlow.life")
//   Navigator.offAll("WelcomeLoginScreen")            // every page replaced, bindings run
//   Navigator.replaceTop("PhoneNumberEnterScreen")
//   Navigator.back()

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class NavigatorQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON
    // The number of pages on the stack.
    Q_PROPERTY(int pageCount READ depth NOTIFY pagesChanged)
public:
    explicit NavigatorQml(QObject *parent = nullptr);

    // On top; it fades in unless animated is false.
    Q_INVOKABLE void push(const QString &screen, const QVariantMap &arguments = {}, bool runBindings = false,
                          bool animated = true);
    Q_INVOKABLE void pushNamed(const QString &name, const QString &screen, const QVariantMap &arguments = {});
    Q_INVOKABLE void offAll(const QString &screen, const QVariantMap &arguments = {});
    // Everything off, then the program's home (the desktop workspace); arguments may
    // name the "destination" the workspace opens on.
    Q_INVOKABLE void offAllHome(const QVariantMap &arguments = {});
    // The top page replaced; it fades in unless animated is false.
    Q_INVOKABLE void replaceTop(const QString &screen, const QVariantMap &arguments = {}, bool runBindings = false,
                                bool animated = true);
    Q_INVOKABLE bool back();
    Q_INVOKABLE bool canGoBack() const;
    Q_INVOKABLE int depth() const;
    // The screen of the top page ("VideoStudioScreen", ...), empty with no page.
    Q_INVOKABLE QString topScreen() const;
    // The QML file (under app/) of a screen's view, empty when it has none yet.
    Q_INVOKABLE QString viewFor(const QString &screen) const;

Q_SIGNALS:
    void pagesChanged();
};

} // namespace qm
