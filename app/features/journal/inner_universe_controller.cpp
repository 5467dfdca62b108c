#include "features/journal/inner_universe_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/journal/quillmere_api_service.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

struct Dimension {
    const char *name;
    const char *label;
    const char *color;
    const char *key;
    const char *rigidityLabel;
};

// Root first; the state vector lists them the other way round.
const Dimension kDimensions[] = {
    {"Root Chakra", "Root", "#F44336", "root", "Survival"},
    {"Sacral Chakra", "Sacral", "#FF9800", "sacral", "Creative"},
    {"Solar Plexus Chakra", "Solar Plexus", "#FFEB3B", "solar", "Power"},
    {"Heart Chakra", "Heart", "#4CAF50", "heart", "Heart"},
    {"Throat Chakra", "Throat", "#2196F3", "throat", "Voice"},
    {"Third Eye Chakra", "Third Eye", "#3F51B5", "mind", "Vision"},
    {"Crown Chakra", "Crown", "#9C27B0", "crown", "Purpose"},
};

const Dimension *dimensionFor(const QString &nameOrKey) {
    for (const Dimension &d : kDimensions) {
        if (nameOrKey == QLatin1String(d.name) || nameOrKey == QLatin1String(d.key))
            return &d;
    }
    return nullptr;
}

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }
QString baselineText() { return twoDecimals(InnerUniverseController::kBaseline); }

QString accountId() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        return user ? user->uid : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

InnerUniverseController::InnerUniverseController(QObject *parent) : QObject(parent) {
    if (auto home = Services::instance().tryFind<HomeController>())
        attach(home);
}

InnerUniverseController::~InnerUniverseController() { *m_alive = false; }

void InnerUniverseController::attach(std::shared_ptr<HomeController> home) {
    m_home = std::move(home);
    reload();
}

void InnerUniverseController::setEntryId(const QString &id) {
    if (id == m_entryId)
        return;
    m_entryId = id;
    reload();
}

// The entry is read once per id: the dialog does not follow later edits.
void InnerUniverseController::reload() {
    m_chakras.clear();
    if (m_home && !m_entryId.isEmpty()) {
        for (const Analysis &e : m_home->entries()) {
            if (e.id == m_entryId) {
                m_chakras = e.chakras.value_or(QList<Chakra>());
                break;
            }
        }
    }
    Q_EMIT changed();
}

void InnerUniverseController::fetch() {
    if (m_started)
        return;
    m_started = true;
    auto fetching = [](QPointer<InnerUniverseController> self, std::shared_ptr<bool> alive,
                       std::shared_ptr<HomeController> home) -> QCoro::Task<void> {
        const QString uid = accountId();
        QString avatarId;
        try {
            auto cached = StoragePrefs::getCachedCurrentAvatarMap();
            const std::optional<QVariantMap> map = co_await std::move(cached);
            avatarId = avatarIdOf(map);
            if (avatarId.isEmpty() && home) {
                auto current = home->getCurrentAvatar();
                const std::optional<QVariantMap> avatar = co_await std::move(current);
                avatarId = avatarIdOf(avatar);
            }
        } catch (const std::exception &) {
            avatarId.clear();
        }
        std::optional<QVariantMap> state;
        if (!uid.isEmpty() && !avatarId.isEmpty()) {
            QuillmereApiService api;
            auto asking = api.getConsciousnessState(avatarId, uid);
            state = co_await std::move(asking);
        }
        if (!*alive || !self)
            co_return;
        self->m_state = state;
        self->m_loading = false;
        Q_EMIT self->changed();
    };
    spawn(fetching(this, m_alive, m_home));
}

void InnerUniverseController::openResearch() {
    QUrl url(EnvConfig::publicWebsiteUrl());
    url.setPath(QString::fromLatin1(kResearchPath));
    QDesktopServices::openUrl(url);
}

QString InnerUniverseController::subtitle() const {
    if (!m_state)
        return QStringLiteral("Pulled live from your entries");
    const int cycleCount = int(number(*m_state, QStringLiteral("cycleCount")));
    return QStringLiteral("Live · cycle %1").arg(cycleCount);
}

QString InnerUniverseController::intro() const {
    if (m_state)
        return QStringLiteral("Your inner experience is a 7-dimensional state vector. Try to keep scores balanced "
                              "around 0.");
    return QStringLiteral("We're still learning your patterns. Your inner universe sharpens with each entry — your "
                          "Ī, Φ, rigidity and consciousness score will appear here once we have enough signal.");
}

