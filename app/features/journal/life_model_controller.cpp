#include "features/journal/life_model_controller.h"

#include "common/text/time_text.h"
#include "core/failure_words.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "models/journal/journal_dates.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"

#include <QPointer>

namespace qm {

namespace {

QString textOf(const QVariant &value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

QString lifeModelAccount() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        return user ? user->uid : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

LifeModelController::LifeModelController(QObject *parent) : QObject(parent) {}

LifeModelController::~LifeModelController() { *m_alive = false; }

void LifeModelController::load() {
    if (m_started)
        return;
    m_started = true;
    const QString uid = lifeModelAccount();
    if (uid.isEmpty()) {
        m_error = QStringLiteral("Sign in to see your life model.");
        m_loading = false;
        Q_EMIT changed();
        return;
    }
    auto loading = [](QPointer<LifeModelController> self, std::shared_ptr<bool> alive,
                      QString uid) -> QCoro::Task<void> {
        std::optional<QString> path;
        QVariantMap model;
        QVariantMap meta;
        QString error;
        try {
            auto asking = CurrentAvatarService::currentAvatarId();
            const std::optional<QString> avatarId = co_await std::move(asking);
            if (avatarId && !avatarId->isEmpty()) {
                const QString docPath = QStringLiteral("users/%1/avatar_memory/%2").arg(uid, *avatarId);
                auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(docPath));
                const platform::DocumentSnapshot snapshot = co_await std::move(reading);
                path = docPath;
                const QVariant lifeModel = snapshot.data.value(QStringLiteral("life_model"));
                if (lifeModel.typeId() == QMetaType::QVariantMap)
                    model = lifeModel.toMap();
                const QVariant lifeMeta = snapshot.data.value(QStringLiteral("life_model_meta"));
                if (lifeMeta.typeId() == QMetaType::QVariantMap)
                    meta = lifeMeta.toMap();
            }
        } catch (const std::exception &e) {
            log::devLog(QStringLiteral("life-model"), QStringLiteral("load failed: ") + QString::fromUtf8(e.what()));
            error = FailureWords::after(QStringLiteral("Could not load: "), FailureWords::reasonOf(e));
        }
        if (!*alive || !self)
            co_return;
        self->m_path = path;
        self->m_model = model;
        self->m_meta = meta;
        self->m_error = error;
        self->m_loading = false;
        Q_EMIT self->changed();
    };
    spawn(loading(this, m_alive, uid));
}

QVariantList LifeModelController::listOfMaps(const QVariant &value) {
    QVariantList out;
    if (value.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &item : value.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            out << item;
    return out;
}

QString LifeModelController::areaLabel(const QString &key) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("work_mission"), QStringLiteral("Work & Mission")},
        {QStringLiteral("people_love"), QStringLiteral("People & Love")},
        {QStringLiteral("health_body"), QStringLiteral("Health & Body")},
        {QStringLiteral("money"), QStringLiteral("Money")},
        {QStringLiteral("inner_life"), QStringLiteral("Inner Life")},
        {QStringLiteral("creative_expression"), QStringLiteral("Creative Expression")},
        {QStringLiteral("play_lifestyle"), QStringLiteral("Play & Lifestyle")},
    };
    return labels.value(key, key);
}

bool LifeModelController::isRetracted(const QVariantMap &truth) {
    const QVariant v = truth.value(QStringLiteral("invalid_at"));
    return v.isValid() && !v.isNull();
}

QString LifeModelController::subtitleFor(const QVariantMap &meta, const QDateTime &now) {
    const QVariant runsValue = meta.value(QStringLiteral("runs"));
    const int runs = runsValue.canConvert<double>() && runsValue.typeId() != QMetaType::QString &&
                             runsValue.typeId() != QMetaType::Bool
                         ? int(runsValue.toDouble())
                         : 0;
    if (runs < 1)
        return QStringLiteral("learning begins tonight");
    QString since;
    if (const auto last = StoragePrefs::parseIsoDate(textOf(meta.value(QStringLiteral("last_consolidated_at"))))) {
        // Whole hours only: "just now" under an hour, then hours, then days without end.
        since = *shortAgo(last->secsTo(now),
                          {.justNow = QStringLiteral("just now"), .justNowBelow = 3600, .daysBelow = std::nullopt});
    }
    return QStringLiteral("%1 nights of learning · last updated %2").arg(runs).arg(since);
}

