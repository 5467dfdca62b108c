#include "features/connections/connections_screen.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/connections/posting_browser_card.h"
#include "foundation/async.h"
#include "foundation/values.h"

#include <QColor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>

#include <stdexcept>

namespace qm {

namespace {

QString connectorText(const QVariantMap &map, const char *key, const QString &fallback = {}) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
    return v.toString();
}

} // namespace

Connector Connector::fromJson(const QVariantMap &map) {
    Connector c;
    c.id = connectorText(map, "id");
    c.label = connectorText(map, "label");
    c.where = connectorText(map, "where", QStringLiteral("cloud"));
    c.summary = connectorText(map, "summary");
    const QVariant connected = map.value(QStringLiteral("connected"));
    c.connected = connected.typeId() == QMetaType::Bool && connected.toBool();
    const QVariant account = map.value(QStringLiteral("account"));
    if (account.typeId() == QMetaType::QString)
        c.account = account.toString();
    else if (account.isValid() && !account.isNull())
        throw std::invalid_argument("a connector's account is neither text nor null");
    c.caveat = connectorText(map, "caveat");
    return c;
}

QString Connector::summaryLine() const {
    if (connected && account && !account->isEmpty())
        return *account;
    return summary;
}

std::optional<QList<Connector>> connectorsOf(const QByteArray &body) {
    const std::optional<QVariantMap> map = json::decodeMap(body);
    if (!map)
        return std::nullopt;
    const QVariant list = map->value(QStringLiteral("connectors"));
    QList<Connector> out;
    if (!list.isValid() || list.isNull())
        return out;
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    try {
        for (const QVariant &element : list.toList()) {
            if (element.typeId() != QMetaType::QVariantMap)
                return std::nullopt;
            out << Connector::fromJson(element.toMap());
        }
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
    return out;
}

ConnectionsHooks ConnectionsHooks::defaults() {
    ConnectionsHooks h;
    h.call = [](QByteArray method, QString path) -> QCoro::Task<Reply> {
        ApiResponse response;
        if (method == "DELETE") {
            auto deleting = ApiClient::del(path, ConnectionsScreenModel::kTimeoutMs);
            response = co_await std::move(deleting);
        } else {
            auto getting = ApiClient::get(path, {}, ConnectionsScreenModel::kTimeoutMs);
            response = co_await std::move(getting);
        }
        co_return Reply{response.statusCode, response.body};
    };
    h.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    h.say = [](const QString &text) { screens::showSnackbar(text, QString(), QColor()); };
    return h;
}

ConnectionsScreenModel::ConnectionsScreenModel(QObject *parent)
    : ConnectionsScreenModel(ConnectionsHooks::defaults(), parent) {}

ConnectionsScreenModel::ConnectionsScreenModel(ConnectionsHooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)) {
    // Coming back to the program after a connect flow in the browser.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                lifecycle(QStringLiteral("resumed"));
        });
    }
}

ConnectionsScreenModel::~ConnectionsScreenModel() { m_closed = true; }

