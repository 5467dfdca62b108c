#include "services/mcp/mcp_client.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/mcp/mcp_transport.h"

#include <QMetaType>

#include <stdexcept>

namespace qm {

namespace {

std::runtime_error failure(const QString &text) { return std::runtime_error(text.toStdString()); }

QString whatOf(const std::exception &error) { return QString::fromUtf8(error.what()); }

// A value as the settings page and the agent read it: a map as its members in braces
// ({code: -32601, message: no such method}), a list in brackets, a scalar as text.
QString plainText(const QVariant &value) {
    if (isMap(value)) {
        QStringList members;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members << it.key() + QStringLiteral(": ") + plainText(it.value());
        return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (isList(value)) {
        QStringList items;
        for (const QVariant &item : value.toList())
            items << plainText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (isNull(value))
        return QStringLiteral("null");
    return textForm(value);
}

bool sessionExpired(const QVariantMap &answer) {
    const QVariant error = answer.value(QStringLiteral("error"));
    if (!isMap(error))
        return false;
    const QVariant data = error.toMap().value(QStringLiteral("data"));
    if (!isMap(data))
        return false;
    const QVariant expired = data.toMap().value(QStringLiteral("sessionExpired"));
    return expired.typeId() == QMetaType::Bool && expired.toBool();
}

} // namespace

McpClient::McpClient(McpServerConfig config) : m_config(std::move(config)) {}

McpClient::~McpClient() {
    stop();
    *m_alive = false;
}

QString McpClient::stderrTail() const { return m_transport ? m_transport->diagnosticTail() : QString(); }

QCoro::Task<bool> McpClient::start() {
    if (m_starting) {
        const Completer<bool> shared = *m_starting;
        const bool started = co_await shared;
        co_return started;
    }
    Completer<bool> attempt;
    m_starting = attempt;
    auto starting = doStart();
    const bool started = co_await std::move(starting);
    m_starting.reset();
    attempt.complete(started);
    co_return started;
}

QCoro::Task<bool> McpClient::doStart() {
    if (m_transport && m_running)
        co_return true;
    std::unique_ptr<McpTransport> fresh = McpTransport::forConfig(m_config);
    QString launchError;
    try {
        auto launching = fresh->start();
        co_await std::move(launching);
    } catch (const std::exception &error) {
        launchError = whatOf(error);
    }
    if (!launchError.isEmpty()) {
        // The transport held before (an ended one) stays for its diagnostics.
        m_lastError = QStringLiteral("could not start: ") + launchError;
        co_return false;
    }
    dropTransport();
    m_transport = std::move(fresh);
    ++m_generation;
    McpTransport *adopted = m_transport.get();
    connect(adopted, &McpTransport::received, this, &McpClient::onMessage);
    connect(adopted, &McpTransport::ended, this, [this, adopted] { onEnded(adopted); });
    if (adopted->isDone())
        onEnded(adopted);

    QString handshakeError;
    try {
        auto initialising =
            request(QStringLiteral("initialize"),
                    {{QStringLiteral("protocolVersion"), QString::fromLatin1(kProtocolVersion)},
                     {QStringLiteral("capabilities"), QVariantMap()},
                     {QStringLiteral("clientInfo"), QVariantMap{{QStringLiteral("name"), QStringLiteral("quillmere")},
                                                                {QStringLiteral("version"), QStringLiteral("1.0.0")}}}},
                    kHandshakeTimeoutMs, false);
        const QVariantMap answer = co_await std::move(initialising);
        if (answer.contains(QStringLiteral("error"))) {
            m_lastError = QStringLiteral("initialize failed: ") + plainText(answer.value(QStringLiteral("error")));
            stop();
            co_return false;
        }
        const QVariantMap result = readMap(answer, {QStringLiteral("result")});
        if (m_transport) {
            m_transport->onInitialized(scalarText(result.value(QStringLiteral("protocolVersion"))));
            spawn(m_transport->send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("method"), QStringLiteral("notifications/initialized")}}));
        }
        m_running = m_transport != nullptr;
        auto listing = refreshTools();
        co_await std::move(listing);
    } catch (const std::exception &error) {
        handshakeError = whatOf(error);
    }
    if (!handshakeError.isEmpty()) {
        m_lastError = QStringLiteral("handshake failed: ") + handshakeError;
        stop();
        co_return false;
    }
    if (!m_toolsFetched || !m_running) {
        // The fetch's own failure text stays in lastError.
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("the server stopped");
        stop();
        co_return false;
    }
    m_lastError.clear();
    co_return true;
}

