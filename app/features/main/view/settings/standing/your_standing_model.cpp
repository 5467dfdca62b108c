#include "features/main/view/settings/standing/your_standing_model.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/life_track/life_track_service.h"
#include "services/location/location_sharing.h"
#include "widgets/toast/qm_toast.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <stdexcept>

namespace qm {

namespace standing {

namespace {

// The value when it is text, else the fallback.
QString textOr(const QVariant &value, const QString &fallback) {
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

// Only the JSON value true itself.
bool isTrueItself(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

QVariantMap look(const QString &label, const QString &tone, const QString &glyph = {}) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("tone"), tone}, {QStringLiteral("glyph"), glyph}};
}

// Each element of a list value that is an object.
QList<QVariantMap> objectsOf(const QVariant &value) {
    QList<QVariantMap> maps;
    if (!isList(value))
        return maps;
    for (const QVariant &element : value.toList())
        if (isMap(element))
            maps << element.toMap();
    return maps;
}

} // namespace

std::optional<int> wholeNumber(const QVariant &value) {
    const std::optional<qint64> number = truncatedNumber(value);
    if (!number)
        return std::nullopt;
    return static_cast<int>(std::clamp<qint64>(*number, INT_MIN, INT_MAX));
}

QString readLevel(const QVariant &value) {
    const QString level = textOr(value, {}).trimmed().toLower();
    if (level == QLatin1String("verified") || level == QLatin1String("trusted"))
        return level;
    return QStringLiteral("new");
}

Standing Standing::fromJson(const QVariantMap &json) {
    Standing standing;
    const QVariant real = json.value(QStringLiteral("real_person"));
    if (isMap(real)) {
        const QVariantMap person = real.toMap();
        standing.realPersonStatus = textOr(person.value(QStringLiteral("status")), QStringLiteral("not_yet"));
        standing.locationSharingOn =
            textOr(person.value(QStringLiteral("location_sharing")), QStringLiteral("off")) != QLatin1String("off");
    }
    for (const QVariantMap &map : objectsOf(json.value(QStringLiteral("phones")))) {
        Phone phone;
        phone.platform = textOr(map.value(QStringLiteral("platform")), {});
        phone.status = textOr(map.value(QStringLiteral("status")), QStringLiteral("not_yet"));
        phone.livedDays30 = wholeNumber(map.value(QStringLiteral("lived_days_30"))).value_or(0);
        const QVariant marks = map.value(QStringLiteral("markers"));
        if (isMap(marks)) {
            const QVariantMap values = marks.toMap();
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                std::optional<bool> mark;
                if (it.value().typeId() == QMetaType::Bool)
                    mark = it.value().toBool();
                phone.markers.insert(it.key(), mark);
            }
        }
        standing.phones << phone;
    }
    for (const QVariantMap &map : objectsOf(json.value(QStringLiteral("avatars")))) {
        AvatarReach reach;
        reach.avatarId = textOr(map.value(QStringLiteral("avatar_id")), {});
        reach.journalDays30 = wholeNumber(map.value(QStringLiteral("journal_days_30"))).value_or(0);
        reach.level = readLevel(map.value(QStringLiteral("level")));
        reach.limited = isTrueItself(map.value(QStringLiteral("limited")));
        standing.avatars << reach;
    }
    for (const QVariantMap &map : objectsOf(json.value(QStringLiteral("markers"))))
        standing.markers << Marker{textForm(map.value(QStringLiteral("id"))),
                                   textForm(map.value(QStringLiteral("label"))),
                                   textForm(map.value(QStringLiteral("detail")))};
    return standing;
}

Moderation Moderation::fromJson(const QVariantMap &json) {
    Moderation moderation;
    moderation.state = textOr(json.value(QStringLiteral("state")), QStringLiteral("ok")).trimmed().toLower();
    moderation.message = textOr(json.value(QStringLiteral("message")), {}).trimmed();
    moderation.reasonText = textOr(json.value(QStringLiteral("reason_text")), {}).trimmed();
    moderation.level = readLevel(json.value(QStringLiteral("level")));
    moderation.limited = isTrueItself(json.value(QStringLiteral("limited")));
    const QVariant allowance = json.value(QStringLiteral("allowance"));
    if (isMap(allowance)) {
        const QVariantMap kinds = allowance.toMap();
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
            if (!isMap(it.value()))
                continue;
            const QVariantMap entry = it.value().toMap();
            moderation.allowance.insert(it.key(),
                                        Allowance{wholeNumber(entry.value(QStringLiteral("used"))).value_or(0),
                                                  wholeNumber(entry.value(QStringLiteral("limit")))});
        }
    }
    return moderation;
}