QVariantList InnerUniverseController::stateRows() const {
    QVariantList rows;
    for (int i = int(std::size(kDimensions)) - 1; i >= 0; --i) {
        const Dimension &d = kDimensions[i];
        // The later of two readings of the same name counts.
        const Chakra *found = nullptr;
        for (const Chakra &c : m_chakras) {
            if (c.name && *c.name == QLatin1String(d.name))
                found = &c;
        }
        if (!found)
            continue;
        const double score = found->score.value_or(0);
        rows << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(d.label)},
                            {QStringLiteral("color"), QString::fromLatin1(d.color)},
                            {QStringLiteral("score"), score},
                            {QStringLiteral("scoreText"), scoreText(score)},
                            {QStringLiteral("strong"), std::abs(score) >= kPulled}};
    }
    return rows;
}

QVariantList InnerUniverseController::metrics() const {
    const double ib = iBar(m_chakras);
    const std::optional<double> phi =
        m_state ? std::optional<double>(number(*m_state, QStringLiteral("phi"))) : std::nullopt;
    const std::optional<double> c =
        m_state ? std::optional<double>(number(*m_state, QStringLiteral("consciousness"))) : std::nullopt;
    const double mastery = (1 - ib) * phi.value_or(0);
    const QString none = QStringLiteral("—");
    auto card = [](const QString &symbol, const QString &caption, const QString &valueText, double value,
                   double baseline, bool invert, const QString &explanation, const QString &formula) {
        return QVariantMap{
            {QStringLiteral("symbol"), symbol},           {QStringLiteral("caption"), caption},
            {QStringLiteral("valueText"), valueText},     {QStringLiteral("value"), std::clamp(value, 0.0, 1.0)},
            {QStringLiteral("baseline"), baseline},       {QStringLiteral("invert"), invert},
            {QStringLiteral("explanation"), explanation}, {QStringLiteral("formula"), formula}};
    };
    return {
        card(QStringLiteral("Ī"), QStringLiteral("CENTERING · this entry"), twoDecimals(ib), ib, -1, true, iBarText(ib),
             QStringLiteral("Ī = mean(|eᵢ|) across 7 dimensions")),
        card(QStringLiteral("Φ"), QStringLiteral("COHERENCE · rolling"), phi ? twoDecimals(*phi) : none,
             phi.value_or(0), kBaseline, false, phiText(phi), QStringLiteral("Φ = (1/21) · Σ |ρᵢⱼ|")),
        card(QStringLiteral("C"), QStringLiteral("CONSCIOUSNESS · cumulative"), c ? twoDecimals(*c) : none,
             c.value_or(0), -1, false, cText(c), QStringLiteral("C = σ(5·(Φ − %1)) · (1 − P/5)").arg(baselineText())),
        card(QStringLiteral("M"), QStringLiteral("MASTERY · this entry"), m_state ? twoDecimals(mastery) : none,
             mastery, -1, false, mText(mastery), QStringLiteral("M = (1 − Ī) · Φ")),
    };
}

int InnerUniverseController::pTotal() const { return m_state ? int(number(*m_state, QStringLiteral("pTotal"))) : 0; }

QVariantList InnerUniverseController::rigidityRows() const {
    if (!m_state)
        return {};
    const QVariantMap rigidity = numberMap(*m_state, QStringLiteral("rigidity"), 0);
    const QVariantMap mu = numberMap(*m_state, QStringLiteral("mu"), 0.5);
    // Highest first; equal values stay in key order (the decoded reply keeps no other).
    QList<QPair<QString, double>> items;
    for (auto it = rigidity.cbegin(); it != rigidity.cend(); ++it)
        items.append({it.key(), it.value().toDouble()});
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QVariantList rows;
    for (qsizetype i = 0; i < items.size() && i < kRigidityRows; ++i) {
        const double v = std::clamp(items.at(i).second, 0.0, 1.0);
        const QString color = isActiveLoop(rigidity, mu, items.at(i).first) ? QStringLiteral("#EF5350")
                              : v > 0.4                                     ? QStringLiteral("#FFCA28")
                                                                            : QStringLiteral("#81C784");
        rows << QVariantMap{{QStringLiteral("label"), prettifyDimKey(items.at(i).first)},
                            {QStringLiteral("value"), v},
                            {QStringLiteral("valueText"), twoDecimals(v)},
                            {QStringLiteral("color"), color}};
    }
    return rows;
}

double InnerUniverseController::iBar(const QList<Chakra> &chakras) {
    if (chakras.isEmpty())
        return 0;
    double sum = 0;
    for (const Chakra &c : chakras)
        sum += std::abs(c.score.value_or(0));
    return sum / double(chakras.size());
}

QString InnerUniverseController::iBarText(double iBar) {
    if (iBar < 0.1)
        return QStringLiteral("You're in a centered place right now — this is what mastery actually feels like in the "
                              "body. Notice it.");
    if (iBar < 0.25)
        return QStringLiteral("Close to center. A couple of areas are starting to pull, but nothing has grabbed the "
                              "wheel yet.");
    if (iBar >= 0.5)
        return QStringLiteral("A lot of you is away from center in this entry. This is a high-intensity moment — make "
                              "space to land before the next move.");
    return QStringLiteral("You're being pulled in several directions at once. Worth naming what's running hot and "
                          "what's running thin.");
}

