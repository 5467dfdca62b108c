#pragma once
// The logic behind the verified mark: opening the explainer page, and deciding
// whether a user's mark is shown (VerifiedMarkResolver).

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace qm {

// Opens the page that explains the verified mark in the system browser.
class VerifiedExplainer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl address READ address CONSTANT)

public:
    using Opener = std::function<bool(const QUrl &, QString *error)>;

    static VerifiedExplainer &instance();
    static VerifiedExplainer *create(QQmlEngine *, QJSEngine *);

    static QUrl address();
    // Replaces the system browser (tests); an empty opener restores it.
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Opens the page; a failure is only logged. Returns whether it opened.
    Q_INVOKABLE bool open();

private:
    VerifiedExplainer() = default;
    Opener m_opener;
};

// Whether the mark of `userId` is shown: a known flag decides; else a blank id is
// not verified; else the lookup's remembered answer; else the mark stays hidden
// until the lookup answers (an answer for an id that is no longer current, or that
// arrives after a known flag was set, is ignored).
class VerifiedMarkResolver : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    // true / false, or undefined / null for "not known".
    Q_PROPERTY(QVariant knownVerified READ knownVerified WRITE setKnownVerified NOTIFY knownVerifiedChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit VerifiedMarkResolver(QObject *parent = nullptr);

    QString userId() const { return m_userId; }
    void setUserId(const QString &userId);
    QVariant knownVerified() const { return m_known; }
    void setKnownVerified(const QVariant &known);
    bool shown() const { return m_shown; }

    void classBegin() override { m_complete = false; }
    // Resolves once every setting of the declaration has been applied.
    void componentComplete() override;

Q_SIGNALS:
    void userIdChanged();
    void knownVerifiedChanged();
    void shownChanged();

private:
    bool hasKnown() const;
    void resolve();
    void setShown(bool shown);

    QString m_userId;
    QVariant m_known;
    bool m_shown = false;
    bool m_complete = true;
};

} // namespace qm
