#include "features/main/view/settings/standing/earnings_model.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>

namespace qm {

namespace {

void earningsNote(const QString &line) { log::devLog(QStringLiteral("earnings"), line); }

const QString kLoadFailed = QStringLiteral("Your earnings could not be loaded. Check your connection, then try again.");
// Nothing serves the figures where the program asks (the backend on this computer
// keeps no sales): trying again would change nothing.
const QString kNotServed = QStringLiteral(
    "Earnings and sales are not available on this computer: they are kept by the Quillmere website, which it does not "
    "reach.");

} // namespace

EarningsModel::EarningsModel(QObject *parent) : QObject(parent) {}

bool EarningsModel::detectIsIndian(const QLocale &locale) {
    if (locale.territory() != QLocale::AnyTerritory)
        return locale.territory() == QLocale::India;
    const QStringList parts = locale.name().split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
    if (parts.size() >= 2)
        return parts.last().toUpper() == QLatin1String("IN");
    for (const QString &language : locale.uiLanguages())
        if (QLocale(language).territory() == QLocale::India)
            return true;
    return false;
}

bool EarningsModel::isIndian() {
    if (!m_indian)
        m_indian = detectIsIndian(QLocale::system());
    return *m_indian;
}

QString EarningsModel::formatAmount(const QString &symbol, double x) {
    if (x >= 100000)
        return symbol + QString::number(x / 100000, 'f', 1) + QLatin1Char('L');
    if (x == std::floor(x))
        return symbol + QString::number(x, 'f', 0);
    return symbol + QString::number(x, 'f', 2);
}

int EarningsModel::safeInt(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toInt();
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble()) ? static_cast<int>(std::trunc(value.toDouble())) : 0;
    case QMetaType::QString: {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        return ok ? parsed : 0;
    }
    default:
        return 0;
    }
}

double EarningsModel::safeDouble(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        return std::isfinite(number) ? number : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0;
    }
    default:
        return 0;
    }
}

QVariantMap EarningsModel::configForRole(const QString &role) {
    auto entry = [](const QString &label, const QString &icon, const QString &color) {
        return QVariantMap{
            {QStringLiteral("label"), label}, {QStringLiteral("icon"), icon}, {QStringLiteral("color"), color}};
    };
    if (role == QLatin1String("creator"))
        return entry(QStringLiteral("Course Sale"), QStringLiteral("\uf19d"), QStringLiteral("#34D399"));
    if (role == QLatin1String("bundle_seller"))
        return entry(QStringLiteral("Bundle Commission"), QStringLiteral("\uf466"), QStringLiteral("#A855F7"));
    if (role == QLatin1String("referral"))
        return entry(QStringLiteral("Referral"), QStringLiteral("\uf1e0"), QStringLiteral("#60A5FA"));
    if (role == QLatin1String("reseller"))
        return entry(QStringLiteral("Reseller Earning"), QStringLiteral("\uf2b5"), QStringLiteral("#FBBF24"));
    QString label = role;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return entry(label.isEmpty() ? QStringLiteral("Sale") : label, QStringLiteral("\uf543"), QStringLiteral("#9CA3AF"));
}

QString EarningsModel::sourceLabel(const QVariant &source) {
    if (!source.isValid() || source.isNull())
        return QString();
    const QString text = source.toString();
    if (text.startsWith(QLatin1String("course_bundle_commission:")))
        return QStringLiteral("App subscription bundle");
    if (text.startsWith(QLatin1String("course_reseller:")))
        return QStringLiteral("Resold course");
    if (text.startsWith(QLatin1String("course:")))
        return QStringLiteral("Course purchase");
    return text;
}

QString EarningsModel::saleDate(const QVariant &timestamp) {
    if (!timestamp.isValid() || timestamp.isNull())
        return QString();
    const QString text = timestamp.toString();
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (parsed.isValid())
        return QLocale().toString(parsed.date(), QStringLiteral("d MMM yyyy"));
    return text.size() >= 10 ? text.left(10) : QString();
}

