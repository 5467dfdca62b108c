#include "services/companion/night_shift.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/model/inference_client.h"
#include "services/companion/companion_turn.h"
#include "services/companion/desktop_companion.h"
#include "utils/code_points.h"
#include "utils/reply_json.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QUrl>

namespace qm {

namespace {

QString nightText(const QVariant &value) { return isNull(value) ? QString() : textForm(value); }

} // namespace

void NightResult::fold(const QString &eventType, const QString &toolName) {
    if (eventType != QLatin1String("tool_start"))
        return;
    if (toolName == QLatin1String("web_search"))
        ++searches;
    else if (toolName == QLatin1String("fetch_page"))
        ++reads;
}

void NightResult::collectSources(const QString &text) {
    static const QRegularExpression address(QStringLiteral("https?://[^\\s\"'<>)\\]}\\\\]+"));
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QString found = it.next().captured(0);
        if (!sources.contains(found))
            sources.append(found);
    }
}

NightShift &NightShift::instance() {
    return StaticService<NightShift>::instance([] { return new NightShift(); });
}

NightShift *NightShift::create(QQmlEngine *, QJSEngine *) {
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void NightShift::resetForTests() {
    NightShift &shift = instance();
    shift.m_running = false;
    shift.m_live.reset();
    shift.m_lastDate.reset();
    shift.m_lastDateRead = false;
}

void NightShift::log(const QString &line) {
    try {
        log::print(log::tagged(QStringLiteral("night"), line));
        if (DesktopCompanion::hooks().writeLog)
            DesktopCompanion::hooks().writeLog(QStringLiteral("night: ") + line);
    } catch (...) {
    }
}

void NightShift::setLive(std::optional<NightShiftLive> live) {
    m_live = std::move(live);
    Q_EMIT liveChanged();
}

QString NightShift::dateOf(const QDateTime &localTime) {
    return localTime.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

int NightShift::rounds() {
    bool ok = false;
    const int value = qEnvironmentVariable("QM_NIGHT_MAX_ROUNDS").trimmed().toInt(&ok);
    return ok && value >= 1 && value <= 13 ? value : kMaxRounds;
}

void NightShift::markDone(const QString &date) {
    NightShift &shift = instance();
    shift.m_lastDate = date;
    shift.m_lastDateRead = true;
    try {
        platform::Platform::instance().preferences().setString(QLatin1String(kLastDateKey), date);
    } catch (...) {
    }
}

QCoro::Task<bool> NightShift::due(QDateTime now) {
    NightShift &shift = instance();
    const int hour = now.toLocalTime().time().hour();
    if (shift.m_running || hour < 4 || hour >= 7)
        co_return false;
    const QString today = dateOf(now);
    if (!shift.m_lastDateRead) {
        shift.m_lastDateRead = true;
        try {
            const std::optional<QString> stored =
                platform::Platform::instance().preferences().getString(QLatin1String(kLastDateKey));
            if (stored && !stored->isEmpty())
                shift.m_lastDate = *stored;
        } catch (...) {
        }
    }
    co_return shift.m_lastDate != today;
}

QString NightShift::liveLine(const QString &tool, const std::optional<QVariantMap> &arguments) {
    const QVariantMap args = arguments.value_or(QVariantMap());
    if (tool == QLatin1String("web_search")) {
        const QString query = nightText(args.value(QStringLiteral("query"))).trimmed();
        if (query.isEmpty())
            return QStringLiteral("Searching the web");
        if (codePointCount(query) > 80)
            return QStringLiteral("Searching: ") + firstCodePoints(query, 80) + QStringLiteral("...");
        return QStringLiteral("Searching: ") + query;
    }
    if (tool == QLatin1String("fetch_page")) {
        const QUrl url(nightText(args.value(QStringLiteral("url"))).trimmed());
        QString host = url.isValid() ? url.host() : QString();
        if (!host.isEmpty()) {
            if (host.startsWith(QLatin1String("www.")))
                host = host.mid(4);
            return QStringLiteral("Reading: ") + host;
        }
        return QStringLiteral("Reading a page");
    }
    return QStringLiteral("Working");
}

std::optional<QVariantMap> NightShift::parseAnswer(const QString &text) {
    const std::optional<QVariantMap> found = jsonObjectInReply(text);
    if (!found)
        return std::nullopt;
    const QVariantMap &object = *found;
    if (!object.contains(QStringLiteral("items")))
        return std::nullopt;
    return object;
}

QString NightShift::findingsText(const QStringList &results) {
    qsizetype total = 0;
    qsizetype first = results.size();
    for (qsizetype i = results.size() - 1; i >= 0; --i) {
        const qsizetype length = codePointCount(results.at(i));
        if (total + length > kMaxFindingsChars)
            break;
        total += length;
        first = i;
    }
    QStringList kept;
    for (qsizetype i = first; i < results.size(); ++i)
        kept.append(QStringLiteral("- ") + results.at(i));
    return kept.join(QLatin1Char('\n'));
}

QCoro::Task<std::pair<std::optional<QVariantMap>, QString>> NightShift::writeUp(QString system, QString user,
                                                                                QStringList results) {
    const QString findings = findingsText(results);
    InferenceRequest request;
    request.messages = QVariantList{
        QVariantMap{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
        QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"),
                     user +
                         QStringLiteral("\n\nYou already did tonight's research. These are the results you got, "
                                        "newest last:\n\n") +
                         findings +
                         QStringLiteral("\n\nWrite the answer now, from these results only. Reply with the JSON object "
                                        "the instructions ask for and nothing else. If nothing here is worth their "
                                        "morning, return {\"items\": [], \"skipped\": \"<one line on what you looked "
                                        "at>\"}.")}}};
    request.temperature = 0.3;
    request.reasoning = false;
    try {
        InferenceClient client;
        auto completing = client.complete(request);
        const InferenceResult result = co_await std::move(completing);
        const std::optional<QVariantMap> answer = parseAnswer(result.text);
        if (answer)
            co_return std::make_pair(answer, QString());
        QString failure = result.message.value_or(QString());
        if (failure.isEmpty())
            failure =
                QStringLiteral("no JSON in ") + QString::number(codePointCount(result.text)) + QStringLiteral(" chars");
        co_return std::make_pair(std::optional<QVariantMap>(), failure);
    } catch (...) {
        const QString error = log::describe(std::current_exception());
        co_return std::make_pair(std::optional<QVariantMap>(), error);
    }
}

QCoro::Task<NightResult> NightShift::work(QString system, QString user) {
    CompanionTurnSpec spec;
    spec.system = system;
    spec.user = user;
    spec.allowedTools = {QStringLiteral("web_search"), QStringLiteral("fetch_page")};
    spec.maxSteps = rounds();
    spec.idleLimitMs = kIdleLimitMs;
    spec.attended = false;
    auto result = std::make_shared<NightResult>();
    auto reply = std::make_shared<QString>();
    auto onEvent = [result, reply](const AgentEvent &event) {
        const QString name = event.name.value_or(QString());
        const QString content = event.content.value_or(QString());
        result->fold(event.type, name);
        if (event.type == QLatin1String("tool_start")) {
            instance().setLive(NightShiftLive{liveLine(name, event.data)});
            ++result->toolCalls;
        } else if (event.type == QLatin1String("text")) {
            if (!content.isEmpty())
                *reply += content;
        } else if (event.type == QLatin1String("done")) {
            if (reply->isEmpty() && !content.isEmpty())
                *reply = content;
        } else if (event.type == QLatin1String("tool_result")) {
            ++result->rounds;
            if (event.data) {
                const QString json = QString::fromUtf8(json::encode(*event.data));
                result->collectSources(json);
                result->results.append((name.isEmpty() ? QStringLiteral("result") : name) + QStringLiteral(": ") +
                                       firstCodePoints(json, kMaxResultChars));
            }
        } else if (event.type == QLatin1String("error") || event.type == QLatin1String("stopped")) {
            result->error = (event.type + QLatin1Char(' ') + content).trimmed();
        }
    };
    try {
        auto running = CompanionTurn::run(spec, onEvent);
        co_await std::move(running);
    } catch (...) {
        result->error = log::describe(std::current_exception());
    }
    result->answer = parseAnswer(*reply);
    if (!result->answer && !result->results.isEmpty()) {
        instance().setLive(NightShiftLive{QStringLiteral("Writing up what it found")});
        auto writing = writeUp(system, user, result->results);
        const std::pair<std::optional<QVariantMap>, QString> written = co_await std::move(writing);
        if (written.first) {
            log(QStringLiteral("rounds ended without an answer (") + result->error +
                QStringLiteral("); written up from ") + QString::number(result->results.size()) +
                QStringLiteral(" results"));
            result->answer = written.first;
            result->error.clear();
        } else if (result->error.isEmpty()) {
            result->error = QStringLiteral("write-up failed: ") + written.second;
        }
    }
    if (!result->answer && result->error.isEmpty())
        result->error = QStringLiteral("no usable answer: ") + firstCodePoints(*reply, 200);
    co_return NightResult(*result);
}

QVariantMap NightShift::record(const QString &date, const NightResult &result, qint64 seconds) {
    const QVariantMap answer = result.answer.value_or(QVariantMap());
    const QVariant items = answer.value(QStringLiteral("items"));
    const QVariant skipped = answer.value(QStringLiteral("skipped"));
    return QVariantMap{{QStringLiteral("date"), date},
                       {QStringLiteral("items"), answer.contains(QStringLiteral("items")) ? items : QVariantList()},
                       {QStringLiteral("skipped"), answer.contains(QStringLiteral("skipped")) ? skipped : QString()},
                       {QStringLiteral("sources"), result.sources},
                       {QStringLiteral("host"), QStringLiteral("linux")},
                       {QStringLiteral("rounds"), result.rounds},
                       {QStringLiteral("tool_calls"), result.toolCalls},
                       {QStringLiteral("searches"), result.searches},
                       {QStringLiteral("reads"), result.reads},
                       {QStringLiteral("seconds"), seconds},
                       {QStringLiteral("error"), result.error}};
}

QCoro::Task<void> NightShift::run(bool force) {
    NightShift &shift = instance();
    if (shift.m_running)
        co_return;
    shift.m_running = true;
    const QDateTime startedAt = Clock::instance().now();
    const qint64 startedMs = Clock::instance().elapsedMs();
    shift.setLive(NightShiftLive{QStringLiteral("Getting started")});
    try {
        QString path = QStringLiteral("/api/agent/companion/night");
        if (force)
            path += QStringLiteral("?force=true");
        auto getting = ApiClient::get(path, {}, kMaterialTimeoutMs);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200) {
            log(QStringLiteral("material refused HTTP ") + QString::number(response.statusCode));
        } else {
            const std::optional<QVariant> decoded = response.json();
            if (!decoded || !isMap(*decoded))
                throw std::runtime_error("the night's material is not a JSON object");
            const QVariantMap material = mapOf(*decoded);
            QString date = nightText(material.value(QStringLiteral("date")));
            if (date.isEmpty())
                date = dateOf(startedAt);
            const QVariant runs = material.value(QStringLiteral("run"));
            const QString system = nightText(material.value(QStringLiteral("system")));
            const QString user = nightText(material.value(QStringLiteral("user")));
            if (!(runs.typeId() == QMetaType::Bool && runs.toBool())) {
                log(QStringLiteral("nothing to run tonight: ") + nightText(material.value(QStringLiteral("reason"))));
                markDone(date);
            } else if (system.isEmpty() || user.isEmpty()) {
                log(QStringLiteral("material carried no prompt"));
                markDone(date);
            } else {
                log(QStringLiteral("starting for ") + date);
                auto working = work(system, user);
                const NightResult result = co_await std::move(working);
                const qint64 seconds = (Clock::instance().elapsedMs() - startedMs) / 1000;
                auto storing = ApiClient::post(QStringLiteral("/api/agent/companion/night"),
                                               record(date, result, seconds), {}, kStoreTimeoutMs);
                const ApiResponse stored = co_await std::move(storing);
                const qint64 took = (Clock::instance().elapsedMs() - startedMs) / 1000;
                log(QStringLiteral("stored HTTP ") + QString::number(stored.statusCode) + QStringLiteral(": ") +
                    firstCodePoints(stored.text(), 200) + QStringLiteral(" (") + QString::number(took) +
                    QStringLiteral("s, ") + QString::number(result.toolCalls) + QStringLiteral(" tool calls") +
                    (result.error.isEmpty() ? QString()
                                            : QStringLiteral("; ended: ") + firstCodePoints(result.error, 200)) +
                    QStringLiteral(")"));
                if (stored.statusCode == 200) {
                    markDone(date);
                    ++shift.m_revision;
                    Q_EMIT shift.revisionChanged();
                }
            }
        }
    } catch (...) {
        log(QStringLiteral("failed: ") + log::describe(std::current_exception()));
    }
    shift.m_running = false;
    shift.setLive(std::nullopt);
}

} // namespace qm
