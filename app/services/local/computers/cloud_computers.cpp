#include "services/local/computers/cloud_computers.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/agent/tools/web_client.h"

#include <algorithm>

namespace qm {

namespace {

const QString kScreenKinds[] = {QStringLiteral("android.instance"), QStringLiteral("desktop.screen")};

CloudComputers::ClientMaker &clientMaker() {
    static CloudComputers::ClientMaker maker;
    return maker;
}

QString textOf(const QVariantMap &map, const QString &key, const QString &fallback = {}) {
    const QVariant value = map.value(key);
    return isNull(value) ? fallback : textForm(value);
}

// The payload of a device answer: its "result" when that is a map, else the answer.
// A refusal ("success" false, or an "error" in the payload) throws with the host's words.
QVariantMap deviceResult(const QVariantMap &answer) {
    const QVariant result = answer.value(QStringLiteral("result"));
    const QVariantMap payload = isMap(result) ? result.toMap() : answer;
    const QVariant success = answer.value(QStringLiteral("success"));
    const bool refused = success.typeId() == QMetaType::Bool && !success.toBool();
    if (!refused && isNull(payload.value(QStringLiteral("error"))))
        return payload;
    QVariant error = payload.value(QStringLiteral("error"));
    if (isNull(error))
        error = answer.value(QStringLiteral("error"));
    throw ScreenSessionError(isNull(error) ? QStringLiteral("the node refused") : textForm(error));
}

} // namespace

ScreenSessionError::ScreenSessionError(const QString &message) : std::runtime_error(message.toStdString()) {}

bool CloudComputer::runs(const QString &selector) const {
    if (selector.isEmpty())
        return false;
    return selector == id || selector == deviceName || ids.contains(selector);
}

QString CloudComputer::spec() const {
    QStringList parts;
    if (cpus)
        parts << QString::number(*cpus) + QStringLiteral(" vCPU");
    if (ram)
        parts << QString::number(*ram) + QStringLiteral(" GB");
    if (width && height)
        parts << QString::number(*width) + QChar(0x00D7) + QString::number(*height);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QVariantMap CloudComputer::toMap() const {
    const auto number = [](const std::optional<qint64> &value) { return value ? QVariant(*value) : QVariant(); };
    return {{QStringLiteral("deviceName"), deviceName},
            {QStringLiteral("id"), id},
            {QStringLiteral("ids"), ids},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("name"), name},
            {QStringLiteral("state"), state},
            {QStringLiteral("cpus"), number(cpus)},
            {QStringLiteral("ram"), number(ram)},
            {QStringLiteral("width"), number(width)},
            {QStringLiteral("height"), number(height)},
            {QStringLiteral("inUse"), inUse},
            {QStringLiteral("running"), running()},
            {QStringLiteral("spec"), spec()},
            {QStringLiteral("deviceSelector"), deviceSelector()}};
}

CloudComputer CloudComputer::from(const QVariantMap &device, const QVariantMap &capability) {
    CloudComputer c;
    c.deviceName = textOf(device, QStringLiteral("name"));
    c.id = textOf(device, QStringLiteral("id"));
    for (const QVariant &element : listOf(device.value(QStringLiteral("ids")))) {
        const QString text = isNull(element) ? QString() : textForm(element);
        if (!text.isEmpty())
            c.ids << text;
    }
    c.kind = textOf(capability, QStringLiteral("kind"));
    c.name = textOf(capability, QStringLiteral("name"));
    c.state = textOf(capability, QStringLiteral("state"), QStringLiteral("unknown"));
    c.cpus = CloudComputers::intOf(capability.value(QStringLiteral("cpus")));
    c.ram = CloudComputers::intOf(capability.value(QStringLiteral("ram")));
    c.width = CloudComputers::intOf(capability.value(QStringLiteral("width")));
    c.height = CloudComputers::intOf(capability.value(QStringLiteral("height")));
    const QVariant inUse = capability.value(QStringLiteral("inUse"));
    c.inUse = inUse.typeId() == QMetaType::Bool && inUse.toBool();
    return c;
}

ScreenSource ScreenSource::fromJson(const QVariantMap &map) {
    ScreenSource s;
    s.id = textOf(map, QStringLiteral("id"));
    s.label = textOf(map, QStringLiteral("label"), textOf(map, QStringLiteral("name")));
    s.type = textOf(map, QStringLiteral("type"), QStringLiteral("screen"));
    s.left = CloudComputers::intOf(map.value(QStringLiteral("left")));
    s.top = CloudComputers::intOf(map.value(QStringLiteral("top")));
    s.width = CloudComputers::intOf(map.value(QStringLiteral("width")));
    s.height = CloudComputers::intOf(map.value(QStringLiteral("height")));
    const QVariant primary = map.value(QStringLiteral("primary"));
    s.primary = primary.typeId() == QMetaType::Bool && primary.toBool();
    return s;
}

CloudComputers &CloudComputers::instance() {
    return StaticService<CloudComputers>::instance([] { return new CloudComputers(); });
}

void CloudComputers::setClientMaker(ClientMaker maker) { clientMaker() = std::move(maker); }

std::unique_ptr<WebClient> CloudComputers::newClient() {
    if (clientMaker())
        return clientMaker()();
    return std::make_unique<WebClient>();
}

void CloudComputers::resetForTests() {
    m_computers.clear();
    m_loading = false;
    m_error.reset();
    m_lastRefresh.reset();
}

QVariantList CloudComputers::computerMaps() const {
    QVariantList out;
    for (const CloudComputer &c : m_computers)
        out.append(c.toMap());
    return out;
}

std::optional<qint64> CloudComputers::intOf(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    if (isWholeNumber(value))
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = scalarText(value).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QVariantList CloudComputers::rosterOf(const QVariantMap &answer) {
    QVariantMap current = answer;
    for (int depth = 0; depth < 5; ++depth) {
        const QVariant devices = current.value(QStringLiteral("devices"));
        if (isList(devices)) {
            QVariantList out;
            for (const QVariant &element : devices.toList()) {
                if (isMap(element))
                    out.append(element.toMap());
            }
            return out;
        }
        QVariant inner = current.value(QStringLiteral("data"));
        if (isNull(inner))
            inner = current.value(QStringLiteral("result"));
        if (!isMap(inner))
            break;
        current = inner.toMap();
    }
    return {};
}

void CloudComputers::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void CloudComputers::setError(std::optional<QString> error) {
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

QCoro::Task<void> CloudComputers::refresh(bool force) {
    const qint64 began = Clock::instance().elapsedMs();
    if (!force && m_lastRefresh && began - *m_lastRefresh < kThrottleMs)
        co_return;
    if (m_loading)
        co_return;
    setLoading(true);
    std::exception_ptr failure;
    try {
        const std::unique_ptr<WebClient> client = newClient();
        auto calling = client->runServerTool(QStringLiteral("list_devices"), {});
        const QVariantMap answer = co_await std::move(calling);
        QList<CloudComputer> found;
        for (const QVariant &entry : rosterOf(answer)) {
            const QVariantMap device = entry.toMap();
            const QVariant can = device.value(QStringLiteral("can"));
            if (textOf(device, QStringLiteral("name")).isEmpty() || !isList(can))
                continue;
            for (const QVariant &capability : can.toList()) {
                if (!isMap(capability))
                    continue;
                const QVariantMap cap = capability.toMap();
                const QString kind = textOf(cap, QStringLiteral("kind"));
                if (std::find(std::begin(kScreenKinds), std::end(kScreenKinds), kind) != std::end(kScreenKinds))
                    found.append(CloudComputer::from(device, cap));
            }
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const CloudComputer &a, const CloudComputer &b) { return a.name < b.name; });
        m_computers = std::move(found);
        m_lastRefresh = began;
        setError(std::nullopt);
        Q_EMIT computersChanged();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString why = log::describe(failure);
        setError(why);
        log::debug(QStringLiteral("[cloud] refresh failed: ") + why);
    }
    setLoading(false);
}

QCoro::Task<QList<ScreenSource>> CloudComputers::screenSources(CloudComputer computer) {
    QList<ScreenSource> sources;
    try {
        const std::unique_ptr<WebClient> client = newClient();
        ServerToolCall call;
        call.device = computer.deviceSelector();
        auto calling = client->runServerTool(QStringLiteral("android_screen_sources"),
                                             {{QStringLiteral("name"), computer.name}}, call);
        const QVariantMap answer = co_await std::move(calling);
        const QVariant list = deviceResult(answer).value(QStringLiteral("sources"));
        for (const QVariant &element : listOf(list)) {
            if (isMap(element))
                sources.append(ScreenSource::fromJson(element.toMap()));
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[cloud] screenSources: ") + QString::fromUtf8(e.what()));
        sources.clear();
    }
    co_return sources;
}

QCoro::Task<ScreenOffer> CloudComputers::screenOpen(CloudComputer computer, int maxSize, int fps,
                                                    std::optional<QString> sourceId) {
    QVariantMap arguments{{QStringLiteral("name"), computer.name},
                          {QStringLiteral("maxSize"), maxSize},
                          {QStringLiteral("fps"), fps},
                          {QStringLiteral("bitrate"), kBitrate}};
    if (sourceId)
        arguments.insert(QStringLiteral("sourceId"), *sourceId);
    const std::unique_ptr<WebClient> client = newClient();
    ServerToolCall call;
    call.device = computer.deviceSelector();
    auto calling = client->runServerTool(QStringLiteral("android_screen_open"), arguments, call);
    const QVariantMap answer = co_await std::move(calling);
    const QVariantMap payload = deviceResult(answer);

    ScreenOffer offer;
    offer.sessionId = textOf(payload, QStringLiteral("sessionId"));
    offer.offer = textOf(payload, QStringLiteral("offer"));
    offer.width = intOf(payload.value(QStringLiteral("width"))).value_or(0);
    offer.height = intOf(payload.value(QStringLiteral("height"))).value_or(0);
    const QVariant servers = payload.value(QStringLiteral("iceServers"));
    if (isList(servers)) {
        for (const QVariant &element : servers.toList()) {
            if (isMap(element))
                offer.iceServers.append(element.toMap());
        }
    } else {
        offer.iceServers.append(QVariantMap{{QStringLiteral("urls"), QString::fromLatin1(kDefaultStunServer)}});
    }
    offer.iceTransportPolicy = textOf(payload, QStringLiteral("iceTransportPolicy"), QStringLiteral("all"));
    co_return offer;
}

QCoro::Task<void> CloudComputers::screenAnswer(CloudComputer computer, QString sessionId, QString answer) {
    const std::unique_ptr<WebClient> client = newClient();
    ServerToolCall call;
    call.device = computer.deviceSelector();
    auto calling = client->runServerTool(QStringLiteral("android_screen_answer"),
                                         {{QStringLiteral("name"), computer.name},
                                          {QStringLiteral("sessionId"), sessionId},
                                          {QStringLiteral("answer"), answer}},
                                         call);
    const QVariantMap reply = co_await std::move(calling);
    deviceResult(reply);
}

QCoro::Task<void> CloudComputers::screenClose(CloudComputer computer, QString sessionId) {
    try {
        const std::unique_ptr<WebClient> client = newClient();
        ServerToolCall call;
        call.device = computer.deviceSelector();
        auto calling = client->runServerTool(
            QStringLiteral("android_screen_close"),
            {{QStringLiteral("name"), computer.name}, {QStringLiteral("sessionId"), sessionId}}, call);
        co_await std::move(calling);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[cloud] screenClose: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