QString ConnectionsScreenModel::connectorPath(const QString &id) {
    return QStringLiteral("/api/v1/connectors/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

const Connector *ConnectionsScreenModel::find(const QString &id) const {
    for (const Connector &c : m_connectors) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

QVariantList ConnectionsScreenModel::connectorMaps() const {
    QVariantList out;
    for (const Connector &c : m_connectors) {
        const QString icon = c.id == QLatin1String("calendar") ? QStringLiteral("calendar")
                             : c.id == QLatin1String("mail")   ? QStringLiteral("mail")
                                                               : QStringLiteral("extension");
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("label"), c.label},
                           {QStringLiteral("needsDesktop"), c.where == QLatin1String("device")},
                           {QStringLiteral("summaryLine"), c.summaryLine()},
                           {QStringLiteral("caveat"), c.caveat},
                           {QStringLiteral("connected"), c.connected},
                           {QStringLiteral("busy"), m_busyId == c.id},
                           {QStringLiteral("icon"), icon}};
    }
    return out;
}

PostingBrowserCardModel *ConnectionsScreenModel::postingBrowser() {
    if (!m_postingBrowser)
        m_postingBrowser = new PostingBrowserCardModel({}, this);
    return m_postingBrowser;
}

EmailForwardCardModel *ConnectionsScreenModel::emailForward() {
    if (!m_emailForward)
        m_emailForward = new EmailForwardCardModel(EmailForwardHooks::defaults(), this);
    return m_emailForward;
}

void ConnectionsScreenModel::say(const QString &text) {
    if (!m_closed && m_hooks.say)
        m_hooks.say(text);
}

void ConnectionsScreenModel::reload() { spawn(load()); }

void ConnectionsScreenModel::connectConnector(const QString &id) { spawn(connectTo(id)); }

void ConnectionsScreenModel::disconnectConnector(const QString &id) { spawn(disconnectFrom(id)); }

void ConnectionsScreenModel::lifecycle(const QString &state) {
    if (state == QLatin1String("resumed") && m_reloadOnReturn && !m_closed) {
        m_reloadOnReturn = false;
        spawn(load());
    }
}

QCoro::Task<void> ConnectionsScreenModel::load() {
    QPointer<ConnectionsScreenModel> self(this);
    std::optional<QList<Connector>> list;
    ++m_loadsRunning;
    Q_EMIT changed();
    try {
        auto calling = m_hooks.call("GET", QStringLiteral("/api/v1/connectors"));
        const ConnectionsHooks::Reply reply = co_await std::move(calling);
        if (reply.status == 200)
            list = connectorsOf(reply.body);
    } catch (...) {
        list.reset();
    }
    if (!self)
        co_return;
    --m_loadsRunning;
    if (m_closed)
        co_return;
    m_loading = false;
    if (list) {
        m_connectors = *list;
        m_error.reset();
    } else {
        m_error = QString::fromUtf8(kLoadError);
    }
    Q_EMIT changed();
}

QCoro::Task<void> ConnectionsScreenModel::connectTo(QString id) {
    QPointer<ConnectionsScreenModel> self(this);
    const Connector *found = find(id);
    const QString label = found ? found->label : id;
    m_busyId = id;
    Q_EMIT changed();
    try {
        auto calling = m_hooks.call("GET", connectorPath(id) + QStringLiteral("/connect"));
        const ConnectionsHooks::Reply reply = co_await std::move(calling);
        if (!self)
            co_return;
        if (reply.status != 200) {
            say(reply.status == 503 ? label + QStringLiteral(" isn't available yet.")
                                    : QString::fromUtf8(kConnectFailed));
        } else {
            const std::optional<QVariantMap> body = json::decodeMap(reply.body);
            const QVariant url = body ? body->value(QStringLiteral("url")) : QVariant();
            const QString text = url.typeId() == QMetaType::QString ? url.toString() : QString();
            const QUrl address(text, QUrl::StrictMode);
            // Only a secure web address is handed to the browser: anything else the
            // backend sends (another scheme, a file, a program) is not opened.
            if (text.isEmpty() || !address.isValid() || address.scheme().toLower() != QLatin1String("https") ||
                address.host().isEmpty()) {
                say(QString::fromUtf8(kConnectFailed));
            } else {
                m_reloadOnReturn = true;
                if (m_hooks.openUrl)
                    m_hooks.openUrl(address);
            }
        }
    } catch (...) {
        if (self)
            say(QString::fromUtf8(kConnectFailed));
    }
    if (!self || m_closed)
        co_return;
    m_busyId.reset();
    Q_EMIT changed();
}

QCoro::Task<void> ConnectionsScreenModel::disconnectFrom(QString id) {
    QPointer<ConnectionsScreenModel> self(this);
    m_busyId = id;
    Q_EMIT changed();
    bool reached = true;
    try {
        auto calling = m_hooks.call("DELETE", connectorPath(id));
        co_await std::move(calling);
    } catch (...) {
        reached = false;
    }
    if (!self)
        co_return;
    if (reached) {
        auto loading = load();
        co_await std::move(loading);
        if (!self)
            co_return;
    } else {
        say(QString::fromUtf8(kDisconnectFailed));
    }
    if (m_closed)
        co_return;
    m_busyId.reset();
    Q_EMIT changed();
}

} // namespace qm
