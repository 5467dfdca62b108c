#pragma once
// The Video Studio page of the desktop workspace (QML StudioLauncherState): editing
// happens in the studio on the website, so the page's one action hands the studio's
// address to the person's browser. Only an http or https address is ever handed
// over; when the browser cannot be asked, the page says where to go instead.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

class StudioLauncherState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    // The scene list the studio opens on (empty: the studio's start).
    Q_PROPERTY(QString sceneListId READ sceneListId WRITE setSceneListId NOTIFY changed)

public:
    explicit StudioLauncherState(QObject *parent = nullptr);

    // The website's address followed by "/studio"; without a trailing slash.
    static QUrl studioAddress();
    // The studio's editor on one scene list: the website's "/ai?fromSceneList=<id>"
    // address; the studio's start for an empty id or one that is not a document id.
    static QUrl sceneListAddress(const QString &sceneListId);
    // The address as the error text writes it: host (and port) and path, no scheme.
    static QString withoutScheme(const QUrl &address);
    // Tests: how an address is opened (nullptr: QDesktopServices again). Answers
    // whether the system took it.
    static void setOpener(std::function<bool(const QUrl &)> opener);

    bool opening() const { return m_opening; }
    QString errorText() const { return m_errorText; }
    QString address() const { return currentAddress().toString(); }
    QString sceneListId() const { return m_sceneListId; }
    void setSceneListId(const QString &id);

    Q_INVOKABLE void openStudio();

Q_SIGNALS:
    void changed();

private:
    QUrl currentAddress() const;

    bool m_opening = false;
    QString m_sceneListId;
    QString m_errorText;
};

} // namespace qm
