#pragma once
// The earnings page of the current avatar: total and this month's earnings in one
// currency (rupees or dollars, by the computer's locale), the sales counts, the
// earnings by role, the recent sales and the referral link. Earnings that could not be
// loaded are never shown as zero: the page shows its error instead.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class EarningsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString monthText READ monthText NOTIFY changed)
    Q_PROPERTY(int totalSales READ totalSales NOTIFY changed)
    Q_PROPERTY(int monthSales READ monthSales NOTIFY changed)
    Q_PROPERTY(QString payoutChip READ payoutChip NOTIFY changed)
    Q_PROPERTY(bool bankConfigured READ bankConfigured NOTIFY changed)
    // Each: role, label, icon, color, countText, amountText.
    Q_PROPERTY(QVariantList breakdown READ breakdown NOTIFY changed)
    // The listed sales, each: label, icon, color, badge, detail, amountText, ofText.
    Q_PROPERTY(QVariantList sales READ sales NOTIFY changed)
    Q_PROPERTY(int salesHeld READ salesHeld NOTIFY changed)
    Q_PROPERTY(int salesHidden READ salesHidden NOTIFY changed)
    Q_PROPERTY(QString referralLink READ referralLink NOTIFY changed)
    // The payout setup card and the bank transfer sheet.
    Q_PROPERTY(QString payoutNextLine READ payoutNextLine NOTIFY changed)
    Q_PROPERTY(QString profileChip READ profileChip NOTIFY changed)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    Q_PROPERTY(QString holderName READ holderName NOTIFY changed)
    Q_PROPERTY(QString ifscCode READ ifscCode NOTIFY changed)
    Q_PROPERTY(QString bankName READ bankName NOTIFY changed)
    Q_PROPERTY(bool savingPayout READ savingPayout NOTIFY changed)

public:
    explicit EarningsModel(QObject *parent = nullptr);

    static constexpr double kDefaultRate = 85.0;
    static constexpr const char *kProductId = "quillmere_app";

    // ---- formats ----
    // Rupees when the locale's territory is India; else when its name ends in "IN";
    // else when any preferred language names India.
    static bool detectIsIndian(const QLocale &locale);
    static QString formatAmount(const QString &symbol, double amount);
    static int safeInt(const QVariant &value);
    static double safeDouble(const QVariant &value);
    // Label, icon and colour of a sale role.
    // A sale's role, trimmed; "referral" when it names none.
    static QString saleRole(const QVariantMap &sale);
    static QVariantMap configForRole(const QString &role);
    static QString sourceLabel(const QVariant &source);
    static QString saleDate(const QVariant &timestamp);
    // The roles in the order the breakdown lists them.
    static QStringList breakdownOrder(const QStringList &keys);

    void setIndian(bool indian) { m_indian = indian; }
    bool isIndian();
    QString sym() { return isIndian() ? QStringLiteral("\u20B9") : QStringLiteral("$"); }
    double unify(double rupees, double dollars);
    QString fmt(double amount) { return formatAmount(sym(), amount); }

    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    QString errorText() const { return m_error; }
    QString totalText();
    QString monthText();
    int totalSales() const { return m_totalSales; }
    int monthSales() const { return m_monthSales; }
    QString payoutChip() const;
    bool bankConfigured() const { return m_profileComplete; }
    QVariantList breakdown();
    QVariantList sales();
    int salesHeld() const { return static_cast<int>(m_recent.size()); }
    int salesHidden() const { return std::max(0, salesHeld() - m_visible); }
    QString referralLink() const { return m_link.value_or(QString()); }

    QString payoutNextLine() const;
    QString profileChip() const;
    QString accountLine() const;
    QString holderName() const { return m_holder; }
    QString ifscCode() const { return m_ifsc; }
    QString bankName() const { return m_bank; }
    bool savingPayout() const { return m_savingPayout; }
    // The eight fields of the sheet, by the keys they are sent as.
    Q_INVOKABLE void savePayoutProfile(const QVariantMap &fields);
    QCoro::Task<void> savePayoutTask(QVariantMap fields);

    Q_INVOKABLE void loadData();
    Q_INVOKABLE void refreshPerformance();
    Q_INVOKABLE void showMore();
    Q_INVOKABLE void copyLink();
    // There is no share sheet here: the invitation with the link goes to the clipboard.
    Q_INVOKABLE void shareLink();
    QCoro::Task<void> loadDataTask();
    QCoro::Task<void> refreshPerformanceTask();
    // Reads a stats answer (and the text it came as, for the order of its roles).
    void applyStats(const QVariantMap &stats, const QByteArray &body = {});
    void applyPayoutProfile(const QVariantMap &profile);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> registerReferralLink();
    // False when the stats could not be had.
    QCoro::Task<bool> fetchStats();
    QCoro::Task<void> fetchPayoutProfile();

    bool m_loading = true;
    bool m_refreshing = false;
    bool m_loadedOnce = false;
    // The status of the last stats answer (0: none came).
    int m_statsStatus = 0;
    QString m_error;
    QString m_avatarId;
    QString m_avatarName;
    double m_rate = kDefaultRate;
    std::optional<bool> m_indian;
    std::optional<QString> m_link;
    int m_totalSales = 0;
    int m_monthSales = 0;
    double m_totalInr = 0;
    double m_totalUsd = 0;
    double m_monthInr = 0;
    double m_monthUsd = 0;
    int m_daysToPayout = 0;
    QString m_nextPayout;
    QVariantMap m_byRole;
    QStringList m_roleOrder;
    QVariantList m_recent;
    int m_visible = 10;
    bool m_profileComplete = false;
    bool m_savingPayout = false;
    QString m_verification = QStringLiteral("not_submitted");
    QString m_masked;
    QString m_bank;
    QString m_ifsc;
    QString m_holder;
};

} // namespace qm