bool Moderation::restricted() const { return state == QLatin1String("suspended") || state == QLatin1String("banned"); }

bool Moderation::hasAllowance() const {
    for (const Allowance &kind : allowance)
        if (kind.limit)
            return true;
    return false;
}

QString Moderation::restrictionText() const {
    if (!message.isEmpty())
        return message;
    QString text =
        state == QLatin1String("banned")
            ? QStringLiteral("This account can no longer publish.")
            : QStringLiteral("This account is suspended. Until it's lifted you can't post, comment or publish.");
    if (!reasonText.isEmpty())
        text += QStringLiteral(" (") + reasonText + QStringLiteral(")");
    return text;
}

QString Moderation::allowanceLine() const {
    struct Noun {
        const char *kind;
        const char *one;
        const char *many;
    };
    static const Noun nouns[] = {
        {"post", "post", "posts"}, {"comment", "comment", "comments"}, {"story", "public story", "public stories"}};
    QStringList parts;
    for (const Noun &noun : nouns) {
        const auto it = allowance.constFind(QString::fromLatin1(noun.kind));
        if (it == allowance.cend() || !it->limit)
            continue;
        parts << QString::number(it->used) + QStringLiteral(" of ") + QString::number(*it->limit) + QLatin1Char(' ') +
                     QString::fromLatin1(*it->limit == 1 ? noun.one : noun.many);
    }
    return parts.join(QStringLiteral(" · "));
}

QString Moderation::allowanceNote() const {
    if (limited)
        return QStringLiteral("You're on the starting allowance while your reach is limited.");
    if (level == QLatin1String("new"))
        return QStringLiteral("It grows once you're verified.");
    if (level == QLatin1String("verified"))
        return QStringLiteral("It grows again as you keep growing.");
    return {};
}

QVariantMap realPersonLook(const QString &status) {
    if (status == QLatin1String("confirmed"))
        // The rosette ("certificate"): the verified badge the bundled icon font holds.
        return look(QStringLiteral("Confirmed"), QStringLiteral("success"), QStringLiteral("\uf0a3"));
    if (status == QLatin1String("building"))
        return look(QStringLiteral("Building — keep your phone with you"), QStringLiteral("warning"),
                    QStringLiteral("\uf252"));
    return look(QStringLiteral("Not yet"), QStringLiteral("muted"), QStringLiteral("\uf007"));
}

QVariantMap phoneStatusLook(const QString &status) {
    if (status == QLatin1String("confirmed"))
        return look(QStringLiteral("Confirmed"), QStringLiteral("success"));
    if (status == QLatin1String("building"))
        return look(QStringLiteral("Building"), QStringLiteral("warning"));
    if (status == QLatin1String("simulated"))
        return look(QStringLiteral("Simulated location detected"), QStringLiteral("danger"));
    return look(QStringLiteral("Not yet"), QStringLiteral("muted"));
}

QString phoneName(const QString &platform) {
    if (platform == QLatin1String("ios"))
        return QStringLiteral("iPhone");
    if (platform == QLatin1String("android"))
        return QStringLiteral("Android phone");
    return QStringLiteral("Phone");
}

QVariantMap badgeLook(const AvatarReach &reach) {
    if (reach.limited)
        return look(QStringLiteral("Limited — people reported recent posts as spam"), QStringLiteral("danger"));
    if (reach.level == QLatin1String("trusted"))
        return look(QStringLiteral("Trusted"), QStringLiteral("success"));
    if (reach.level == QLatin1String("verified"))
        return look(QStringLiteral("Verified"), QStringLiteral("accent"));
    return look(QStringLiteral("New"), QStringLiteral("muted"));
}

QVariantMap markLook(const std::optional<bool> &value) {
    if (!value)
        return look(QStringLiteral("—"), QStringLiteral("neutral"));
    return *value ? look(QStringLiteral("✓"), QStringLiteral("success"))
                  : look(QStringLiteral("✗"), QStringLiteral("danger"));
}

} // namespace standing

namespace {

void standingLog(const QString &message) { log::print(QStringLiteral("[standing] ") + message); }

// The body as a JSON object; throws "not an object" for anything else.
QVariantMap objectBody(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("not an object");
    return document.object().toVariantMap();
}

} // namespace

YourStandingModel::YourStandingModel(QObject *parent) : QObject(parent) {}

YourStandingModel::~YourStandingModel() = default;

QString YourStandingModel::errorTextFor(int status, const QByteArray &body) {
    // Nothing answered: the connection is the likely cause, as the words say.
    if (status <= 0)
        return QString::fromLatin1(kLoadFailed);
    return FailureWords::after(QStringLiteral("We couldn't load your standing."), FailureWords::of(status, body));
}