QString LifeModelController::subtitle() const { return subtitleFor(m_meta, Clock::instance().now()); }

QVariantList LifeModelController::stats() const {
    int held = 0;
    for (const QVariant &t : listOfMaps(m_model.value(QStringLiteral("truths"))))
        if (!isRetracted(t.toMap()))
            ++held;
    auto stat = [](qsizetype value, const char *label) {
        return QVariantMap{{QStringLiteral("value"), int(value)},
                           {QStringLiteral("label"), QString::fromLatin1(label)}};
    };
    return {stat(listOfMaps(m_model.value(QStringLiteral("threads"))).size(), "threads"),
            stat(listOfMaps(m_model.value(QStringLiteral("memories"))).size(), "moments"), stat(held, "truths"),
            stat(listOfMaps(m_model.value(QStringLiteral("people"))).size(), "people")};
}

QString LifeModelController::identity() const { return textOf(m_model.value(QStringLiteral("identity"))).trimmed(); }

QVariantList LifeModelController::areas() const {
    const QVariant value = m_model.value(QStringLiteral("areas"));
    QVariantList out;
    if (value.typeId() != QMetaType::QVariantMap)
        return out;
    // In key order: the store keeps a map's members so.
    const QVariantMap areas = value.toMap();
    for (auto it = areas.cbegin(); it != areas.cend(); ++it) {
        const QVariantMap area = it.value().typeId() == QMetaType::QVariantMap ? it.value().toMap() : QVariantMap();
        out << QVariantMap{{QStringLiteral("label"), areaLabel(it.key())},
                           {QStringLiteral("trend"), textOf(area.value(QStringLiteral("trend")))},
                           {QStringLiteral("summary"), textOf(area.value(QStringLiteral("summary")))}};
    }
    return out;
}

QVariantList LifeModelController::people() const {
    QVariantList out;
    for (const QVariant &v : listOfMaps(m_model.value(QStringLiteral("people")))) {
        const QVariantMap p = v.toMap();
        const QString name = textOf(p.value(QStringLiteral("name")));
        out << QVariantMap{{QStringLiteral("initial"), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper()},
                           {QStringLiteral("line"), (name.isEmpty() ? QStringLiteral("?") : name) +
                                                        QStringLiteral(" · ") +
                                                        textOf(p.value(QStringLiteral("relation")))},
                           {QStringLiteral("dynamic"), textOf(p.value(QStringLiteral("dynamic")))},
                           {QStringLiteral("story"), textOf(p.value(QStringLiteral("story")))}};
    }
    return out;
}

QVariantList LifeModelController::threads() const {
    QVariantList out;
    for (const QVariant &v : listOfMaps(m_model.value(QStringLiteral("threads")))) {
        const QVariantMap t = v.toMap();
        const QString status = textOf(t.value(QStringLiteral("status")));
        out << QVariantMap{{QStringLiteral("title"), textOf(t.value(QStringLiteral("title")))},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("active"), status == QLatin1String("active")},
                           {QStringLiteral("arc"), textOf(t.value(QStringLiteral("arc")))},
                           {QStringLiteral("feeling"), textOf(t.value(QStringLiteral("feeling")))}};
    }
    return out;
}

QVariantList LifeModelController::truths() const {
    QVariantList out;
    const QVariantList all = m_model.value(QStringLiteral("truths")).toList();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap t = all.at(i).toMap();
        if (isRetracted(t))
            continue;
        const QString kind = textOf(t.value(QStringLiteral("kind")));
        out << QVariantMap{{QStringLiteral("index"), int(i)},
                           {QStringLiteral("kind"), kind.isEmpty() ? QStringLiteral("fact") : kind},
                           {QStringLiteral("text"), textOf(t.value(QStringLiteral("text")))}};
    }
    return out;
}