QStringList EarningsModel::breakdownOrder(const QStringList &keys) {
    QStringList order;
    for (const char *known : {"creator", "bundle_seller", "referral", "reseller"})
        if (keys.contains(QLatin1String(known)))
            order << QString::fromLatin1(known);
    for (const QString &key : keys)
        if (!order.contains(key))
            order << key;
    return order;
}

double EarningsModel::unify(double rupees, double dollars) {
    return isIndian() ? rupees + dollars * m_rate : dollars + rupees / m_rate;
}

QString EarningsModel::totalText() { return fmt(unify(m_totalInr, m_totalUsd)); }
QString EarningsModel::monthText() { return fmt(unify(m_monthInr, m_monthUsd)); }

QString EarningsModel::payoutChip() const {
    return m_nextPayout.isEmpty() ? QStringLiteral("Payout pending")
                                  : QStringLiteral("Payout in %1 days").arg(m_daysToPayout);
}

QVariantList EarningsModel::breakdown() {
    QVariantList rows;
    for (const QString &role : std::as_const(m_roleOrder)) {
        const QVariantMap entry = m_byRole.value(role).toMap();
        QVariantMap row = configForRole(role);
        const QString label = entry.value(QStringLiteral("label")).toString();
        if (!label.isEmpty())
            row.insert(QStringLiteral("label"), label);
        const int count = safeInt(entry.value(QStringLiteral("count")));
        row.insert(QStringLiteral("role"), role);
        row.insert(QStringLiteral("countText"), QStringLiteral("%1 %2").arg(count).arg(count == 1 ? "sale" : "sales"));
        row.insert(QStringLiteral("amountText"), fmt(unify(safeDouble(entry.value(QStringLiteral("commission_inr"))),
                                                           safeDouble(entry.value(QStringLiteral("commission_usd"))))));
        rows << row;
    }
    return rows;
}

QString EarningsModel::saleRole(const QVariantMap &sale) {
    const QString role = sale.value(QStringLiteral("role")).toString().trimmed();
    return role.isEmpty() ? QStringLiteral("referral") : role;
}

QVariantList EarningsModel::sales() {
    QVariantList rows;
    for (int i = 0; i < std::min<int>(m_visible, m_recent.size()); ++i) {
        const QVariantMap sale = m_recent[i].toMap();
        const QString role = saleRole(sale);
        QVariantMap row = configForRole(role);
        const double rate = safeDouble(sale.value(QStringLiteral("commission_rate")));
        row.insert(QStringLiteral("badge"),
                   rate > 0 ? QString::number(rate * 100, 'f', 0) + QLatin1Char('%') : QString());
        QStringList detail;
        for (const QString &part :
             {sourceLabel(sale.value(QStringLiteral("source"))), saleDate(sale.value(QStringLiteral("timestamp")))})
            if (!part.isEmpty())
                detail << part;
        row.insert(QStringLiteral("detail"), detail.join(QStringLiteral(" \u00b7 ")));
        row.insert(QStringLiteral("amountText"),
                   QLatin1Char('+') + fmt(unify(safeDouble(sale.value(QStringLiteral("commission_inr"))),
                                                safeDouble(sale.value(QStringLiteral("commission_usd"))))));
        const double amount = unify(safeDouble(sale.value(QStringLiteral("amount_inr"))),
                                    safeDouble(sale.value(QStringLiteral("amount_usd"))));
        row.insert(QStringLiteral("ofText"), amount > 0 ? QStringLiteral("of ") + fmt(amount) : QString());
        rows << row;
    }
    return rows;
}