void McpClient::stop() {
    m_running = false;
    m_toolsFetched = false;
    dropTransport();
    failAll(QStringLiteral("MCP server \"") + m_config.key + QStringLiteral("\" exited"));
}

void McpClient::dropTransport() {
    if (!m_transport)
        return;
    // Released, not destroyed: stop() may run inside one of the transport's own signals.
    McpTransport *transport = m_transport.release();
    transport->disconnect(this);
    transport->stop();
    transport->deleteLater();
}

QCoro::Task<QVariantMap> McpClient::request(QString method, QVariantMap params, qint64 timeoutMs, bool recoverSession) {
    const qint64 id = m_nextId++;
    Completer<QVariantMap> answer;
    m_pending.emplace(id, answer);
    const int carrier = m_generation;
    if (m_transport) {
        spawn(m_transport->send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                 {QStringLiteral("id"), id},
                                 {QStringLiteral("method"), method},
                                 {QStringLiteral("params"), params}}));
    }
    const std::weak_ptr<bool> alive = m_alive;
    const QString late = method + QStringLiteral(" timed out on \"") + m_config.key + QLatin1Char('"');
    const Clock::TimerId timer = Clock::instance().schedule(timeoutMs, [this, alive, id, late] {
        if (alive.expired())
            return;
        const auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        Completer<QVariantMap> waiting = it->second;
        m_pending.erase(it);
        waiting.completeError(failure(late));
    });
    QVariantMap message;
    try {
        message = co_await answer;
    } catch (...) {
        Clock::instance().cancel(timer);
        throw;
    }
    Clock::instance().cancel(timer);

    if (recoverSession && method != QLatin1String("initialize") && sessionExpired(message)) {
        auto recovering = recover(carrier);
        const bool recovered = co_await std::move(recovering);
        if (recovered) {
            auto repeating = request(method, params, timeoutMs, false);
            QVariantMap repeated = co_await std::move(repeating);
            co_return repeated;
        }
    }
    co_return message;
}

QCoro::Task<bool> McpClient::recover(int carrier) {
    if (m_recovering) {
        const Completer<bool> shared = *m_recovering;
        const bool recovered = co_await shared;
        co_return recovered;
    }
    Completer<bool> attempt;
    m_recovering = attempt;
    if (m_transport && m_generation == carrier)
        stop();
    auto starting = start();
    const bool recovered = co_await std::move(starting);
    m_recovering.reset();
    attempt.complete(recovered);
    co_return recovered;
}

void McpClient::onMessage(const QVariantMap &message) {
    const QVariant id = message.value(QStringLiteral("id"));
    if (!isWholeNumber(id))
        return; // the server's notices and requests, and ids we never sent
    const auto it = m_pending.find(id.toLongLong());
    if (it == m_pending.end())
        return;
    Completer<QVariantMap> waiting = it->second;
    m_pending.erase(it);
    waiting.complete(message);
}

void McpClient::onEnded(McpTransport *transport) {
    if (transport != m_transport.get())
        return;
    m_running = false;
    const QString failure = transport->failure();
    if (!failure.isEmpty())
        m_lastError = failure;
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("the server stopped");
    failAll(failure.isEmpty()
                ? QStringLiteral("MCP server \"") + m_config.key + QStringLiteral("\" exited")
                : QStringLiteral("MCP server \"") + m_config.key + QStringLiteral("\" stopped: ") + failure);
}

