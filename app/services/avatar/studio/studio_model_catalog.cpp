#include "services/avatar/studio/studio_model_catalog.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "utils/http_fetch.h"

#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

QString text(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return isNull(value) ? QString() : textForm(value);
}

// The kind a website category counts as: "planner" is the agent's.
QString kindOf(const QString &category) {
    return category == QLatin1String("planner") ? QStringLiteral("agent") : category;
}

} // namespace

std::optional<LocalModelInfo> LocalModelInfo::from(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    LocalModelInfo info;
    info.nodeName = text(map, "nodeName");
    if (info.nodeName.isEmpty())
        return std::nullopt;
    const QVariant ready = map.value(QStringLiteral("ready"));
    info.ready = ready.typeId() == QMetaType::Bool && ready.toBool();
    const QString missing = text(map, "missing");
    if (!missing.isEmpty())
        info.missing = missing;
    return info;
}

StudioModel StudioModel::fromJson(const QVariantMap &map) {
    StudioModel model;
    model.id = text(map, "id");
    model.label = text(map, "label");
    model.category = text(map, "category");
    model.description = text(map, "description");
    const QVariant resolutions = map.value(QStringLiteral("resolutions"));
    if (resolutions.isValid() && !isNull(resolutions)) {
        if (!isList(resolutions))
            throw std::invalid_argument("resolutions is not a list");
        for (const QVariant &r : resolutions.toList())
            model.resolutions.append(textForm(r));
    }
    const QVariant durations = map.value(QStringLiteral("durations"));
    if (durations.isValid() && !isNull(durations)) {
        if (!isList(durations))
            throw std::invalid_argument("durations is not a list");
        for (const QVariant &d : durations.toList()) {
            if (isNumber(d))
                model.durations.append(d.toDouble());
        }
    }
    model.local = LocalModelInfo::from(map.value(QStringLiteral("local")));
    return model;
}

const QStringList &StudioModelCatalog::kinds() {
    static const QStringList all{"agent", "image", "video", "tts", "stt", "music", "sfx"};
    return all;
}

StudioModelCatalog StudioModelCatalog::parse(const QVariantMap &reply) {
    StudioModelCatalog catalog;
    for (const QString &kind : kinds())
        catalog.m_models.insert(kind, {});
    const QVariant models = reply.value(QStringLiteral("models"));
    if (models.isValid() && !isNull(models)) {
        if (!isList(models))
            throw std::invalid_argument("models is not a list");
        for (const QVariant &entry : models.toList()) {
            if (!isMap(entry))
                continue;
            StudioModel model = StudioModel::fromJson(entry.toMap());
            const QString kind = kindOf(model.category);
            if (kinds().contains(kind))
                catalog.m_models[kind].append(model);
        }
    }
    const QVariant defaults = reply.value(QStringLiteral("defaults"));
    if (defaults.isValid() && !isNull(defaults)) {
        if (!isMap(defaults))
            throw std::invalid_argument("defaults is not a map");
        const QVariantMap map = defaults.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            catalog.m_defaults.insert(kindOf(it.key()), textForm(it.value()));
    }
    return catalog;
}

std::optional<StudioModel> StudioModelCatalog::find(const QString &kind, const QString &id) const {
    for (const StudioModel &model : m_models.value(kind)) {
        if (model.id == id)
            return model;
    }
    return std::nullopt;
}

QString StudioModelCatalog::optionText(const StudioModel &model) {
    if (!model.needsSetup())
        return model.label;
    if (model.local->missing)
        return model.label + QStringLiteral(" — ") + *model.local->missing;
    return model.label + QStringLiteral(" — needs setup");
}

QString StudioModelCatalog::n(double number) {
    if (std::isfinite(number) && number == std::round(number))
        return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', 15);
}

QCoro::Task<std::optional<StudioModelCatalog>> StudioModelCatalog::fetch(Miss *miss) {
    try {
        const QUrl url(EnvConfig::websiteBaseUrl() + QString::fromLatin1(kPath), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            co_return std::nullopt;
        QList<QPair<QByteArray, QByteArray>> headers{{"Accept", "application/json"}};
        QString token;
        try {
            auto &auth = platform::Platform::instance().auth();
            if (auth.currentUser()) {
                auto asking = auth.idToken(false);
                token = co_await std::move(asking);
            }
        } catch (...) {
            // Without a token the header is left out.
            token.clear();
        }
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        auto asking = httpGet(url, kTimeoutMs, nullptr, headers);
        const HttpFetchResult answer = co_await std::move(asking);
        if (answer.statusCode != 200) {
            log::debug(QStringLiteral("studio-models"), QStringLiteral("%1 answered %2")
                                                            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                                                            .arg(answer.statusCode));
            if (miss)
                *miss = Miss{answer.statusCode, answer.body.left(64 * 1024)};
            co_return std::nullopt;
        }
        if (miss)
            *miss = Miss{answer.statusCode, {}};
        const std::optional<QVariant> body = json::decode(answer.body);
        if (!body || !isMap(*body))
            co_return std::nullopt;
        co_return parse(body->toMap());
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("studio-models"), QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
