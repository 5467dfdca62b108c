#include "services/health/health_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

std::optional<double> numberOf(const HealthSample &sample) {
    if (sample.workoutActivity || !sample.value || !std::isfinite(*sample.value))
        return std::nullopt;
    return sample.value;
}

QList<double> numericValues(const QList<HealthSample> &samples) {
    QList<double> out;
    for (const HealthSample &sample : samples) {
        if (const auto n = numberOf(sample))
            out.append(*n);
    }
    return out;
}

void sortNewestFirst(QList<HealthSample> &samples) {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const HealthSample &a, const HealthSample &b) { return a.end > b.end; });
}

qint64 wholeMinutes(const HealthSample &sample) { return sample.start.secsTo(sample.end) / 60; }

std::optional<double> qualityOf(double asleep, double inBed) {
    if (inBed <= 0)
        return std::nullopt;
    return std::clamp(asleep / inBed, 0.0, 1.0);
}

} // namespace

HealthService &HealthService::instance() { return StaticService<HealthService>::instance(); }

void HealthService::setStore(std::shared_ptr<HealthStore> store) { instance().m_store = std::move(store); }

void HealthService::setCombinedUserIdSource(std::function<QString()> source) {
    instance().m_combinedUserId = std::move(source);
}

void HealthService::resetForTests() { StaticService<HealthService>::resetInstanceForTests(); }

bool HealthService::isAvailable() { return bool(instance().m_store); }

QCoro::Task<HealthPermission> HealthService::requestAuthorization() {
    const std::shared_ptr<HealthStore> store = instance().m_store;
    if (!store)
        co_return HealthPermission::Unavailable;
    try {
        // Which types a platform with health data asks for is its own; none is named here.
        auto asking = store->requestAccess({});
        const bool granted = co_await std::move(asking);
        platform::Platform::instance().settings().put(QString::fromLatin1(kConnectedKey), true);
        co_return granted ? HealthPermission::Granted : HealthPermission::Denied;
    } catch (...) {
        co_return HealthPermission::Denied;
    }
}

std::optional<HealthProfile> HealthService::cached() {
    HealthService &self = instance();
    if (self.m_profile)
        return self.m_profile;
    try {
        const QVariant stored = platform::Platform::instance().settings().get(QString::fromLatin1(kProfileKey));
        if (isMap(stored)) {
            if (auto profile = HealthProfile::fromMap(mapOf(stored)))
                self.m_profile = std::move(profile);
        }
    } catch (...) {
    }
    return self.m_profile;
}