QString YourStandingModel::bodyState() const {
    if (m_standing)
        return QStringLiteral("content");
    return m_loading ? QStringLiteral("spinner") : QStringLiteral("error");
}

QVariantMap YourStandingModel::realPerson() const {
    return standing::realPersonLook(m_standing ? m_standing->realPersonStatus : QStringLiteral("not_yet"));
}

QVariantList YourStandingModel::markers() const {
    QVariantList list;
    if (!m_standing)
        return list;
    for (const standing::Marker &marker : m_standing->markers)
        list << QVariantMap{{QStringLiteral("label"), marker.label}, {QStringLiteral("detail"), marker.detail}};
    return list;
}

QVariantList YourStandingModel::phones() const {
    QVariantList list;
    if (!m_standing)
        return list;
    for (const standing::Phone &phone : m_standing->phones) {
        QVariantList ticks;
        for (const standing::Marker &marker : m_standing->markers) {
            QVariantMap tick = standing::markLook(phone.markers.value(marker.id));
            tick.insert(QStringLiteral("mark"), tick.take(QStringLiteral("label")));
            tick.insert(QStringLiteral("label"), marker.label);
            ticks << tick;
        }
        const QVariantMap status = standing::phoneStatusLook(phone.status);
        list << QVariantMap{
            {QStringLiteral("name"), standing::phoneName(phone.platform)},
            {QStringLiteral("statusLabel"), status.value(QStringLiteral("label"))},
            {QStringLiteral("tone"), status.value(QStringLiteral("tone"))},
            {QStringLiteral("lived"), QStringLiteral("Lived days this month: ") + QString::number(phone.livedDays30)},
            {QStringLiteral("ticks"), ticks}};
    }
    return list;
}

QVariantList YourStandingModel::avatars() const {
    QVariantList list;
    if (!m_standing)
        return list;
    for (const standing::AvatarReach &reach : m_standing->avatars) {
        const AvatarOption option = m_names.value(reach.avatarId);
        const QVariantMap badge = standing::badgeLook(reach);
        list << QVariantMap{{QStringLiteral("id"), reach.avatarId},
                            {QStringLiteral("name"), option.name.isEmpty() ? reach.avatarId : option.name},
                            {QStringLiteral("picture"), option.imageUrl},
                            {QStringLiteral("days"),
                             QStringLiteral("Days of growth this month: ") + QString::number(reach.journalDays30)},
                            {QStringLiteral("badge"), badge.value(QStringLiteral("label"))},
                            {QStringLiteral("tone"), badge.value(QStringLiteral("tone"))}};
    }
    return list;
}

void YourStandingModel::start() {
    if (m_started)
        return;
    m_started = true;
    checkLocation();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                checkLocation();
        });
    load();
}

// This computer has no location service to ask, so the issue stays none.
void YourStandingModel::checkLocation() {
    const QString issue = LocationHealth::name(LocationHealth::check());
    if (issue == m_locationIssue)
        return;
    m_locationIssue = issue;
    Q_EMIT changed();
}

void YourStandingModel::load() { spawn(loadTask()); }

