#include "services/meditation/meditation_service.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/run_context.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/meditation/meditation_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

const QString kChannel = QStringLiteral("MeditationService");
const QString kDefaultVoice = QStringLiteral("nathaniel");
constexpr double kDefaultSpeed = 0.8;

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString queryValue(const QString &value) { return QString::fromUtf8(QUrl::toPercentEncoding(value)); }

QCoro::Task<QNetworkRequest> backendRequest(QString pathAndQuery) {
    auto building = ApiClient::getAuthHeaders();
    const HeaderMap headers = co_await std::move(building);
    const QUrl url(ApiClient::baseUrl() + pathAndQuery, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw MeditationStreamError(QStringLiteral("Invalid request address: ") + pathAndQuery);
    QNetworkRequest request(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    co_return request;
}

// Writes bytes to path whole: a file next to it is filled, then renamed over it.
bool writeWhole(const QString &path, const QByteArray &bytes) {
    return platform::writeFileDurably(path, bytes, platform::kOwnerOnlyFile).ok();
}

QList<WordTimestamp> wordsOf(const QVariant &list) {
    QList<WordTimestamp> words;
    for (const QVariant &item : listOf(list))
        words << WordTimestamp::fromJson(mapOf(item));
    return words;
}

} // namespace

MeditationService::MeditationService(QObject *parent) : QObject(parent), m_cancel(CancellationToken::create()) {}

MeditationService::~MeditationService() {
    // Requests still under way end at once; their coroutines see the service gone.
    m_cancel->cancel();
    onClose();
}

std::shared_ptr<MeditationService> MeditationService::ensureRegistered() {
    auto &services = Services::instance();
    auto service = services.tryFind<MeditationService>();
    if (!service)
        service = services.put(std::make_shared<MeditationService>());
    spawn(service->init());
    return service;
}

void MeditationService::log(const QString &line) {
    log::devLog(kChannel, line);
    if (m_logger)
        m_logger(line);
}

QString MeditationService::cacheFolder() {
    if (!m_cacheDirectory) {
        const QString folder = platform::productLocalDir();
        platform::makePrivateFolder(folder);
        m_cacheDirectory = folder;
    }
    QString folder = *m_cacheDirectory;
    return folder;
}

std::optional<QString> MeditationService::audioCacheFile(const QString &id) {
    if (!meditation::isSafeId(id))
        return std::nullopt;
    return cacheFolder() + QStringLiteral("/meditation_") + id + QStringLiteral(".mp3");
}

std::optional<QString> MeditationService::timestampsCacheFile(const QString &id) {
    if (!meditation::isSafeId(id))
        return std::nullopt;
    return cacheFolder() + QStringLiteral("/meditation_") + id + QStringLiteral("_timestamps.json");
}

QCoro::Task<void> MeditationService::init() {
    if (m_initialised)
        co_return;
    auto joining = m_initRun.join([this]() -> QCoro::Task<void> { return performInit(); });
    co_await std::move(joining);
}

QCoro::Task<void> MeditationService::performInit() {
    const std::weak_ptr<int> alive = m_alive;
    log(QStringLiteral("Initializing meditation service"));
    cacheFolder();
    auto voices = fetchAvailableVoices();
    co_await std::move(voices);
    if (alive.expired())
        co_return;
    auto status = fetchTTSStatus();
    co_await std::move(status);
    if (alive.expired())
        co_return;
    m_initialised = true;
}

void MeditationService::onClose() {
    m_initialised = false;
    m_initRun.forget();
    if (auto stream = m_openStream.lock())
        stream->cancel();
    m_openStream.reset();
}

void MeditationService::setCurrentSession(std::optional<MeditationSession> session) {
    if (session == m_currentSession)
        return;
    m_currentSession = std::move(session);
    Q_EMIT currentSessionChanged();
}

void MeditationService::setGenerating(bool on) {
    if (m_isGenerating == on)
        return;
    m_isGenerating = on;
    Q_EMIT isGeneratingChanged();
}

void MeditationService::setStatus(const QString &text) {
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    Q_EMIT statusMessageChanged();
}

void MeditationService::setGenerationComplete(bool on) {
    if (m_generationComplete == on)
        return;
    m_generationComplete = on;
    Q_EMIT generationCompleteChanged();
}

QCoro::Task<std::optional<TTSStatus>> MeditationService::fetchTTSStatus() {
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto getting = ApiClient::get(QStringLiteral("/meditation/tts_status"), {}, 5'000, m_cancel);
        const ApiResponse response = co_await std::move(getting);
        if (alive.expired() || response.statusCode != 200)
            co_return std::nullopt;
        const std::optional<QVariantMap> map = json::decodeMap(response.body);
        if (!map)
            throw std::invalid_argument("malformed status answer");
        const TTSStatus status = TTSStatus::fromJson(*map);
        m_ttsStatus = status;
        Q_EMIT ttsStatusChanged();
        co_return status;
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return std::nullopt;
        log(QStringLiteral("Error fetching TTS status: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<VoiceOption>> MeditationService::fetchAvailableVoices() {
    QList<VoiceOption> voices = VoiceOption::defaults();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto getting = ApiClient::get(QStringLiteral("/meditation/voices"), {}, 10'000, m_cancel);
        const ApiResponse response = co_await std::move(getting);
        if (alive.expired())
            co_return voices;
        if (response.statusCode == 200) {
            const std::optional<QVariantMap> map = json::decodeMap(response.body);
            const QVariant list = map ? map->value(QStringLiteral("voices")) : QVariant();
            if (!isList(list))
                throw std::invalid_argument("the answer has no list of voices");
            QList<VoiceOption> offered;
            for (const QVariant &item : list.toList()) {
                if (!isMap(item))
                    throw std::invalid_argument("a voice is not an object");
                offered << VoiceOption::fromJson(mapOf(item));
            }
            voices = offered;
        }
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return voices;
        log(QStringLiteral("Error fetching voices: ") + errorText(e));
    }
    if (voices != m_availableVoices) {
        m_availableVoices = voices;
        Q_EMIT availableVoicesChanged();
    }
    co_return voices;
}

QCoro::Task<std::optional<MeditationGenerationResult>>
MeditationService::generateMeditationStream(QString uid, QVariantMap journalData, int minutes,
                                            std::optional<QString> customPrompt) {
    if (m_isGenerating) {
        log(QStringLiteral("Already generating, please wait"));
        co_return std::nullopt;
    }
    setGenerating(true);
    setStatus(QStringLiteral("Analyzing your journal..."));
    const std::weak_ptr<int> alive = m_alive;
    try {
        OrderedMap body;
        body.insert(QStringLiteral("uid"), uid);
        body.insert(QStringLiteral("journal_data"), journalData);
        body.insert(QStringLiteral("voice"), kDefaultVoice);
        body.insert(QStringLiteral("speed"), kDefaultSpeed);
        body.insert(QStringLiteral("duration"), minutes);
        if (customPrompt && !customPrompt->isEmpty())
            body.insert(QStringLiteral("custom_prompt"), *customPrompt);
        setStatus(QStringLiteral("Creating personalized %1-minute meditation...").arg(minutes));
        const qint64 startedMs = Clock::instance().elapsedMs();

        auto building = backendRequest(QStringLiteral("/meditation/generate_stream"));
        const QNetworkRequest request = co_await std::move(building);
        if (alive.expired())
            co_return std::nullopt;
        auto opening =
            MeditationStream::open(request, "POST", json::encode(QVariant::fromValue(body)), kGenerationHeadTimeoutMs,
                                   QStringLiteral("Meditation generation timed out"));
        std::shared_ptr<MeditationStream> stream = co_await std::move(opening);
        if (alive.expired())
            co_return std::nullopt;
        m_openStream = stream;
        log(QStringLiteral("Headers after %1 ms: status %2, length %3")
                .arg(Clock::instance().elapsedMs() - startedMs)
                .arg(stream->status())
                .arg(stream->contentLength()));

        if (stream->status() != 200) {
            auto reading = stream->readAll();
            const QByteArray text = co_await std::move(reading);
            if (alive.expired())
                co_return std::nullopt;
            // The status and the body are for the log; the person reads the reason.
            log(QStringLiteral("Generation failed: %1 - %2")
                    .arg(stream->status())
                    .arg(QString::fromUtf8(text.left(300))));
            throw std::runtime_error(
                (QStringLiteral("Generation failed: ") + FailureWords::of(stream->status(), text)).toStdString());
        }
        setStatus(QStringLiteral("Starting stream..."));
        MeditationSession session;
        session.docId = QString::fromUtf8(stream->header("x-meditation-id"));
        const QByteArray title = stream->header("x-meditation-title");
        session.title = title.isEmpty() ? QStringLiteral("Meditation") : meditation::decodeUriComponent(title);
        const QByteArray script = stream->header("x-meditation-script");
        if (!script.isEmpty())
            session.script = meditation::decodeUriComponent(script);
        session.durationSeconds = meditation::readDuration(stream->header("x-meditation-duration"), true);
        session.chakrasTargeted = meditation::readChakras(stream->header("x-meditation-chakras"));
        const QByteArray stamps = stream->header("x-meditation-timestamps");
        session.wordTimestamps = meditation::parseTimestamps(
            stamps.isEmpty() ? QStringLiteral("[]") : QString::fromUtf8(stamps), [this](const QString &l) { log(l); });
        session.createdAt = Clock::instance().now().toLocalTime();
        session.voice = kDefaultVoice;
        session.speed = kDefaultSpeed;
        const QByteArray finalUrl = stream->header("x-meditation-timestamps-url");
        if (!finalUrl.isEmpty())
            log(QStringLiteral("Final timestamps will be at ") + QString::fromUtf8(finalUrl));
        if (!meditation::isSafeId(session.docId))
            log(QStringLiteral("Meditation id is not usable as a cache key; nothing will be cached"));

        setCurrentSession(session);
        setStatus(QStringLiteral("Ready!"));
        markSessionStarted(session.docId);
        log(QStringLiteral("Meditation \"%1\" with %2 word timings")
                .arg(session.title)
                .arg(session.wordTimestamps.size()));
        if (!session.wordTimestamps.isEmpty()) {
            const WordTimestamp &first = session.wordTimestamps.first();
            const WordTimestamp &last = session.wordTimestamps.last();
            log(QStringLiteral("First word \"%1\" at %2 s, last word \"%3\" at %4 s")
                    .arg(first.word)
                    .arg(first.start)
                    .arg(last.word)
                    .arg(last.start));
        }
        setGenerating(false);
        co_return MeditationGenerationResult{session, stream};
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return std::nullopt;
        log(QStringLiteral("Error generating meditation: ") + errorText(e));
        setStatus(QStringLiteral("Error: ") + errorText(e));
    }
    setGenerating(false);
    co_return std::nullopt;
}

void MeditationService::markSessionStarted(const QString &id) {
    m_sessionStartedAt.insert(id, Clock::instance().now());
    m_firstHighlightAt.remove(id);
    setGenerationComplete(false);
    m_audioDownloaded.remove(id);
}

void MeditationService::markAudioDownloadComplete(const QString &id) { m_audioDownloaded.insert(id, true); }

QCoro::Task<QList<MeditationHistoryItem>> MeditationService::fetchHistory(QString uid) {
    m_isLoadingHistory = true;
    Q_EMIT isLoadingHistoryChanged();
    QList<MeditationHistoryItem> items;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto getting = ApiClient::get(QStringLiteral("/meditation/history?uid=") + queryValue(uid) +
                                          QStringLiteral("&limit=") + QString::number(kHistoryLimit),
                                      {}, 15'000, m_cancel);
        const ApiResponse response = co_await std::move(getting);
        if (alive.expired())
            co_return items;
        if (response.statusCode != 200)
            throw std::runtime_error("Failed to fetch history: " + std::to_string(response.statusCode));
        const std::optional<QVariantMap> map = json::decodeMap(response.body);
        const QVariant list = map ? map->value(QStringLiteral("meditations")) : QVariant();
        if (!isList(list))
            throw std::invalid_argument("the answer has no list of meditations");
        for (const QVariant &item : list.toList()) {
            if (!isMap(item))
                throw std::invalid_argument("a meditation is not an object");
            items << MeditationHistoryItem::fromJson(mapOf(item));
        }
        const auto timeOf = [](const MeditationHistoryItem &item) {
            return item.createdAt ? item.createdAt->toMSecsSinceEpoch() : 0;
        };
        std::stable_sort(items.begin(), items.end(),
                         [&](const auto &a, const auto &b) { return timeOf(a) > timeOf(b); });
        m_history = items;
        Q_EMIT historyChanged();
        log(QStringLiteral("Loaded %1 meditations").arg(items.size()));
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return QList<MeditationHistoryItem>();
        log(QStringLiteral("Error fetching history: ") + errorText(e));
        items.clear();
    }
    m_isLoadingHistory = false;
    Q_EMIT isLoadingHistoryChanged();
    co_return items;
}

QCoro::Task<std::optional<MeditationSession>> MeditationService::getSessionDetails(QString uid, QString id) {
    const std::weak_ptr<int> alive = m_alive;
    try {
        if (!meditation::isSafeId(id))
            throw std::invalid_argument("Invalid meditation id");
        auto getting =
            ApiClient::get(QStringLiteral("/meditation/session/") + id + QStringLiteral("?uid=") + queryValue(uid), {},
                           10'000, m_cancel);
        const ApiResponse response = co_await std::move(getting);
        if (alive.expired())
            co_return std::nullopt;
        if (response.statusCode != 200)
            throw std::runtime_error("Failed to get session: " + std::to_string(response.statusCode));
        const std::optional<QVariantMap> answer = json::decodeMap(response.body);
        if (!answer)
            throw std::invalid_argument("malformed session answer");
        const QVariantMap m = mapOf(answer->value(QStringLiteral("meditation")));
        const QVariant docId = m.value(QStringLiteral("doc_id"));
        const QVariant title = m.value(QStringLiteral("title"));
        if (docId.typeId() != QMetaType::QString || title.typeId() != QMetaType::QString)
            throw std::invalid_argument("the meditation lacks its id or title");
        MeditationSession session;
        session.docId = docId.toString();
        session.title = title.toString();
        const auto text = [&](const char *key) -> std::optional<QString> {
            const QVariant v = m.value(QString::fromLatin1(key));
            if (v.typeId() == QMetaType::QString)
                return v.toString();
            return std::nullopt;
        };
        session.script = text("script");
        session.goal = text("goal");
        session.durationSeconds = toDouble(m.value(QStringLiteral("duration_seconds"))).value_or(0);
        for (const QVariant &v : listOf(m.value(QStringLiteral("chakras_targeted"))))
            session.chakrasTargeted << v.toString();
        QStringList colors;
        for (const QVariant &v : listOf(m.value(QStringLiteral("chakra_colors"))))
            colors << v.toString();
        session.chakraColors = colors;
        session.createdAt = meditation::parseIsoTime(m.value(QStringLiteral("created_at")));
        session.voice = text("voice").value_or(QStringLiteral("af_sarah"));
        session.speed = isNumber(m.value(QStringLiteral("speed"))) ? m.value(QStringLiteral("speed")).toDouble() : 0.9;
        const QVariant words = m.value(QStringLiteral("word_timestamps"));
        session.wordTimestamps =
            meditation::parseTimestamps(isList(words) ? QString::fromUtf8(json::encode(words)) : QStringLiteral("[]"),
                                        [this](const QString &l) { log(l); });
        co_return session;
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return std::nullopt;
        log(QStringLiteral("Error getting session details: ") + errorText(e));
    }
    co_return std::nullopt;
}

// ---- cache --------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MeditationService::getCachedAudioPath(QString id) {
    const std::optional<QString> path = audioCacheFile(id);
    if (path && QFileInfo(*path).isFile())
        co_return path;
    co_return std::nullopt;
}

QCoro::Task<QList<WordTimestamp>> MeditationService::getCachedTimestamps(QString id) {
    auto loading = loadTimestampsFromCache(id);
    QList<WordTimestamp> words = co_await std::move(loading);
    co_return words;
}

QCoro::Task<void> MeditationService::saveTimestampsToCache(QString id, QList<WordTimestamp> words) {
    const std::optional<QString> path = timestampsCacheFile(id);
    if (!path)
        throw std::invalid_argument("Invalid meditation id");
    const QString target = *path;
    const QByteArray text = encodeWordTimestamps(words);
    auto job = [target, text] { return writeWhole(target, text); };
    const std::weak_ptr<int> alive = m_alive;
    const bool written = co_await runOnWorker(std::move(job));
    if (alive.expired())
        throw CancelledError();
    if (!written)
        throw std::runtime_error("Could not write " + target.toStdString());
    log(QStringLiteral("Cached %1 timestamps").arg(words.size()));
}

QCoro::Task<QList<WordTimestamp>> MeditationService::loadTimestampsFromCache(QString id) {
    QList<WordTimestamp> words;
    try {
        const std::optional<QString> path = timestampsCacheFile(id);
        if (!path || !QFileInfo(*path).isFile()) {
            log(QStringLiteral("No cached timestamps found for ") + id);
            co_return words;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the file");
        const std::optional<QVariant> decoded = json::decode(file.readAll());
        if (!decoded || !isList(*decoded))
            throw std::invalid_argument("not a JSON list");
        for (const QVariant &item : decoded->toList()) {
            if (!isMap(item))
                throw std::invalid_argument("an element is not an object");
            words << WordTimestamp::fromJson(mapOf(item));
        }
        log(QStringLiteral("Loaded %1 cached timestamps").arg(words.size()));
    } catch (const std::exception &e) {
        log(QStringLiteral("Error loading cached timestamps: ") + errorText(e));
        words.clear();
    }
    co_return words;
}

// ---- word-timing poll ---------------------------------------------------------------

QCoro::Task<MeditationService::TimestampFetchResult>
MeditationService::fetchFullTimestampsWithSource(QString pathAndQuery) {
    auto getting = ApiClient::get(pathAndQuery, {}, 10'000, m_cancel);
    const ApiResponse response = co_await std::move(getting);
    TimestampFetchResult result;
    if (response.statusCode == 404) {
        result.sttSource = QStringLiteral("pending");
        co_return result;
    }
    if (response.statusCode != 200)
        throw std::runtime_error("Failed to fetch timestamps: " + std::to_string(response.statusCode));
    const std::optional<QVariantMap> map = json::decodeMap(response.body);
    if (!map)
        throw std::invalid_argument("malformed timestamps answer");
    result.words = wordsOf(map->value(QStringLiteral("word_timestamps")));
    const QVariant source = map->value(QStringLiteral("stt_source"));
    result.sttSource = source.isValid() && !isNull(source) ? scalarText(source) : QStringLiteral("estimated");
    const QVariant complete = map->value(QStringLiteral("complete"));
    result.complete = complete.typeId() == QMetaType::Bool && complete.toBool();
    co_return result;
}

void MeditationService::applyTimestampsToCurrentSession(const QString &id, const QList<WordTimestamp> &words) {
    if (!m_currentSession || m_currentSession->docId != id || words.isEmpty())
        return;
    const qsizetype before = m_currentSession->wordTimestamps.size();
    MeditationSession next = m_currentSession->copyWith({.wordTimestamps = words});
    const double lastEnd = words.last().end;
    if (lastEnd > 0)
        next = next.copyWith({.durationSeconds = lastEnd});
    setCurrentSession(next);
    if (before == 0) {
        m_firstHighlightAt.insert(id, Clock::instance().now());
        const qint64 since =
            m_sessionStartedAt.contains(id) ? m_sessionStartedAt.value(id).msecsTo(Clock::instance().now()) : -1;
        log(QStringLiteral("FIRST HIGHLIGHT: %1 words, %2 ms after start, last end %3")
                .arg(words.size())
                .arg(since)
                .arg(lastEnd, 0, 'f', 2));
    } else if (before < words.size()) {
        log(QStringLiteral("Highlight extended: %1 -> %2 words, last end %3")
                .arg(before)
                .arg(words.size())
                .arg(lastEnd, 0, 'f', 2));
    }
}

QCoro::Task<void> MeditationService::fetchTimestampsAfterStreaming(QString uid, QString id, bool forceServerFetch) {
    if (m_pollsInFlight.contains(id)) {
        log(QStringLiteral("Polling already in flight for ") + id + QStringLiteral(", skipping duplicate"));
        co_return;
    }
    if (!meditation::isSafeId(id)) {
        log(QStringLiteral("Not polling timestamps for an unusable meditation id"));
        co_return;
    }
    m_pollsInFlight.insert(id);
    const std::weak_ptr<int> alive = m_alive;
    std::exception_ptr failure;
    try {
        if (!forceServerFetch) {
            auto loading = loadTimestampsFromCache(id);
            const QList<WordTimestamp> cached = co_await std::move(loading);
            if (alive.expired())
                co_return;
            if (!cached.isEmpty()) {
                log(QStringLiteral("Applying %1 cached timestamps").arg(cached.size()));
                applyTimestampsToCurrentSession(id, cached);
            }
        }
        const QString address =
            QStringLiteral("/meditation/timestamps/") + id + QStringLiteral("?uid=") + queryValue(uid);
        Clock &clock = Clock::instance();
        const qint64 startMs = clock.elapsedMs();
        int attempts = 0;
        bool seenWords = false;
        qsizetype lastCount = 0;
        bool finished = false;
        while (clock.elapsedMs() - startMs < kPollWindowMs) {
            attempts += 1;
            const qint64 pause = attempts == 1 ? 0 : attempts <= 5 ? 1'000 : attempts <= 20 ? 2'000 : 5'000;
            if (pause > 0)
                co_await delay(pause, m_cancel);
            if (alive.expired())
                co_return;
            try {
                auto fetching = fetchFullTimestampsWithSource(address);
                const TimestampFetchResult result = co_await std::move(fetching);
                if (alive.expired())
                    co_return;
                if (!result.words.isEmpty()) {
                    if (!seenWords)
                        log(QStringLiteral("FIRST real timestamps received after %1 ms: %2 words, attempt %3")
                                .arg(clock.elapsedMs() - startMs)
                                .arg(result.words.size())
                                .arg(attempts));
                    applyTimestampsToCurrentSession(id, result.words);
                    lastCount = result.words.size();
                    seenWords = true;
                }
                if (result.complete && !result.words.isEmpty()) {
                    auto saving = saveTimestampsToCache(id, result.words);
                    co_await std::move(saving);
                    if (alive.expired())
                        co_return;
                    setGenerationComplete(true);
                    log(QStringLiteral("Backend signalled completion after %1 ms: %2 words, attempt %3")
                            .arg(clock.elapsedMs() - startMs)
                            .arg(result.words.size())
                            .arg(attempts));
                    finished = true;
                    break;
                }
                log(QStringLiteral("Attempt %1 at %2 ms: %3 words, %4, %5, %6")
                        .arg(attempts)
                        .arg(clock.elapsedMs() - startMs)
                        .arg(result.words.size())
                        .arg(result.complete ? QStringLiteral("server-done") : QStringLiteral("server-generating"))
                        .arg(audioDownloaded(id) ? QStringLiteral("dl-done") : QStringLiteral("dl-active"))
                        .arg(result.sttSource));
            } catch (const std::exception &e) {
                if (alive.expired())
                    co_return;
                log(QStringLiteral("Attempt %1 failed: %2, retrying...").arg(attempts).arg(errorText(e)));
            }
        }
        if (!finished) {
            log(QStringLiteral("Polling window over: %1 attempts, %2 s, complete %3, %4 words")
                    .arg(attempts)
                    .arg((clock.elapsedMs() - startMs) / 1000)
                    .arg(m_generationComplete ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(lastCount));
            if (lastCount > 0 && m_currentSession && m_currentSession->docId == id &&
                !m_currentSession->wordTimestamps.isEmpty()) {
                auto loading = loadTimestampsFromCache(id);
                const QList<WordTimestamp> cached = co_await std::move(loading);
                if (alive.expired())
                    co_return;
                if (cached.isEmpty() && m_currentSession && m_currentSession->docId == id) {
                    try {
                        auto saving = saveTimestampsToCache(id, m_currentSession->wordTimestamps);
                        co_await std::move(saving);
                    } catch (const std::exception &) {
                    }
                }
            }
            log(QStringLiteral("STT did not arrive within polling window; keeping best-available timestamps"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    m_pollsInFlight.remove(id);
    if (failure)
        std::rethrow_exception(failure);
}

// ---- replay -------------------------------------------------------------------------

QCoro::Task<QString> MeditationService::saveAudioToCache(std::shared_ptr<MeditationStream> stream, QString id) {
    const std::optional<QString> path = audioCacheFile(id);
    if (!path)
        throw std::invalid_argument("Invalid meditation id");
    const QString target = *path;
    const QString part = partialFile(target);
    auto file = std::make_shared<QFile>(part);
    QFile::remove(part);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Could not write " + part.toStdString());
    struct State {
        Completer<bool> done;
        QString error;
        Clock::TimerId timer = 0;
        qint64 bytes = 0;
        bool writeFailed = false;
    };
    auto state = std::make_shared<State>();
    Clock &clock = Clock::instance();
    const std::weak_ptr<void> clockAlive = clock.lifetime();
    const auto arm = [state, &clock] {
        if (state->timer != 0)
            clock.cancel(state->timer);
        state->timer = clock.schedule(kReplaySilenceMs, [state] {
            state->timer = 0;
            state->error = QStringLiteral("Replay stalled: no audio for %1 seconds").arg(kReplaySilenceMs / 1000);
            state->done.complete(false);
        });
    };
    arm();
    stream->start(
        [state, file, arm](const QByteArray &chunk) {
            if (file->write(chunk) != chunk.size())
                state->writeFailed = true;
            state->bytes += chunk.size();
            arm();
        },
        [state] { state->done.complete(true); },
        [state](const QString &error) {
            state->error = error;
            state->done.complete(false);
        });
    const std::weak_ptr<int> alive = m_alive;
    const bool whole = co_await state->done;
    if (state->timer != 0 && !clockAlive.expired())
        clock.cancel(state->timer);
    state->timer = 0;
    stream->cancel();
    const bool flushed = file->flush();
    file->close();
    if (!whole || state->writeFailed || !flushed) {
        QFile::remove(part);
        throw std::runtime_error(whole ? "Could not write " + part.toStdString() : state->error.toStdString());
    }
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        throw std::runtime_error("Could not write " + target.toStdString());
    }
    if (alive.expired())
        throw CancelledError();
    log(QStringLiteral("Saved audio to %1 (%2 bytes)").arg(target).arg(state->bytes));
    co_return target;
}

QCoro::Task<std::optional<MeditationSession>> MeditationService::replayMeditation(QString id, QString uid) {
    if (m_isGenerating) {
        log(QStringLiteral("Already generating, please wait"));
        co_return std::nullopt;
    }
    setGenerating(true);
    setStatus(QStringLiteral("Loading meditation..."));
    std::optional<MeditationSession> session;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto running = runReplay(id, uid);
        session = co_await std::move(running);
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return std::nullopt;
        log(QStringLiteral("Error replaying meditation: ") + errorText(e));
        setStatus(QStringLiteral("Error: ") + errorText(e));
        session.reset();
    }
    setGenerating(false);
    co_return session;
}

QCoro::Task<std::optional<MeditationSession>> MeditationService::runReplay(QString id, QString uid) {
    if (!meditation::isSafeId(id))
        throw std::invalid_argument("Invalid meditation id");
    const std::weak_ptr<int> alive = m_alive;
    const auto stillHere = [alive] {
        if (alive.expired())
            throw CancelledError();
    };
    auto cachedLookup = getCachedAudioPath(id);
    const std::optional<QString> cached = co_await std::move(cachedLookup);
    if (cached) {
        log(QStringLiteral("Using cached audio: ") + *cached);
        auto details = getSessionDetails(uid, id);
        const std::optional<MeditationSession> found = co_await std::move(details);
        stillHere();
        if (found) {
            const MeditationSession session = found->copyWith({.audioPath = *cached});
            setCurrentSession(session);
            setStatus(QStringLiteral("Ready!"));
            co_return session;
        }
    }
    setStatus(QStringLiteral("Regenerating audio..."));
    auto building =
        backendRequest(QStringLiteral("/meditation/replay/") + id + QStringLiteral("?uid=") + queryValue(uid));
    const QNetworkRequest request = co_await std::move(building);
    stillHere();
    auto opening =
        MeditationStream::open(request, "GET", QByteArray(), kReplayHeadTimeoutMs, QStringLiteral("Replay timed out"));
    std::shared_ptr<MeditationStream> stream = co_await std::move(opening);
    stillHere();
    m_openStream = stream;
    if (stream->status() != 200) {
        auto reading = stream->readAll(kReplaySilenceMs);
        const QByteArray text = co_await std::move(reading);
        stillHere();
        log(QStringLiteral("Replay failed: %1 - %2").arg(stream->status()).arg(QString::fromUtf8(text.left(300))));
        throw std::runtime_error(
            (QStringLiteral("Replay failed: ") + FailureWords::of(stream->status(), text)).toStdString());
    }
    MeditationSession session;
    session.docId = id;
    const QByteArray title = stream->header("x-meditation-title");
    session.title = title.isEmpty() ? QStringLiteral("Meditation") : QString::fromUtf8(title);
    session.durationSeconds = meditation::readDuration(stream->header("x-meditation-duration"), false);
    session.chakrasTargeted = meditation::readChakras(stream->header("x-meditation-chakras"));
    const QByteArray stamps = stream->header("x-meditation-timestamps");
    session.wordTimestamps = meditation::parseTimestamps(
        stamps.isEmpty() ? QStringLiteral("[]") : QString::fromUtf8(stamps), [this](const QString &l) { log(l); });
    setStatus(QStringLiteral("Downloading audio..."));
    auto saving = saveAudioToCache(stream, id);
    session.audioPath = co_await std::move(saving);
    session.createdAt = Clock::instance().now().toLocalTime();
    session.voice = QStringLiteral("af_heart");
    session.speed = kDefaultSpeed;
    setCurrentSession(session);
    setStatus(QStringLiteral("Ready!"));
    log(QStringLiteral("Replaying \"%1\" (%2 s)").arg(session.title).arg(session.durationSeconds, 0, 'f', 1));
    co_return session;
}

} // namespace qm