QString InnerUniverseController::phiText(std::optional<double> phi) {
    if (!phi)
        return QStringLiteral("Coherence builds across entries. A few more journals and your Φ will start to take "
                              "shape.");
    const double d = *phi - kBaseline;
    if (d > 0.15)
        return QStringLiteral("Well above the corpus baseline (%1). Your seven dimensions are moving as a whole — "
                              "that's integration.")
            .arg(baselineText());
    if (d > 0)
        return QStringLiteral("Slightly above the corpus baseline (%1). Integration is starting to take shape across "
                              "your inner system.")
            .arg(baselineText());
    if (d > -0.1)
        return QStringLiteral("Near the corpus baseline (%1). Your patterns are still finding each other — entirely "
                              "normal early on.")
            .arg(baselineText());
    return QStringLiteral("Below the corpus baseline (%1). Your dimensions are mostly disconnected; each honest entry "
                          "will pull them closer.")
        .arg(baselineText());
}

QString InnerUniverseController::cText(std::optional<double> c) {
    if (!c)
        return QStringLiteral("Consciousness score combines coherence growth with freedom from stuck loops — it "
                              "stabilises after a few entries.");
    if (*c < 0.2)
        return QStringLiteral("Early but real. Each loop you release lifts this number — pattern resolution moves C "
                              "more than incremental coherence.");
    if (*c < 0.4)
        return QStringLiteral("Climbing. You're past your baseline; the trajectory is what matters now, not the "
                              "absolute number.");
    if (*c >= 0.6)
        return QStringLiteral("Approaching mastery. Hold this lightly — the next loop to release is usually the one "
                              "you don't yet see.");
    return QStringLiteral("Noticeable peace. Both your integration and your freedom from loops are moving in the right "
                          "direction.");
}

QString InnerUniverseController::mText(double m) {
    if (m < 0.2)
        return QStringLiteral("Mastery is centeredness × coherence. Both move together — work on either lifts both.");
    if (m >= 0.5)
        return QStringLiteral("Close to the Avatar state — centered AND integrated. Watch for subtle drift.");
    return QStringLiteral("You're translating awareness into integration. Stay specific in what you write.");
}

QString InnerUniverseController::scoreText(double score) {
    return (score >= 0 ? QStringLiteral("+") : QString()) + twoDecimals(score);
}

double InnerUniverseController::number(const QVariantMap &state, const QString &key, double fallback) {
    const QVariant v = state.value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return fallback;
    }
}

QVariantMap InnerUniverseController::numberMap(const QVariantMap &state, const QString &key, double fallback) {
    const QVariant v = state.value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap raw = v.toMap();
    QVariantMap out;
    for (auto it = raw.cbegin(); it != raw.cend(); ++it)
        out.insert(it.key(), number(raw, it.key(), fallback));
    return out;
}

bool InnerUniverseController::isActiveLoop(const QVariantMap &rigidity, const QVariantMap &mu, const QString &key) {
    const double r = rigidity.value(key, 0.0).toDouble();
    const double m = mu.value(key, 0.5).toDouble();
    return r > 0.7 && std::abs(m - 0.5) > 0.15;
}

QString InnerUniverseController::prettifyDimKey(const QString &key) {
    if (const Dimension *d = dimensionFor(key))
        return QString::fromLatin1(d->rigidityLabel);
    if (key.isEmpty())
        return QStringLiteral("—");
    QString out = key;
    out.replace(QLatin1Char('_'), QLatin1Char(' '));
    out[0] = out.at(0).toUpper();
    return out;
}

QString InnerUniverseController::rigidityCaptionFor(int pTotal) {
    if (pTotal < 1)
        return QStringLiteral("RIGIDITY (rᵢ)  ·  no active loops");
    return QStringLiteral("RIGIDITY (rᵢ)  ·  %1 active loop%2").arg(pTotal).arg(pTotal == 1 ? "" : "s");
}

QString InnerUniverseController::avatarIdOf(const std::optional<QVariantMap> &avatar) {
    if (!avatar)
        return QString();
    const QVariant id = avatar->value(QStringLiteral("id"));
    if (!id.isValid() || id.isNull())
        return QString();
    if (id.typeId() != QMetaType::QString)
        throw std::invalid_argument("avatar id is not text");
    return id.toString().trimmed();
}

QString InnerUniverseController::chakraDotColor(const std::optional<QString> &name) {
    const Dimension *d = name ? dimensionFor(*name) : nullptr;
    return d ? QString::fromLatin1(d->color) : QStringLiteral("#9E9E9E");
}

} // namespace qm