QCoro::Task<void> YourStandingModel::loadTask() {
    QPointer<YourStandingModel> self(this);
    m_loading = true;
    m_error = false;
    Q_EMIT changed();
    // The moderation goes out while the standing is under way.
    auto moderationAsked = std::make_shared<QCoro::Task<std::optional<standing::Moderation>>>(loadModeration());
    QString failure;
    std::optional<standing::Standing> read;
    int failedStatus = 0;
    QByteArray failedBody;
    try {
        auto asking = ApiClient::get(QString::fromLatin1(kReachPath), {}, kTimeoutMs);
        const ApiResponse response = co_await std::move(asking);
        failedStatus = response.statusCode;
        failedBody = response.body.left(64 * 1024);
        if (response.statusCode != 200)
            throw std::runtime_error("HTTP " + std::to_string(response.statusCode));
        read = standing::Standing::fromJson(objectBody(response.body));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!read) {
        standingLog(QStringLiteral("could not load: ") + failure);
        // Let the moderation request finish on its own; its answer has no use now.
        spawn(std::move(*moderationAsked));
        if (!self)
            co_return;
        m_error = true;
        m_failedStatus = failedStatus == 200 ? 0 : failedStatus;
        m_failedBody = failedBody;
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    if (!self) {
        spawn(std::move(*moderationAsked));
        co_return;
    }
    auto naming = loadAvatarNames();
    QHash<QString, AvatarOption> names = co_await std::move(naming);
    std::optional<standing::Moderation> moderation = co_await std::move(*moderationAsked);
    if (!self)
        co_return;
    m_standing = std::move(read);
    m_names = std::move(names);
    m_moderation = std::move(moderation);
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<QHash<QString, AvatarOption>> YourStandingModel::loadAvatarNames() {
    QHash<QString, AvatarOption> names;
    try {
        std::unique_ptr<AvatarListWatch> watch = CurrentAvatarService::watchAvatars();
        Completer<std::optional<QList<AvatarOption>>> first;
        QObject::connect(watch.get(), &AvatarListWatch::avatars, watch.get(),
                         [first](const QList<AvatarOption> &list) mutable { first.complete(list); });
        const Clock::TimerId timer =
            Clock::instance().schedule(kAvatarWaitMs, [first]() mutable { first.complete(std::nullopt); });
        const std::optional<QList<AvatarOption>> list = co_await first;
        Clock::instance().cancel(timer);
        if (list)
            for (const AvatarOption &option : *list)
                names.insert(option.id, option);
    } catch (const std::exception &e) {
        standingLog(QStringLiteral("could not load avatar names: ") + QString::fromUtf8(e.what()));
        names.clear();
    }
    co_return names;
}

QCoro::Task<std::optional<standing::Moderation>> YourStandingModel::loadModeration() {
    std::optional<standing::Moderation> moderation;
    QString failure;
    try {
        auto asking = CurrentAvatarService::currentAvatarId();
        const std::optional<QString> avatarId = co_await std::move(asking);
        const QString path = QString::fromLatin1(kModerationPath) + QStringLiteral("?avatar_id=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(avatarId.value_or(QString())));
        auto sending = ApiClient::get(path, {}, kTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode != 200)
            throw std::runtime_error("HTTP " + std::to_string(response.statusCode));
        moderation = standing::Moderation::fromJson(objectBody(response.body));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!moderation)
        standingLog(QStringLiteral("could not load moderation: ") + failure);
    co_return moderation;
}

void YourStandingModel::notice(const QString &kind, const QString &message) {
    if (kind == QLatin1String("success"))
        QmToast::instance().showSuccessToast(message);
    else if (kind == QLatin1String("info"))
        QmToast::instance().showInfoToast(message);
    else
        QmToast::instance().showErrorToast(message);
    Q_EMIT noticed(kind, message);
}

void YourStandingModel::turnOnLocationSharing() {
    spawn(whileBusy([this] { return turnOnTask(); }));
}

void YourStandingModel::turnOffLocationSharing() {
    spawn(whileBusy([this] { return turnOffTask(); }));
}

QCoro::Task<void> YourStandingModel::whileBusy(std::function<QCoro::Task<void>()> work) {
    // Both location controls are off while one turn runs; a second turn is not started.
    if (m_busy)
        co_return;
    QPointer<YourStandingModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    std::exception_ptr thrown;
    try {
        auto running = work();
        co_await std::move(running);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (self) {
        m_busy = false;
        Q_EMIT changed();
    }
    if (thrown)
        std::rethrow_exception(thrown);
}

QCoro::Task<void> YourStandingModel::turnOnTask() {
    QPointer<YourStandingModel> self(this);
    auto turning = LocationSharing::turnOn();
    const LocationSharingResult result = co_await std::move(turning);
    if (!self)
        co_return;
    switch (result) {
    case LocationSharingResult::On: {
        notice(QStringLiteral("success"), QStringLiteral("Location sharing is on."));
        auto reloading = loadTask();
        co_await std::move(reloading);
        break;
    }
    case LocationSharingResult::PermissionDenied:
    case LocationSharingResult::PermissionBlocked: {
        notice(QStringLiteral("info"), QStringLiteral("Quillmere isn't allowed to use your location. Turn it on "
                                                      "in your phone's settings, then try again."));
        if (result == LocationSharingResult::PermissionBlocked) {
            auto opening = LocationSharing::openPhoneSettings();
            co_await std::move(opening);
        }
        break;
    }
    case LocationSharingResult::Failed:
        notice(QStringLiteral("error"), QStringLiteral("Couldn't turn on location sharing. Please try again."));
        break;
    }
}

QCoro::Task<void> YourStandingModel::turnOffTask() {
    QPointer<YourStandingModel> self(this);
    auto turning = LocationSharing::turnOff();
    const bool off = co_await std::move(turning);
    if (!self)
        co_return;
    if (off) {
        notice(QStringLiteral("success"), QStringLiteral("Location sharing is off."));
        auto reloading = loadTask();
        co_await std::move(reloading);
    } else {
        notice(QStringLiteral("error"), QStringLiteral("Couldn't turn off location sharing. Please try again."));
    }
}

} // namespace qm
