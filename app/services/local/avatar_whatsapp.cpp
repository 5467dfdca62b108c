#include "services/local/avatar_whatsapp.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/local/computers/node_auto_join.h"
#include "services/local/local_service.h"

#include <QRegularExpression>

#include <exception>

namespace qm {

namespace {

const QString kError = QStringLiteral("_error");

std::optional<QString> errorOf(const QVariantMap &answer) {
    if (!answer.contains(kError))
        return std::nullopt;
    return textForm(answer.value(kError));
}

QCoro::Task<std::optional<QString>> simple(QString method, QVariantMap params, qint64 timeoutMs) {
    auto calling = AvatarWhatsApp::local(method, params, timeoutMs);
    const QVariantMap answer = co_await std::move(calling);
    co_return errorOf(answer);
}

bool containsAny(const QString &text, std::initializer_list<const char *> phrases) {
    for (const char *phrase : phrases)
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QCoro::Task<QVariantMap> AvatarWhatsApp::local(QString method, QVariantMap params, qint64 timeoutMs) {
    try {
        auto calling = LocalService::instance().invoke(method, params, timeoutMs);
        QVariantMap answer = co_await std::move(calling);
        co_return answer;
    } catch (const LocalServiceException &e) {
        co_return QVariantMap{{kError, e.message()}};
    } catch (const std::exception &e) {
        co_return QVariantMap{{kError, QString::fromUtf8(e.what())}};
    }
}

QCoro::Task<AvatarWhatsAppView> AvatarWhatsApp::view(QString avatarId) {
    // The mesh rule of the auto-join decides whether this computer is off the mesh.
    AvatarWhatsAppView::setMeshRepairCheck(&NodeAutoJoin::needsRepair);
    auto whatsapp = local(QStringLiteral("whatsapp.status"));
    auto link = local(QStringLiteral("link.status"));
    const QVariantMap whatsappAnswer = co_await std::move(whatsapp);
    const QVariantMap linkAnswer = co_await std::move(link);
    const std::optional<QVariantMap> whatsappStatus =
        whatsappAnswer.contains(kError) ? std::nullopt : std::optional<QVariantMap>(whatsappAnswer);
    const std::optional<QVariantMap> linkStatus =
        linkAnswer.contains(kError) ? std::nullopt : std::optional<QVariantMap>(linkAnswer);
    co_return AvatarWhatsAppView::decide(avatarId, linkStatus, whatsappStatus);
}

QCoro::Task<QVariantMap> AvatarWhatsApp::link(QString avatarId, QString avatarName, QString phone) {
    auto calling = local(QStringLiteral("whatsapp.link"),
                         {{QStringLiteral("avatar"), avatarId},
                          {QStringLiteral("avatarName"), avatarName},
                          {QStringLiteral("phone"), phone}},
                         kLinkTimeoutMs);
    QVariantMap answer = co_await std::move(calling);
    const QVariant ok = answer.value(QStringLiteral("_ok"));
    const bool refused = ok.typeId() == QMetaType::Bool && !ok.toBool();
    if (!answer.contains(kError) && !refused)
        co_return answer;
    const QVariant error = answer.contains(kError) ? answer.value(kError) : answer.value(QStringLiteral("error"));
    answer.insert(kError, linkErrorWords(error));
    co_return answer;
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::assign(QString account, QString avatarId, QString avatarName) {
    return simple(QStringLiteral("whatsapp.assign"),
                  {{QStringLiteral("account"), account},
                   {QStringLiteral("avatar"), avatarId},
                   {QStringLiteral("avatarName"), avatarName}},
                  kDefaultTimeoutMs);
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::unassign(QString account) {
    return simple(QStringLiteral("whatsapp.unassign"), {{QStringLiteral("account"), account}}, kDefaultTimeoutMs);
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::unlink(QString account) {
    return simple(QStringLiteral("whatsapp.unlink"), {{QStringLiteral("account"), account}}, kUnlinkTimeoutMs);
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::setAwareness(QString account, bool awareness) {
    return simple(QStringLiteral("whatsapp.settings"),
                  {{QStringLiteral("account"), account}, {QStringLiteral("awareness"), awareness}}, kDefaultTimeoutMs);
}

QCoro::Task<std::optional<QVariantMap>> AvatarWhatsApp::tool(QString avatarId) {
    try {
        QVariantMap body{{QStringLiteral("arguments"), QVariantMap()},
                         {QStringLiteral("origin"), QStringLiteral("user_ui")}};
        if (!avatarId.isEmpty())
            body.insert(QStringLiteral("avatar_id"), avatarId);
        auto posting =
            ApiClient::post(QStringLiteral("/api/agent/tools/whatsapp_learn/execute"), body, {}, kLearnTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200)
            co_return std::nullopt;
        const std::optional<QVariant> decoded = json::decode(response.body);
        if (!decoded || !isMap(*decoded))
            co_return std::nullopt;
        const QVariantMap envelope = decoded->toMap();
        const QVariant result = envelope.value(QStringLiteral("result"));
        QVariantMap answer = isMap(result) ? result.toMap() : QVariantMap();
        const QVariant success = envelope.value(QStringLiteral("success"));
        answer.insert(QStringLiteral("_ok"), success.typeId() == QMetaType::Bool && success.toBool());
        co_return answer;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[whatsapp] learn failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> AvatarWhatsApp::learn(QString avatarId) {
    auto asking = tool(avatarId);
    const std::optional<QVariantMap> answer = co_await std::move(asking);
    if (!answer)
        co_return QStringLiteral("Couldn't start that just now.");
    for (const char *key : {"message", "error"}) {
        const QVariant value = answer->value(QLatin1String(key));
        if (!isNull(value))
            co_return textForm(value);
    }
    co_return QStringLiteral("Started.");
}

QCoro::Task<bool> AvatarWhatsApp::reconnect() {
    try {
        auto repairing = NodeAutoJoin::instance().repair();
        const bool repaired = co_await std::move(repairing);
        co_return repaired;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[whatsapp] reconnect failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QString AvatarWhatsApp::linkErrorWords(const QVariant &error) {
    static const QRegularExpression prefix(QStringLiteral("^(RpcError|LocalServiceException):\\s*"));
    static const QRegularExpression deviceTool(QStringLiteral("\\bdevice tool\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString text = isNull(error) ? QString() : textForm(error);
    text = text.trimmed().remove(prefix);
    if (text.isEmpty())
        return QStringLiteral("Could not get a code. Is Quillmere open on your computer?");
    const bool personFacing = containsAny(text, {"country code", "Too many link attempts", "did not answer",
                                                 "Try again", "already linked", "belongs to", "already has"});
    const bool technical =
        containsAny(text, {"Exception", "Error:", "timed out after"}) || deviceTool.match(text).hasMatch();
    if (personFacing && !technical)
        return text;
    if (containsAny(text,
                    {"no device connected", "not connected", "offline", "unavailable", "timed out", "not running"}))
        return QStringLiteral("Your computer did not answer. Open Quillmere on it, then try again.");
    return QStringLiteral("Could not get a code right now. Try again in a minute.");
}

} // namespace qm
