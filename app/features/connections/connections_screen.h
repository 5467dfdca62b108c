#pragma once
// The connections page: what the companion may read. The outside connectors the
// backend offers (GET /api/v1/connectors), each with "Connect" (the backend gives the
// address where the person grants access, opened in the browser; only https is
// opened) or "Disconnect" (after the person confirms; DELETE, then the list again).
// The connector id goes into the path as one percent-encoded segment. Every call
// carries the person's headers and is abandoned after 15 s. Coming back to the
// program after a connect flow reloads the list once. ConnectionsScreen.qml draws it.

#include "features/connections/email_forward_card.h"
#include "features/connections/posting_browser_card.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// One connector as the backend lists it.
struct Connector {
    QString id;
    QString label;
    QString where = QStringLiteral("cloud");
    QString summary;
    bool connected = false;
    std::optional<QString> account;
    QString caveat;

    // Throws std::invalid_argument for an "account" that is neither text nor null.
    static Connector fromJson(const QVariantMap &map);
    // The line under the label: the account when connected and not empty, else the summary.
    QString summaryLine() const;
};

// The "connectors" of an answer's body; none when the body is not an object, the list
// is not a list, an element is not an object or an account is neither text nor null.
std::optional<QList<Connector>> connectorsOf(const QByteArray &body);

struct ConnectionsHooks {
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    // A call to the main backend (method, path); throws when no answer came in 15 s.
    std::function<QCoro::Task<Reply>(QByteArray method, QString path)> call;
    // Opens an address in the person's browser.
    std::function<void(const QUrl &url)> openUrl;
    std::function<void(const QString &text)> say;

    static ConnectionsHooks defaults();
};

class ConnectionsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // A reload of the list is on its way (the pull's indicator turns until it lands).
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // Each {"id", "label", "needsDesktop", "summaryLine", "caveat", "connected", "busy", "icon"}.
    Q_PROPERTY(QVariantList connectors READ connectorMaps NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    // The posting browser card's model, made with the real browser work on first read
    // unless one was given.
    Q_PROPERTY(qm::PostingBrowserCardModel *postingBrowser READ postingBrowser CONSTANT)
    // The e-mail forwarding card's model, made on first read unless one was given.
    Q_PROPERTY(qm::EmailForwardCardModel *emailForward READ emailForward CONSTANT)

public:
    static constexpr qint64 kTimeoutMs = 15'000;
    static constexpr const char *kIntro =
        "What your companion can see. It only ever reads what you connect here, and you can turn any of it off.";
    static constexpr const char *kLoadError = "Could not load your connections.";
    static constexpr const char *kEmpty = "Nothing available to connect yet.";
    static constexpr const char *kConnectFailed = "Couldn't start that connection.";
    static constexpr const char *kDisconnectFailed = "Couldn't disconnect just now.";

    explicit ConnectionsScreenModel(QObject *parent = nullptr);
    explicit ConnectionsScreenModel(ConnectionsHooks hooks, QObject *parent = nullptr);
    ~ConnectionsScreenModel() override;

    bool loading() const { return m_loading; }
    bool refreshing() const { return m_loadsRunning > 0; }
    QString error() const { return m_error.value_or(QString()); }
    QVariantList connectorMaps() const;
    bool showEmpty() const { return !m_error && m_connectors.isEmpty(); }
    const QList<Connector> &connectors() const { return m_connectors; }
    QString busyId() const { return m_busyId.value_or(QString()); }
    PostingBrowserCardModel *postingBrowser();
    void setPostingBrowser(PostingBrowserCardModel *model) { m_postingBrowser = model; }
    EmailForwardCardModel *emailForward();
    void setEmailForward(EmailForwardCardModel *model) { m_emailForward = model; }

    // The connector's path: its id as one percent-encoded segment.
    static QString connectorPath(const QString &id);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void connectConnector(const QString &id);
    // After the person confirmed "Disconnect {label}?".
    Q_INVOKABLE void disconnectConnector(const QString &id);
    // The application's state: "resumed" reloads after a connect flow.
    Q_INVOKABLE void lifecycle(const QString &state);
    // The page goes: work in flight finishes without touching it.
    Q_INVOKABLE void close() { m_closed = true; }

    QCoro::Task<void> load();
    QCoro::Task<void> connectTo(QString id);
    QCoro::Task<void> disconnectFrom(QString id);

Q_SIGNALS:
    void changed();

private:
    void say(const QString &text);
    const Connector *find(const QString &id) const;

    ConnectionsHooks m_hooks;
    QList<Connector> m_connectors;
    bool m_loading = true;
    int m_loadsRunning = 0;
    std::optional<QString> m_error;
    std::optional<QString> m_busyId;
    bool m_reloadOnReturn = false;
    bool m_closed = false;
    PostingBrowserCardModel *m_postingBrowser = nullptr;
    EmailForwardCardModel *m_emailForward = nullptr;
};

} // namespace qm