void EarningsModel::applyStats(const QVariantMap &stats, const QByteArray &body) {
    const double rate = safeDouble(stats.value(QStringLiteral("fx_rate_usd_inr")));
    if (rate > 0)
        m_rate = rate;
    auto present = [&stats](const char *key) {
        const QVariant value = stats.value(QLatin1String(key));
        return value.isValid() && !value.isNull();
    };
    m_totalSales = safeInt(stats.value(QStringLiteral("total_sales")));
    m_monthSales = safeInt(stats.value(QStringLiteral("current_month_sales")));
    m_totalInr = safeDouble(stats.value(present("total_earnings_inr") ? QStringLiteral("total_earnings_inr")
                                                                      : QStringLiteral("total_commission_inr")));
    m_totalUsd = safeDouble(stats.value(QStringLiteral("total_commission_usd")));
    m_monthInr =
        safeDouble(stats.value(present("current_month_earnings_inr") ? QStringLiteral("current_month_earnings_inr")
                                                                     : QStringLiteral("current_month_commission_inr")));
    m_monthUsd = safeDouble(stats.value(QStringLiteral("current_month_commission_usd")));
    m_daysToPayout = safeInt(stats.value(QStringLiteral("days_to_next_payout")));
    m_nextPayout = present("next_payout_date") ? stats.value(QStringLiteral("next_payout_date")).toString() : QString();
    m_profileComplete = stats.value(QStringLiteral("payout_profile_completed")) == QVariant(true);
    const QVariant roles = stats.value(QStringLiteral("earnings_by_role"));
    m_byRole = roles.typeId() == QMetaType::QVariantMap ? roles.toMap() : QVariantMap();
    // The answer's own order of the roles: a decoded object sorts its keys, so they are
    // placed by where they stand in the answer's text.
    QStringList keys = m_byRole.keys();
    const qsizetype from = body.indexOf("\"earnings_by_role\"");
    if (from >= 0) {
        auto at = [&body, from](const QString &key) {
            const qsizetype found = body.indexOf(QByteArray("\"") + key.toUtf8() + "\"", from);
            return found < 0 ? body.size() : found;
        };
        std::stable_sort(keys.begin(), keys.end(), [&at](const QString &a, const QString &b) { return at(a) < at(b); });
    }
    m_roleOrder = breakdownOrder(keys);
    m_recent.clear();
    for (const QVariant &sale : stats.value(QStringLiteral("recent_sales")).toList())
        if (sale.typeId() == QMetaType::QVariantMap)
            m_recent << QVariantMap(sale.toMap());
    Q_EMIT changed();
}

void EarningsModel::applyPayoutProfile(const QVariantMap &profile) {
    const QString status = profile.value(QStringLiteral("verification_status")).toString();
    m_verification = status.isEmpty() ? QStringLiteral("not_submitted") : status;
    m_masked = profile.value(QStringLiteral("masked_bank_account_number")).toString();
    m_bank = profile.value(QStringLiteral("bank_name")).toString();
    m_ifsc = profile.value(QStringLiteral("ifsc_code")).toString();
    m_holder = profile.value(QStringLiteral("account_holder_name")).toString();
    if (profile.contains(QStringLiteral("days_to_next_payout")))
        m_daysToPayout = safeInt(profile.value(QStringLiteral("days_to_next_payout")));
    if (profile.contains(QStringLiteral("next_payout_date")))
        m_nextPayout = profile.value(QStringLiteral("next_payout_date")).toString();
    m_profileComplete = !profile.value(QStringLiteral("account_holder_name")).toString().isEmpty() &&
                        !profile.value(QStringLiteral("masked_bank_account_number")).toString().isEmpty() &&
                        !profile.value(QStringLiteral("ifsc_code")).toString().isEmpty();
    Q_EMIT changed();
}

QCoro::Task<void> EarningsModel::registerReferralLink() {
    QPointer<EarningsModel> self(this);
    const QString sent = m_avatarId;
    try {
        const QVariantMap body{{QStringLiteral("avatar_id"), m_avatarId},
                               {QStringLiteral("avatar_name"), m_avatarName},
                               {QStringLiteral("product_id"), QString::fromLatin1(kProductId)}};
        auto posting = ApiClient::post(QStringLiteral("/api/v2/referral/generate-link"), body);
        const ApiResponse answer = co_await std::move(posting);
        if (!self || m_avatarId != sent)
            co_return;
        m_link =
            answer.statusCode == 200 ? answer.jsonMap().value(QStringLiteral("referral_url")).toString() : QString();
    } catch (const std::exception &error) {
        earningsNote(QStringLiteral("Referral link registration error: ") + QString::fromUtf8(error.what()));
        if (!self || m_avatarId != sent)
            co_return;
        m_link = QString();
    }
    Q_EMIT changed();
}

