#pragma once
// The night research shift: between 04:00 and 06:59 local time the computer holding
// the companion lease asks the backend for the night's material, runs one agent turn
// that may only search the web and read pages (at most 14 model steps, fewer through
// QM_NIGHT_MAX_ROUNDS 1..13; 900 s without an event ends it), writes an answer up from
// what the tools returned when the turn ended without one, and stores the night's
// record at the backend. A night is done when it was stored, or when the material
// says there is nothing to run; until then every tick in the window may try again.
//
// The report panels follow a run through `live` (what the shift is doing now, empty
// when idle) and reload the stored nights when `revision` grows.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

// One night turn as it was collected.
struct NightResult {
    std::optional<QVariantMap> answer;
    QStringList sources;
    QStringList results;
    int rounds = 0;
    int toolCalls = 0;
    int searches = 0;
    int reads = 0;
    QString error;

    void fold(const QString &eventType, const QString &toolName);
    // Adds every web address in text to sources, in first-seen order.
    void collectSources(const QString &text);
};

// What the shift is doing now: one live line ("Getting started", a line per tool call,
// "Writing up what it found").
struct NightShiftLive {
    QString line;
};

class NightShift : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The live line of the run in progress; empty when no run is.
    Q_PROPERTY(QString live READ live NOTIFY liveChanged)
    Q_PROPERTY(bool running READ running NOTIFY liveChanged)
    // Grows by one each time a night was stored.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr int kMaxRounds = 14;
    static constexpr qint64 kIdleLimitMs = 900'000;
    static constexpr qint64 kMaterialTimeoutMs = 30'000;
    static constexpr qint64 kStoreTimeoutMs = 30'000;
    static constexpr int kMaxResultChars = 3000;
    static constexpr int kMaxFindingsChars = 24'000;
    static constexpr const char *kLastDateKey = "night_shift_last_date";

    static NightShift &instance();
    static NightShift *create(QQmlEngine *, QJSEngine *);

    QString live() const { return m_live ? m_live->line : QString(); }
    bool running() const { return m_running; }
    int revision() const { return m_revision; }

    // Whether a run should start at now (local time).
    static QCoro::Task<bool> due(QDateTime now);
    // One night from material to stored record; never throws.
    static QCoro::Task<void> run(bool force = false);
    static QCoro::Task<NightResult> work(QString system, QString user);
    // (answer or none, error text)
    static QCoro::Task<std::pair<std::optional<QVariantMap>, QString>> writeUp(QString system, QString user,
                                                                               QStringList results);
    static QString findingsText(const QStringList &results);
    static std::optional<QVariantMap> parseAnswer(const QString &text);
    static QString liveLine(const QString &tool, const std::optional<QVariantMap> &arguments);
    static int rounds();
    static void markDone(const QString &date);
    static QString dateOf(const QDateTime &localTime);
    // The night's record as stored, keys in their order.
    static QVariantMap record(const QString &date, const NightResult &result, qint64 seconds);

    // Tests: forget the remembered date and the running mark.
    static void resetForTests();

Q_SIGNALS:
    void liveChanged();
    void revisionChanged();

private:
    NightShift() = default;
    static void log(const QString &line);
    void setLive(std::optional<NightShiftLive> live);

    bool m_running = false;
    std::optional<NightShiftLive> m_live;
    int m_revision = 0;
    std::optional<QString> m_lastDate;
    bool m_lastDateRead = false;
};

} // namespace qm
