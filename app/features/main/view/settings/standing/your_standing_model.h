#pragma once
// "Your standing": how the backend judges the person's reach (real-person status from
// their phones' location signals, any restriction, the daily allowance, the markers
// it goes by and each avatar's reach level), read from GET /api/v1/reach/me and
// /api/v1/moderation/me. The page only reads and explains; its one action turns
// location sharing on or off. Nothing is kept on disk.

#include "services/avatar/avatar_option.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace standing {

struct Marker {
    QString id;
    QString label;
    QString detail;
};

// A phone's value per marker id: true, false, or none for anything else.
struct Phone {
    QString platform;
    QString status = QStringLiteral("not_yet");
    int livedDays30 = 0;
    QHash<QString, std::optional<bool>> markers;
};

struct AvatarReach {
    QString avatarId;
    int journalDays30 = 0;
    QString level = QStringLiteral("new");
    bool limited = false;
};

struct Standing {
    QString realPersonStatus = QStringLiteral("not_yet");
    bool locationSharingOn = false;
    QList<Phone> phones;
    QList<AvatarReach> avatars;
    QList<Marker> markers;

    static Standing fromJson(const QVariantMap &json);
};

struct Allowance {
    int used = 0;
    std::optional<int> limit;
};

struct Moderation {
    QString state = QStringLiteral("ok");
    QString message;
    QString reasonText;
    QString level = QStringLiteral("new");
    bool limited = false;
    QHash<QString, Allowance> allowance;

    static Moderation fromJson(const QVariantMap &json);
    bool restricted() const;
    bool hasAllowance() const;
    // The restriction card's words.
    QString restrictionText() const;
    // "2 of 5 posts · 0 of 1 comment": the kinds with a limit, in the order post,
    // comment, story.
    QString allowanceLine() const;
    // The grey line under it; empty for "trusted".
    QString allowanceNote() const;
};

// A reach level as the backend names it: "new", "verified" or "trusted"; "new" for
// anything else.
QString readLevel(const QVariant &value);
// A number cut to a whole number; 0 (or none) when the value is not a number.
std::optional<int> wholeNumber(const QVariant &value);

// Label and tone ("success", "warning", "danger", "muted", "accent", "neutral") of
// the person's real-person status, of a phone's status, of an avatar's badge, and
// the mark of a phone's marker value.
QVariantMap realPersonLook(const QString &status);
QVariantMap phoneStatusLook(const QString &status);
QString phoneName(const QString &platform);
QVariantMap badgeLook(const AvatarReach &reach);
QVariantMap markLook(const std::optional<bool> &value);

} // namespace standing

class YourStandingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    // The error view's words: why the standing could not be loaded.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasStanding READ hasStanding NOTIFY changed)
    // What the body shows: "spinner", "content" or "error".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
    // label, tone, glyph.
    Q_PROPERTY(QVariantMap realPerson READ realPerson NOTIFY changed)
    Q_PROPERTY(bool locationSharingOn READ locationSharingOn NOTIFY changed)
    Q_PROPERTY(QString locationIssue READ locationIssue NOTIFY changed)
    Q_PROPERTY(bool restricted READ restricted NOTIFY changed)
    Q_PROPERTY(QString restrictionText READ restrictionText NOTIFY changed)
    Q_PROPERTY(bool hasAllowance READ hasAllowance NOTIFY changed)
    Q_PROPERTY(QString allowanceLine READ allowanceLine NOTIFY changed)
    Q_PROPERTY(QString allowanceNote READ allowanceNote NOTIFY changed)
    // Each: label, detail.
    Q_PROPERTY(QVariantList markers READ markers NOTIFY changed)
    // Each: name, statusLabel, tone, lived ("Lived days this month: 3") and ticks (each:
    // mark, tone, label).
    Q_PROPERTY(QVariantList phones READ phones NOTIFY changed)
    // Each: id, name, picture, days, badge, tone.
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)

public:
    explicit YourStandingModel(QObject *parent = nullptr);
    ~YourStandingModel() override;

    static constexpr const char *kReachPath = "/api/v1/reach/me";
    static constexpr const char *kModerationPath = "/api/v1/moderation/me";
    static constexpr qint64 kTimeoutMs = 20'000;
    static constexpr qint64 kAvatarWaitMs = 8'000;

    bool loading() const { return m_loading; }
    bool error() const { return m_error; }
    QString errorText() const { return errorTextFor(m_failedStatus, m_failedBody); }
    static constexpr const char *kLoadFailed = "We couldn't load your standing. Check your connection and try again.";
    // The error view's words for the standing's answer (status 0: none came): the
    // connection's words when nothing answered, else why it was refused.
    static QString errorTextFor(int status, const QByteArray &body);
    bool busy() const { return m_busy; }
    bool hasStanding() const { return m_standing.has_value(); }
    QString bodyState() const;
    QVariantMap realPerson() const;
    bool locationSharingOn() const { return m_standing && m_standing->locationSharingOn; }
    QString locationIssue() const { return m_locationIssue; }
    bool restricted() const { return m_moderation && m_moderation->restricted(); }
    QString restrictionText() const { return m_moderation ? m_moderation->restrictionText() : QString(); }
    bool hasAllowance() const { return m_moderation && m_moderation->hasAllowance(); }
    QString allowanceLine() const { return m_moderation ? m_moderation->allowanceLine() : QString(); }
    QString allowanceNote() const { return m_moderation ? m_moderation->allowanceNote() : QString(); }
    QVariantList markers() const;
    QVariantList phones() const;
    QVariantList avatars() const;

    // Starts the first load and the location check; later calls do nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    Q_INVOKABLE void turnOnLocationSharing();
    // After the person said yes to turning it off.
    Q_INVOKABLE void turnOffLocationSharing();
    QCoro::Task<void> loadTask();
    // Runs one location turn with the controls off, unless one runs already.
    QCoro::Task<void> whileBusy(std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> turnOnTask();
    QCoro::Task<void> turnOffTask();

Q_SIGNALS:
    void changed();
    // A toast was shown: kind "success", "info" or "error".
    void noticed(const QString &kind, const QString &message);

private:
    QCoro::Task<QHash<QString, AvatarOption>> loadAvatarNames();
    QCoro::Task<std::optional<standing::Moderation>> loadModeration();
    void notice(const QString &kind, const QString &message);
    void checkLocation();

    bool m_started = false;
    bool m_loading = true;
    bool m_error = false;
    int m_failedStatus = 0;
    QByteArray m_failedBody;
    bool m_busy = false;
    std::optional<standing::Standing> m_standing;
    std::optional<standing::Moderation> m_moderation;
    QHash<QString, AvatarOption> m_names;
    QString m_locationIssue = QStringLiteral("none");
};

} // namespace qm