QCoro::Task<bool> EarningsModel::fetchStats() {
    QPointer<EarningsModel> self(this);
    try {
        const QString path = QStringLiteral("/api/v2/referral/stats/") +
                             QString::fromUtf8(QUrl::toPercentEncoding(m_avatarId)) + QStringLiteral("?limit=50");
        m_statsStatus = 0;
        auto asking = ApiClient::get(path);
        const ApiResponse answer = co_await std::move(asking);
        if (!self)
            co_return false;
        m_statsStatus = answer.statusCode;
        const std::optional<QVariant> body = answer.json();
        if (answer.statusCode != 200 || !body || body->typeId() != QMetaType::QVariantMap) {
            earningsNote(QStringLiteral("Fetch earnings stats error: HTTP ") + QString::number(answer.statusCode));
            co_return false;
        }
        applyStats(body->toMap(), answer.body);
        co_return true;
    } catch (const std::exception &error) {
        earningsNote(QStringLiteral("Fetch earnings stats error: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<void> EarningsModel::fetchPayoutProfile() {
    QPointer<EarningsModel> self(this);
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v2/referral/payout-profile"));
        const ApiResponse answer = co_await std::move(asking);
        if (!self || answer.statusCode != 200)
            co_return;
        // A body that is no JSON object would read as an empty profile and wipe the bank
        // details shown; it changes nothing.
        const std::optional<QVariant> body = answer.json();
        if (!body || body->typeId() != QMetaType::QVariantMap) {
            earningsNote(QStringLiteral("Fetch payout profile error: the answer is not a JSON object"));
            co_return;
        }
        applyPayoutProfile(body->toMap());
    } catch (const std::exception &error) {
        earningsNote(QStringLiteral("Fetch payout profile error: ") + QString::fromUtf8(error.what()));
    }
}

void EarningsModel::loadData() { spawn(loadDataTask()); }

QCoro::Task<void> EarningsModel::loadDataTask() {
    QPointer<EarningsModel> self(this);
    try {
        std::optional<QVariantMap> avatar;
        if (auto home = Services::instance().tryFind<HomeController>()) {
            auto asking = home->getCurrentAvatar(false);
            avatar = co_await std::move(asking);
        }
        if (!self)
            co_return;
        if (!avatar) {
            m_error = QStringLiteral("Please create an avatar first.");
        } else {
            m_avatarId = stringText(avatar->value(QStringLiteral("id"))).trimmed();
            m_avatarName = avatar->value(QStringLiteral("name")).toString();
            bool stats = false;
            if (!m_avatarId.isEmpty()) {
                co_await registerReferralLink();
                if (!self)
                    co_return;
                stats = co_await fetchStats();
                if (!self)
                    co_return;
            }
            co_await fetchPayoutProfile();
            if (!self)
                co_return;
            // Figures that never arrived are not zero earnings. An avatar without an id has
            // none to ask for: its page shows the zeros and the payout profile.
            if (!stats && !m_avatarId.isEmpty())
                m_error = m_statsStatus == 404 || m_statsStatus == 501 ? kNotServed : kLoadFailed;
            m_loadedOnce = stats;
        }
    } catch (const std::exception &error) {
        earningsNote(QStringLiteral("Earnings load error: ") + QString::fromUtf8(error.what()));
        if (!self)
            co_return;
        m_error = kLoadFailed;
    }
    m_loading = false;
    Q_EMIT changed();
}

void EarningsModel::refreshPerformance() { spawn(refreshPerformanceTask()); }

QCoro::Task<void> EarningsModel::refreshPerformanceTask() {
    if (m_refreshing)
        co_return;
    QPointer<EarningsModel> self(this);
    m_refreshing = true;
    m_visible = 10;
    Q_EMIT changed();
    // The stats belong to the avatar and are asked for only with its id; the payout
    // profile belongs to the account and is read again in any case.
    bool stats = false;
    if (!m_avatarId.isEmpty()) {
        stats = co_await fetchStats();
        if (!self)
            co_return;
    }
    co_await fetchPayoutProfile();
    if (!self)
        co_return;
    if (stats) {
        m_loadedOnce = true;
        m_error.clear();
    }
    m_refreshing = false;
    Q_EMIT changed();
}

QString EarningsModel::payoutNextLine() const {
    return m_nextPayout.isEmpty()
               ? QStringLiteral("Next payout date will appear after profile setup")
               : QStringLiteral("Next payout in %1 days \u00b7 %2").arg(m_daysToPayout).arg(m_nextPayout);
}

QString EarningsModel::profileChip() const {
    if (!m_profileComplete)
        return QStringLiteral("Profile incomplete");
    QString status = m_verification;
    status.replace(QLatin1Char('_'), QLatin1Char(' '));
    return QStringLiteral("Profile: ") + status;
}

QString EarningsModel::accountLine() const {
    if (!m_profileComplete)
        return QString();
    QStringList parts{m_holder.isEmpty() ? QStringLiteral("Beneficiary") : m_holder, m_masked, m_ifsc};
    if (!m_bank.isEmpty())
        parts << m_bank;
    return parts.join(QStringLiteral(" \u00b7 "));
}

void EarningsModel::savePayoutProfile(const QVariantMap &fields) { spawn(savePayoutTask(fields)); }

QCoro::Task<void> EarningsModel::savePayoutTask(QVariantMap fields) {
    if (m_savingPayout)
        co_return;
    QPointer<EarningsModel> self(this);
    QVariantMap body;
    for (const char *key : {"account_holder_name", "bank_account_number", "confirm_bank_account_number", "ifsc_code",
                            "bank_name", "branch_name", "pan_number", "upi_id"})
        body.insert(QLatin1String(key), fields.value(QLatin1String(key)).toString().trimmed());
    m_savingPayout = true;
    Q_EMIT changed();
    QString failure;
    try {
        auto putting = ApiClient::put(QStringLiteral("/api/v2/referral/payout-profile"), body);
        const ApiResponse answer = co_await std::move(putting);
        if (!self)
            co_return;
        if (answer.statusCode == 200) {
            co_await fetchPayoutProfile();
            if (!self)
                co_return;
            co_await fetchStats();
            if (!self)
                co_return;
        } else {
            const QVariant detail = answer.jsonMap().value(QStringLiteral("detail"));
            // "detail" as text, whatever its kind (a list of field errors reads as its JSON).
            failure = detail.isValid() && !detail.isNull() ? textForm(detail)
                                                           : QStringLiteral("Failed to save payout profile");
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        failure = QString::fromUtf8(error.what());
    }
    if (failure.isEmpty()) {
        screens::showSnackbar(QStringLiteral("Payout profile saved. Verification is pending."), QString(),
                              QColor(0x34D399), 4000);
    } else {
        failure.remove(QStringLiteral("Exception: "));
        screens::showSnackbar(QStringLiteral("Payout profile error: ") + failure, QString(), QColor(0xFF6B6B));
    }
    m_savingPayout = false;
    Q_EMIT changed();
}

void EarningsModel::showMore() {
    m_visible += 10;
    Q_EMIT changed();
}

void EarningsModel::copyLink() {
    if (!m_link || m_link->isEmpty())
        return;
    QGuiApplication::clipboard()->setText(*m_link);
    screens::showSnackbar(QStringLiteral("Link copied to clipboard"), QString(), QColor(0x34D399), 2000);
}

void EarningsModel::shareLink() {
    if (!m_link || m_link->isEmpty())
        return;
    QGuiApplication::clipboard()->setText(
        QStringLiteral("Join Quillmere \u2014 Create music, videos & art with AI\n\n") + *m_link);
    screens::showSnackbar(QStringLiteral("Link copied to clipboard"), QStringLiteral("Join Quillmere"),
                          QColor(0x34D399), 2000);
}

} // namespace qm
