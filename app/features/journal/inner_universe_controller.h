#pragma once
// "Your Inner Space": one analysed entry as a point in the seven-dimensional inner
// state, beside the consciousness state the backend keeps for the current avatar.
// The entry gives the state vector and Ī (the mean distance from centre); the
// backend's state, fetched once when the dialog opens, gives Φ, C, the cycle count
// and the rigidity of each dimension. Without a state (nobody signed in, no avatar,
// 404, any failure or the 15 s time-out) the dialog says it is still learning and
// shows "—" for what needs one. It stores nothing.

#include "models/journal/journal_analysis.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class HomeController;

class InnerUniverseController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString entryId READ entryId WRITE setEntryId NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasState READ hasState NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    // One row per dimension the entry has, Crown first: "label", "color", "score",
    // "scoreText" and "strong" (|score| from 0.16: drawn in the full-contrast tone).
    Q_PROPERTY(QVariantList stateRows READ stateRows NOTIFY changed)
    // The four cards: "symbol", "caption", "valueText", "value" (0..1), "baseline" (or
    // -1), "invert", "explanation" and "formula".
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
    Q_PROPERTY(QString rigidityCaption READ rigidityCaption NOTIFY changed)
    // At most five: "label", "value" (clamped), "valueText", "color".
    Q_PROPERTY(QVariantList rigidityRows READ rigidityRows NOTIFY changed)

public:
    static constexpr double kBaseline = 0.3;
    static constexpr double kPulled = 0.16;
    static constexpr int kRigidityRows = 5;
    static constexpr const char *kResearchPath = "/research";

    explicit InnerUniverseController(QObject *parent = nullptr);
    ~InnerUniverseController() override;

    // Tests hand the controller its home controller; else the registered one.
    void attach(std::shared_ptr<HomeController> home);

    QString entryId() const { return m_entryId; }
    void setEntryId(const QString &id);
    bool loading() const { return m_loading; }
    bool hasState() const { return m_state.has_value(); }
    QString subtitle() const;
    QString intro() const;
    QVariantList stateRows() const;
    QVariantList metrics() const;
    QString rigidityCaption() const { return rigidityCaptionFor(pTotal()); }
    QVariantList rigidityRows() const;

    // Fetches the state once; a later call does nothing.
    Q_INVOKABLE void fetch();
    // The website's framework page in the browser; a failure is ignored.
    Q_INVOKABLE void openResearch();

    // ---- the rules, as plain functions ----
    static double iBar(const QList<Chakra> &chakras);
    static QString iBarText(double iBar);
    static QString phiText(std::optional<double> phi);
    static QString cText(std::optional<double> c);
    static QString mText(double m);
    // "+0.42", "-0.20".
    static QString scoreText(double score);
    // A real member of the state, or fallback when absent or not a number.
    static double number(const QVariantMap &state, const QString &key, double fallback = 0);
    static QVariantMap numberMap(const QVariantMap &state, const QString &key, double fallback);
    static bool isActiveLoop(const QVariantMap &rigidity, const QVariantMap &mu, const QString &key);
    static QString prettifyDimKey(const QString &key);
    static QString rigidityCaptionFor(int pTotal);
    static QString chakraDotColor(const std::optional<QString> &name);
    // The trimmed "id" of an avatar map (empty without a map or an id); an "id" that
    // is not text throws std::invalid_argument.
    static QString avatarIdOf(const std::optional<QVariantMap> &avatar);

Q_SIGNALS:
    void changed();

private:
    void reload();
    int pTotal() const;

    std::shared_ptr<HomeController> m_home;
    QString m_entryId;
    QList<Chakra> m_chakras;
    std::optional<QVariantMap> m_state;
    bool m_loading = true;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