QCoro::Task<std::optional<HealthProfile>> HealthService::refresh(bool force) {
    const std::shared_ptr<HealthStore> store = instance().m_store;
    if (!store)
        co_return std::nullopt;
    auto &settings = platform::Platform::instance().settings();
    std::optional<QDateTime> computedAt;
    try {
        const QDateTime at =
            QDateTime::fromString(settings.get(QString::fromLatin1(kComputedAtKey)).toString(), Qt::ISODateWithMs);
        if (at.isValid())
            computedAt = at;
    } catch (...) {
    }
    const QDateTime now = Clock::instance().now().toLocalTime();
    const std::optional<HealthProfile> before = cached();
    if (!force && before && computedAt && computedAt->msecsTo(now) < kFreshForMs)
        co_return before;

    auto baselining = computeBaseline(*store, now);
    HealthBaseline baseline = co_await std::move(baselining);
    auto snapshotting = computeRecent(*store, now);
    HealthSnapshot recent = co_await std::move(snapshotting);
    HealthProfile profile{std::move(baseline), std::move(recent), currentAvatarId(), now};
    if (!profile.hasAnyData())
        co_return cached();
    instance().m_profile = profile;
    try {
        settings.put(QString::fromLatin1(kProfileKey), profile.toFirestore());
        settings.put(QString::fromLatin1(kComputedAtKey), now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[health] could not keep the profile: ") + QString::fromUtf8(error.what()));
    }
    spawn(HealthRepository::sync(profile));
    co_return profile;
}

QCoro::Task<QList<HealthSample>> HealthService::fetch(HealthStore &store, HealthDataType type, QDateTime from,
                                                      QDateTime to) {
    try {
        auto reading = store.samples(type, from, to);
        QList<HealthSample> samples = co_await std::move(reading);
        co_return samples;
    } catch (...) {
        co_return QList<HealthSample>();
    }
}

std::optional<double> HealthService::latest(QList<HealthSample> samples) {
    if (samples.isEmpty())
        return std::nullopt;
    sortNewestFirst(samples);
    return numberOf(samples.first());
}

std::optional<double> HealthService::sum(const QList<HealthSample> &samples) {
    const QList<double> numbers = numericValues(samples);
    if (numbers.isEmpty())
        return std::nullopt;
    double total = 0;
    for (const double n : numbers)
        total += n;
    return total;
}

std::optional<double> HealthService::average(const QList<HealthSample> &samples) {
    const std::optional<double> total = sum(samples);
    if (!total)
        return std::nullopt;
    return *total / double(numericValues(samples).size());
}

double HealthService::asleepHours(const QList<HealthSample> &samples) {
    qint64 minutes = 0;
    for (const HealthSample &sample : samples)
        minutes += wholeMinutes(sample);
    return double(minutes) / 60.0;
}

QCoro::Task<HealthBaseline> HealthService::computeBaseline(HealthStore &store, QDateTime now) {
    const QDateTime from = now.addDays(-kWindowDays);
    HealthBaseline baseline;
    baseline.windowDays = kWindowDays;
    auto resting = fetch(store, HealthDataType::RestingHeartRate, from, now);
    const QList<HealthSample> restingSamples = co_await std::move(resting);
    baseline.restingHr = average(restingSamples);
    auto hrv = fetch(store, HealthDataType::HeartRateVariability, from, now);
    const QList<HealthSample> hrvSamples = co_await std::move(hrv);
    baseline.hrvSdnn = average(hrvSamples);
    auto resp = fetch(store, HealthDataType::RespiratoryRate, from, now);
    const QList<HealthSample> respSamples = co_await std::move(resp);
    baseline.respRate = average(respSamples);
    auto asleepReading = fetch(store, HealthDataType::SleepAsleep, from, now);
    const QList<HealthSample> asleepReadingSamples = co_await std::move(asleepReading);
    const double asleep = asleepHours(asleepReadingSamples);
    auto inBedReading = fetch(store, HealthDataType::SleepInBed, from, now);
    const QList<HealthSample> inBedReadingSamples = co_await std::move(inBedReading);
    const double inBed = asleepHours(inBedReadingSamples);
    auto mindfulReading = fetch(store, HealthDataType::Mindfulness, from, now);
    const QList<HealthSample> mindfulSamples = co_await std::move(mindfulReading);
    qint64 mindful = 0;
    for (const HealthSample &sample : mindfulSamples)
        mindful += wholeMinutes(sample);
    if (asleep > 0)
        baseline.sleepHours = asleep / kWindowDays;
    baseline.sleepQuality = qualityOf(asleep, inBed);
    if (mindful > 0)
        baseline.weeklyMindfulMin = double(mindful) * 7 / kWindowDays;
    co_return baseline;
}

QCoro::Task<HealthSnapshot> HealthService::computeRecent(HealthStore &store, QDateTime now) {
    const QDateTime local = now.toLocalTime();
    const QDateTime today(local.date(), QTime(0, 0), Qt::LocalTime);
    const QDateTime last48 = now.addSecs(-48 * 3600);
    const QDateTime last24 = now.addSecs(-24 * 3600);
    HealthSnapshot s;
    auto resting = fetch(store, HealthDataType::RestingHeartRate, last48, now);
    const QList<HealthSample> restingSamples = co_await std::move(resting);
    s.restingHr = latest(restingSamples);
    auto hrv = fetch(store, HealthDataType::HeartRateVariability, last48, now);
    const QList<HealthSample> hrvSamples = co_await std::move(hrv);
    s.hrvSdnn = latest(hrvSamples);
    auto asleepReading = fetch(store, HealthDataType::SleepAsleep, last24, now);
    const QList<HealthSample> asleepReadingSamples = co_await std::move(asleepReading);
    const double asleep = asleepHours(asleepReadingSamples);
    auto inBedReading = fetch(store, HealthDataType::SleepInBed, last24, now);
    const QList<HealthSample> inBedReadingSamples = co_await std::move(inBedReading);
    const double inBed = asleepHours(inBedReadingSamples);
    if (asleep > 0)
        s.lastSleepHours = asleep;
    s.lastSleepQuality = qualityOf(asleep, inBed);
    auto steps = fetch(store, HealthDataType::Steps, today, now);
    const QList<HealthSample> stepsSamples = co_await std::move(steps);
    s.steps = sum(stepsSamples);
    auto energy = fetch(store, HealthDataType::ActiveEnergy, today, now);
    const QList<HealthSample> energySamples = co_await std::move(energy);
    s.activeKcal = sum(energySamples);
    auto exercise = fetch(store, HealthDataType::ExerciseTime, today, now);
    const QList<HealthSample> exerciseSamples = co_await std::move(exercise);
    s.exerciseMin = sum(exerciseSamples);
    auto heartReading = fetch(store, HealthDataType::HeartRate, today, now);
    const QList<HealthSample> heartReadingSamples = co_await std::move(heartReading);
    const QList<double> heart = numericValues(heartReadingSamples);
    if (!heart.isEmpty()) {
        s.hrMin = *std::min_element(heart.begin(), heart.end());
        s.hrMax = *std::max_element(heart.begin(), heart.end());
        double total = 0;
        for (const double n : heart)
            total += n;
        s.hrAvg = total / double(heart.size());
    }
    auto oxygen = fetch(store, HealthDataType::BloodOxygen, last48, now);
    const QList<HealthSample> oxygenSamples = co_await std::move(oxygen);
    s.spo2 = latest(oxygenSamples);
    auto respiration = fetch(store, HealthDataType::RespiratoryRate, last48, now);
    const QList<HealthSample> respirationSamples = co_await std::move(respiration);
    s.respRate = latest(respirationSamples);
    auto workoutReading = fetch(store, HealthDataType::Workout, last48, now);
    QList<HealthSample> workouts = co_await std::move(workoutReading);
    if (!workouts.isEmpty()) {
        sortNewestFirst(workouts);
        const HealthSample &newest = workouts.first();
        s.lastWorkoutMin = double(wholeMinutes(newest));
        s.lastWorkoutAt = newest.start;
        if (newest.workoutActivity)
            s.lastWorkoutType = newest.workoutActivity->toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    co_return s;
}

QString HealthService::avatarIdOf(const QString &combinedUserId, const QString &uid) {
    if (uid.isEmpty() || !combinedUserId.startsWith(uid + QLatin1Char('_')))
        return {};
    return combinedUserId.mid(uid.size() + 1);
}

QString HealthService::currentAvatarId() {
    try {
        const auto &source = instance().m_combinedUserId;
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!source || !user)
            return {};
        return avatarIdOf(source(), user->uid);
    } catch (...) {
        return {};
    }
}

QString HealthRepository::dateId(const QDateTime &time) {
    return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<void> HealthRepository::sync(HealthProfile profile) {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user)
            co_return;
        auto &settings = platform::Platform::instance().settings();
        auto &documents = platform::Platform::instance().documents();
        const QString base = QStringLiteral("users/") + user->uid + QStringLiteral("/health/");
        const QString signature = profile.syncSignature();
        const QString date = dateId(profile.updatedAt);
        const QString dayKey = date + QLatin1Char('|') + signature;
        const QVariantMap map = profile.toFirestore();
        if (settings.get(QString::fromLatin1(kSignatureKey)).toString() != signature) {
            auto writing = documents.set(platform::DocumentStore::doc(base + QStringLiteral("profile")), map,
                                         platform::SetOptions::mergeAll());
            co_await std::move(writing);
            settings.put(QString::fromLatin1(kSignatureKey), signature);
        }
        if (settings.get(QString::fromLatin1(kDailyKey)).toString() != dayKey) {
            QVariantMap day = map;
            day.insert(QStringLiteral("date"), date);
            auto writing =
                documents.set(platform::DocumentStore::doc(base + date), day, platform::SetOptions::mergeAll());
            co_await std::move(writing);
            settings.put(QString::fromLatin1(kDailyKey), dayKey);
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[health] sync failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