void McpClient::failAll(const QString &why) {
    std::map<qint64, Completer<QVariantMap>> pending;
    pending.swap(m_pending);
    for (auto &entry : pending)
        entry.second.completeError(failure(why));
}

QCoro::Task<QVariantList> McpClient::refreshTools(qint64 timeoutMs) {
    if (!m_transport)
        co_return QVariantList();
    const bool recoverSession = !m_starting.has_value();
    QString error;
    QVariantList tools;
    try {
        auto listing = request(QStringLiteral("tools/list"), QVariantMap(), timeoutMs, recoverSession);
        const QVariantMap answer = co_await std::move(listing);
        if (answer.contains(QStringLiteral("error"))) {
            m_lastError = QStringLiteral("tools/list failed: ") + plainText(answer.value(QStringLiteral("error")));
            m_toolsFetched = false;
            co_return QVariantList();
        }
        const QVariantMap result = readMap(answer, {QStringLiteral("result")});
        const QVariant listed = result.value(QStringLiteral("tools"));
        if (!isNull(listed) && !isList(listed))
            throw failure(QStringLiteral("\"tools\" is not a list"));
        for (const QVariant &item : listed.toList()) {
            if (!isMap(item))
                continue;
            const QVariantMap tool = item.toMap();
            const QString name = scalarText(tool.value(QStringLiteral("name")));
            if (name.isEmpty())
                continue;
            QVariantMap kept{{QStringLiteral("name"), name},
                             {QStringLiteral("description"), scalarText(tool.value(QStringLiteral("description")))},
                             {QStringLiteral("input_schema"),
                              readMap(tool, {QStringLiteral("inputSchema"), QStringLiteral("input_schema")})}};
            if (isMap(tool.value(QStringLiteral("annotations"))))
                kept.insert(QStringLiteral("annotations"), tool.value(QStringLiteral("annotations")));
            tools << kept;
        }
    } catch (const std::exception &caught) {
        error = whatOf(caught);
    }
    if (!error.isEmpty()) {
        m_lastError = QStringLiteral("tools/list failed: ") + error;
        m_toolsFetched = false;
        co_return QVariantList();
    }
    m_toolsFetched = true;
    m_tools = tools;
    co_return tools;
}

QCoro::Task<QVariantMap> McpClient::callTool(QString name, QVariantMap arguments) {
    if (!m_transport || !m_running) {
        auto starting = start();
        const bool started = co_await std::move(starting);
        if (!started) {
            const QString why = m_lastError.isEmpty() ? QStringLiteral("unknown") : m_lastError;
            co_return QVariantMap{{QStringLiteral("isError"), true},
                                  {QStringLiteral("error"), QStringLiteral("the \"") + m_config.key +
                                                                QStringLiteral("\" app is not running: ") + why}};
        }
    }
    QString error;
    QVariantMap result;
    try {
        auto calling = request(QStringLiteral("tools/call"),
                               {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}},
                               kRequestTimeoutMs, true);
        const QVariantMap answer = co_await std::move(calling);
        if (answer.contains(QStringLiteral("error"))) {
            error = plainText(answer.value(QStringLiteral("error")));
        } else {
            const QVariant value = answer.value(QStringLiteral("result"));
            if (!isNull(value) && !isMap(value))
                throw failure(QStringLiteral("the result is not an object"));
            result = value.toMap();
        }
    } catch (const std::exception &caught) {
        error = whatOf(caught);
    }
    if (!error.isEmpty())
        co_return QVariantMap{{QStringLiteral("isError"), true}, {QStringLiteral("error"), error}};
    co_return result;
}

QCoro::Task<bool> McpClient::checkAlive() {
    if (!m_transport || !m_running)
        co_return false;
    auto listing = refreshTools(kAliveTimeoutMs);
    co_await std::move(listing);
    const bool fetched = m_toolsFetched;
    co_return fetched;
}

} // namespace qm