QStringList LifeModelController::insights() const {
    QStringList out;
    for (const QVariant &v : listOfMaps(m_model.value(QStringLiteral("insights"))))
        out << textOf(v.toMap().value(QStringLiteral("text")));
    return out;
}

QVariantList LifeModelController::memories() const {
    QVariantList out;
    const QVariantList all = listOfMaps(m_model.value(QStringLiteral("memories")));
    for (qsizetype i = 0; i < all.size() && i < kMemoriesShown; ++i) {
        const QVariantMap m = all.at(i).toMap();
        const QString feeling = textOf(m.value(QStringLiteral("feeling")));
        QString line = textOf(m.value(QStringLiteral("date")));
        if (!feeling.isEmpty())
            line += QStringLiteral(" · ") + feeling;
        out << QVariantMap{{QStringLiteral("text"), textOf(m.value(QStringLiteral("text")))},
                           {QStringLiteral("line"), line}};
    }
    return out;
}

QStringList LifeModelController::curiosities() const {
    QStringList out;
    for (const QVariant &v : listOfMaps(m_model.value(QStringLiteral("curiosities")))) {
        const QVariantMap c = v.toMap();
        const QVariant asked = c.value(QStringLiteral("asked"));
        if (asked.typeId() == QMetaType::Bool && asked.toBool())
            continue;
        out << textOf(c.value(QStringLiteral("question")));
    }
    return out;
}

// The truth is found by its place in the stored list, so that of two truths with the
// same words the one the person tapped is the one that changes.
void LifeModelController::saveTruth(int index, const QString &text) {
    const QString trimmed = text.trimmed();
    QVariantList all = m_model.value(QStringLiteral("truths")).toList();
    if (!m_path || trimmed.isEmpty() || index < 0 || index >= all.size() ||
        all.at(index).typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap truth = all.at(index).toMap();
    truth.insert(QStringLiteral("text"), trimmed);
    truth.insert(QStringLiteral("edited_by_user"), true);
    all[index] = truth;
    writeTruths(all);
}

void LifeModelController::forgetTruth(int index) {
    QVariantList all = m_model.value(QStringLiteral("truths")).toList();
    if (!m_path || index < 0 || index >= all.size() || all.at(index).typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap truth = all.at(index).toMap();
    truth.insert(QStringLiteral("invalid_at"), StoragePrefs::isoDateText(Clock::instance().now().toUTC()));
    truth.insert(QStringLiteral("edited_by_user"), true);
    all[index] = truth;
    writeTruths(all);
}

void LifeModelController::writeTruths(QVariantList truths) {
    m_model.insert(QStringLiteral("truths"), truths);
    Q_EMIT changed();
    auto writing = [](QString path, QVariantList truths) -> QCoro::Task<void> {
        try {
            auto setting = platform::Platform::instance().documents().set(
                platform::DocumentStore::doc(path),
                QVariantMap{{QStringLiteral("life_model"), QVariantMap{{QStringLiteral("truths"), truths}}}},
                platform::SetOptions::mergeAll());
            co_await std::move(setting);
        } catch (const std::exception &) {
            // The change stays on screen until the screen opens again.
        }
    };
    spawn(writing(*m_path, std::move(truths)));
}

QVariantMap LifeModelController::correctionChat(const QString &truthText) {
    const QString message = QStringLiteral("Something I currently believe about you:\n\n\"") + truthText +
                            QStringLiteral("\"\n\nTell me what's actually true — I'll carry the correction forward "
                                           "from tonight on.");
    return {{QStringLiteral("initialAssistantMessage"), message}};
}

QVariantMap LifeModelController::answerChat(const QString &question) {
    return {{QStringLiteral("initialAssistantMessage"), question}};
}

} // namespace qm
