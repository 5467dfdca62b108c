#include "platform/backend/device/remote_routes.h"

#include "foundation/values.h"
#include "platform/backend/device/device_channel_hub.h"

namespace qm::platform {

namespace {

const char *const kScreenTools[] = {"android_screen_open", "android_screen_answer", "android_screen_sources",
                                    "android_screen_close"};

QString textIn(const QVariant &value) {
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

void refuse(const std::shared_ptr<HttpExchange> &exchange, const QString &error) {
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), false},
                                           {QStringLiteral("result"), QVariantMap{{QStringLiteral("error"), error}}}});
}

void notServed(const std::shared_ptr<HttpExchange> &exchange, const char *sentence) {
    exchange->respondJson(404, QVariantMap{{QStringLiteral("statusMessage"), QString::fromUtf8(sentence)}});
}

} // namespace

QString RemoteRoutes::screenToolOf(const QString &path) {
    for (const char *tool : kScreenTools) {
        if (path == QStringLiteral("/api/agent/tools/") + QLatin1String(tool) + QStringLiteral("/execute"))
            return QString::fromLatin1(tool);
    }
    return {};
}

bool RemoteRoutes::handles(const QString &path) {
    return path == QLatin1String(kListDevicesPath) || path == QLatin1String(kTurnCredentialsPath) ||
           path == QLatin1String(kConnectorsPath) ||
           path.startsWith(QLatin1String(kConnectorsPath) + QLatin1Char('/')) ||
           path.startsWith(QLatin1String(kEmailPrefix)) || path == QLatin1String("/api/v1/asks/email") ||
           !screenToolOf(path).isEmpty();
}

QVariantList RemoteRoutes::screenDevices(const QVariantList &roster) {
    QVariantList out;
    for (const QVariant &item : roster) {
        const QVariantMap entry = item.toMap();
        if (!entry.value(QStringLiteral("services")).toStringList().contains(QStringLiteral("desktop.screen")))
            continue;
        const QString name = textIn(entry.value(QStringLiteral("name")));
        const QString id = textIn(entry.value(QStringLiteral("id")));
        if (id.isEmpty())
            continue;
        const QString shown = name.isEmpty() ? id : name;
        const bool inUse = entry.value(QStringLiteral("facts")).toMap().value(QStringLiteral("inUse")).toBool();
        out << QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), shown},
            {QStringLiteral("can"), QVariantList{QVariantMap{{QStringLiteral("kind"), QStringLiteral("desktop.screen")},
                                                             {QStringLiteral("name"), shown},
                                                             {QStringLiteral("state"), QStringLiteral("running")},
                                                             {QStringLiteral("inUse"), inUse}}}}};
    }
    return out;
}

QCoro::Task<void> RemoteRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                      DeviceChannelHub *hub) {
    const QString path = request.path;
    const QByteArray method = request.method;
    if (path == QLatin1String(kTurnCredentialsPath) || path == QLatin1String(kConnectorsPath)) {
        if (method != "GET") {
            exchange->respondError(405, QStringLiteral("Use GET for ") + path + QLatin1Char('.'), {{"Allow", "GET"}});
            co_return;
        }
        if (path == QLatin1String(kTurnCredentialsPath))
            exchange->respondJson(200, QVariantMap{{QStringLiteral("iceServers"), QVariantList()}});
        else
            exchange->respondJson(200, QVariantMap{{QStringLiteral("connectors"), QVariantList()}});
        co_return;
    }
    if (path.startsWith(QLatin1String(kConnectorsPath))) {
        notServed(exchange, kConnectorsNotServed);
        co_return;
    }
    if (path.startsWith(QLatin1String("/api/v1/asks/email"))) {
        notServed(exchange, kEmailNotServed);
        co_return;
    }
    if (method != "POST") {
        exchange->respondError(405, QStringLiteral("Use POST for ") + path + QLatin1Char('.'), {{"Allow", "POST"}});
        co_return;
    }
    const QVariantList roster = hub ? hub->roster(uid) : QVariantList();
    if (path == QLatin1String(kListDevicesPath)) {
        exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true},
                                               {QStringLiteral("result"),
                                                QVariantMap{{QStringLiteral("devices"), screenDevices(roster)}}}});
        co_return;
    }
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    if (!body) {
        exchange->respondError(400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString selector = textIn(body->value(QStringLiteral("device")));
    const QVariant arguments = body->value(QStringLiteral("arguments"));
    if (selector.isEmpty()) {
        refuse(exchange, QStringLiteral("Name the computer whose screen to use."));
        co_return;
    }
    // The device by its id, else by its name (case aside), among the connected ones.
    QString deviceId;
    for (const QVariant &item : screenDevices(roster)) {
        const QVariantMap device = item.toMap();
        if (device.value(QStringLiteral("id")).toString() == selector) {
            deviceId = selector;
            break;
        }
    }
    if (deviceId.isEmpty()) {
        for (const QVariant &item : screenDevices(roster)) {
            const QVariantMap device = item.toMap();
            if (device.value(QStringLiteral("name")).toString().compare(selector, Qt::CaseInsensitive) == 0) {
                deviceId = device.value(QStringLiteral("id")).toString();
                break;
            }
        }
    }
    if (deviceId.isEmpty() || !hub) {
        refuse(exchange, QStringLiteral("The computer ") + selector + QStringLiteral(" is not connected."));
        co_return;
    }
    DeviceToolCall call;
    call.tool = screenToolOf(path);
    call.args = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
    call.timeoutMs = 60'000;
    auto asking = hub->requestTool(uid, deviceId, std::move(call));
    const DeviceToolAnswer answer = co_await std::move(asking);
    if (exchange->isGone())
        co_return;
    if (!answer.ok) {
        refuse(exchange, answer.error.isEmpty() ? QStringLiteral("the node refused") : answer.error);
        co_return;
    }
    exchange->respondJson(200,
                          QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("result"), answer.result}});
}

} // namespace qm::platform
