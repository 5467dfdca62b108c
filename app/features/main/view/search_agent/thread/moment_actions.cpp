#include "features/main/view/search_agent/thread/moment_actions.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/cache/snap_cache.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_service.h"
#include "widgets/toast/qm_toast.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace qm {

namespace {

QString textAt(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromUtf8(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

std::optional<QString> MomentActions::cardOf(const QVariantMap &action) {
    static const QRegularExpression card(QStringLiteral("^lp_[A-Za-z0-9]{6,64}$"));
    const QString id = textForm(action.value(QStringLiteral("card_id")));
    if (textForm(action.value(QStringLiteral("route"))) == QLatin1String("open_card") && card.match(id).hasMatch())
        return id;
    return std::nullopt;
}

std::optional<QString> MomentActions::linkOf(const QVariantMap &action) {
    // The notification actions' link rule: https with a dotted host and no user part,
    // mailto: or a telephone number; an action cannot make the program open a file,
    // run another program or hand a password in the address to a site.
    try {
        return NotificationActionModel::fromJson(action).linkFor(std::nullopt);
    } catch (const NotificationRecordError &) {
        return std::nullopt;
    }
}

bool MomentActions::drawable(const QVariantMap &action) {
    return linkOf(action) || cardOf(action) || textAt(action, "submit_endpoint").startsWith(QLatin1String(kActPath));
}

bool MomentActions::isReply(const QVariantMap &metadata) {
    if (!textAt(metadata, "moment").isEmpty())
        return false;
    for (const QVariant &action : metadata.value(QStringLiteral("actions")).toList()) {
        if (action.typeId() == QMetaType::QVariantMap && drawable(action.toMap()))
            return true;
    }
    return false;
}

bool MomentActions::applies(const std::optional<QVariantMap> &metadata, const QDateTime &time, const QDateTime &now) {
    if (!metadata)
        return false;
    if (isReply(*metadata))
        return true;
    if (time.isValid() && time.msecsTo(now) > kDayMs)
        return false;
    const QString moment = textAt(*metadata, "moment");
    return !moment.isEmpty() && !textAt(*metadata, "ref").isEmpty() && !moment.startsWith(QLatin1String("mirror:"));
}

QVariantList MomentActions::shownActions(const QVariantMap &metadata) {
    QVariantList out;
    for (const QVariant &action : metadata.value(QStringLiteral("actions")).toList()) {
        if (action.typeId() != QMetaType::QVariantMap)
            continue;
        if (textAt(action.toMap(), "type") == QLatin1String("input"))
            continue;
        out.append(action);
        if (out.size() == 3)
            break;
    }
    return out;
}

QString MomentActions::confirmationFor(const QString &path) {
    const QString a = QUrlQuery(QUrl(path).query()).queryItemValue(QStringLiteral("a"));
    static const QHash<QString, QString> words{{QStringLiteral("done"), QStringLiteral("Marked done.")},
                                               {QStringLiteral("tomorrow"), QStringLiteral("Moved to tomorrow.")},
                                               {QStringLiteral("drop"), QStringLiteral("Dropped.")},
                                               {QStringLiteral("later"), QStringLiteral("Okay, later.")},
                                               {QStringLiteral("snooze"), QStringLiteral("Okay, in 1 hour.")},
                                               {QStringLiteral("ok"), QStringLiteral("Good.")},
                                               {QStringLiteral("nothing"), QStringLiteral("Okay.")},
                                               {QStringLiteral("do"), QStringLiteral("On it.")},
                                               {QStringLiteral("less"), QStringLiteral("Okay, less of this.")},
                                               {QStringLiteral("not_useful"), QStringLiteral("Thanks, noted.")},
                                               {QStringLiteral("fold_yes"), QStringLiteral("Okay.")},
                                               {QStringLiteral("fold_no"), QStringLiteral("Okay.")}};
    return words.value(a, QStringLiteral("Done."));
}

QString MomentActions::notUsefulPath(const QString &moment, const QString &ref) {
    return QString::fromLatin1(kActPath) + QStringLiteral("?m=") +
           QString::fromLatin1(QUrl::toPercentEncoding(moment)) + QStringLiteral("&ref=") +
           QString::fromLatin1(QUrl::toPercentEncoding(ref)) + QStringLiteral("&a=not_useful");
}

// ---- the row ---------------------------------------------------------------------------------

MomentActionsModel::MomentActionsModel(QObject *parent) : QObject(parent) {}

MomentActionsModel::~MomentActionsModel() { *m_alive = false; }

void MomentActionsModel::setMetadata(const QVariantMap &metadata) {
    if (metadata == m_metadata)
        return;
    m_metadata = metadata;
    Q_EMIT changed();
}

void MomentActionsModel::setMessageId(const QString &id) {
    if (id == m_messageId)
        return;
    m_messageId = id;
    remembered();
    Q_EMIT changed();
}

QVariantList MomentActionsModel::actions() const {
    QVariantList out;
    for (const QVariant &action : MomentActions::shownActions(m_metadata)) {
        const QVariantMap map = action.toMap();
        out.append(QVariantMap{{QStringLiteral("label"), textAt(map, "label")},
                               {QStringLiteral("drawable"), MomentActions::drawable(map)}});
    }
    return out;
}

void MomentActionsModel::tap(int index) {
    const QVariantList shown = MomentActions::shownActions(m_metadata);
    if (index < 0 || index >= shown.size())
        return;
    const QVariantMap action = shown.at(index).toMap();
    if (const std::optional<QString> card = MomentActions::cardOf(action)) {
        if (NotificationService::cardOpener)
            NotificationService::cardOpener(*card);
        return;
    }
    if (const auto link = MomentActions::linkOf(action)) {
        Q_EMIT openLink(*link);
        return;
    }
    const QString endpoint = textAt(action, "submit_endpoint");
    if (endpoint.startsWith(QLatin1String(MomentActions::kActPath)))
        post(endpoint);
}

void MomentActionsModel::notUseful() {
    post(MomentActions::notUsefulPath(textAt(m_metadata, "moment"), textAt(m_metadata, "ref")));
}

void MomentActionsModel::post(const QString &path) {
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT changed();
    auto sending = [](MomentActionsModel *self, std::weak_ptr<bool> alive, QString p, QVariantMap body,
                      QString messageId) -> QCoro::Task<void> {
        QString failure;
        QString said;
        try {
            auto posting = ApiClient::post(p, body, {}, MomentActions::kPostTimeoutMs);
            const ApiResponse response = co_await std::move(posting);
            if (response.statusCode == 200) {
                said = MomentActions::confirmationFor(p);
            } else {
                const QString detail = stringText(response.jsonMap().value(QStringLiteral("detail"))).trimmed();
                failure = detail.isEmpty() ? QString::fromUtf8(MomentActions::kNotThrough) : detail;
            }
        } catch (...) {
            failure = QString::fromUtf8(MomentActions::kNotThrough);
        }
        if (!said.isEmpty())
            remember(messageId, said);
        if (alive.expired())
            co_return;
        if (!said.isEmpty())
            self->m_said = said;
        else
            QmToast::instance().showBottomSnackbar(failure, QString());
        self->m_busy = false;
        Q_EMIT self->changed();
    };
    const QVariantMap body{{QStringLiteral("moment"), textAt(m_metadata, "moment")},
                           {QStringLiteral("ref"), textAt(m_metadata, "ref")}};
    spawn(sending(this, m_alive, path, body, m_messageId));
}

// Remembered even when the row has gone, so a reopened chat shows the answer; answers
// older than a day are dropped as a new one is written.
void MomentActionsModel::remember(const QString &messageId, const QString &said) {
    if (messageId.isEmpty())
        return;
    QVariantMap answers = SnapCache::read(QString::fromUtf8(MomentActions::kAnswersKey)).value_or(QVariantMap());
    const qint64 now = Clock::instance().nowMs();
    QVariantMap kept;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QVariant at = entry.value(QStringLiteral("at"));
        if (at.isValid() && now - at.toLongLong() < MomentActions::kDayMs)
            kept.insert(it.key(), entry);
    }
    kept.insert(messageId, QVariantMap{{QStringLiteral("said"), said}, {QStringLiteral("at"), now}});
    SnapCache::write(QString::fromUtf8(MomentActions::kAnswersKey), kept);
}

void MomentActionsModel::remembered() {
    if (m_messageId.isEmpty())
        return;
    const auto answers = SnapCache::read(QString::fromUtf8(MomentActions::kAnswersKey));
    const QVariantMap entry = answers ? answers->value(m_messageId).toMap() : QVariantMap();
    if (entry.contains(QStringLiteral("said")))
        m_said = entry.value(QStringLiteral("said")).toString();
}

} // namespace qm
