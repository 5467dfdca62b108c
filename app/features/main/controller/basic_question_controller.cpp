#include "features/main/controller/basic_question_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QQmlEngine>

#include <algorithm>

namespace qm {

namespace {

void questionLog(const QString &m) { log::debug(QStringLiteral("questions"), m); }

// The answer to question in the map at position (1-based): the text "null" when that
// map does not hold the question (the model reads it as "no answer"), nothing when
// there is no map at that position.
QString answerAt(const QVariantList &answers, int position, const char *question) {
    if (position > answers.size())
        return QString();
    const QVariant v = answers.at(position - 1).toMap().value(QString::fromUtf8(question));
    return isNull(v) ? QStringLiteral("null") : textForm(v);
}

} // namespace

BasicQuestionController::BasicQuestionController(QObject *parent) : QObject(parent) {
    auto &services = Services::instance();
    m_home = services.tryFind<HomeController>();
    if (!m_home) {
        m_home = std::make_shared<HomeController>();
        services.put(m_home);
    }
}

BasicQuestionController::~BasicQuestionController() { *m_alive = false; }

void BasicQuestionController::onClose() {
    if (!m_textController)
        return;
    m_textController.reset();
    Q_EMIT changed();
}

QString BasicQuestionController::todayKey() {
    return Clock::instance().now().toLocalTime().date().toString(Qt::ISODate);
}

QCoro::Task<void> BasicQuestionController::onInit() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<HomeController> home = m_home;
    auto profile = home->getProfile();
    co_await std::move(profile);
    auto entries = home->getAllEntries();
    co_await std::move(entries);
    if (!*alive)
        co_return;
    spawn(generalQuestionPrompt());
}

QCoro::Task<void> BasicQuestionController::fetcuserdata() {
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = StoragePrefs::readJournalByAvatar(m_home->currentAvatarIdSync());
    const QVariantList maps = co_await std::move(reading);
    if (!*alive)
        co_return;
    for (const QVariant &m : maps) {
        m_journalEntries.append(Analysis::fromJson(m.toMap()));
        Q_EMIT changed();
    }
    std::stable_sort(m_journalEntries.begin(), m_journalEntries.end(), [](const Analysis &a, const Analysis &b) {
        if (!a.date || !b.date)
            return a.date.has_value() && !b.date.has_value();
        return *a.date > *b.date;
    });
}

QString BasicQuestionController::buildPrompt(const QVariantList &answers, const QList<Analysis> &entries) {
    QString prompt;
    prompt += QStringLiteral("    These are user preferences: \n    The user has this as their literature preference, "
                             "cite knowledge from this field:\n    ");
    prompt += answerAt(answers, 7, "Which of these would you prefer?");
    prompt += QStringLiteral("\n\n    The user wants to fix this compulsive behavior of theirs:\n    ");
    prompt += answerAt(answers, 5, "Pick any one energetic compulsion to work on.");
    prompt += QStringLiteral("\n\n    The user is around ");
    prompt += answerAt(answers, 1, "How old are you?");
    prompt += QStringLiteral(" years old and identifies as a ");
    prompt += answerAt(answers, 2, "What do you identify as?");
    prompt += QStringLiteral(". \n    This is the users backstory:\n    ");
    prompt += answerAt(answers, 3, "Tell AI a little bit about yourself. Who are you?");
    prompt += QStringLiteral("\n\n    The user wants to achieve these goals in life:\n    ");
    prompt += answerAt(answers, 4, "Do you have any specific goals in life?");
    prompt += QStringLiteral("\n\n    Ensure your tone is ");
    prompt += answerAt(answers, 6, "What kind of vibe would you like the app to have?");
    prompt += QStringLiteral(
        " but also appropriate to the context.\n    Try not to use the term 'chakra', call them energy centers "
        "instead.\n\n    You need to understand these deeply in order to shape the users thought process and help "
        "them reach their goals. These are user's past journal entries:");
    for (const Analysis &e : entries)
        prompt += e.entry.value_or(QString()) + QLatin1Char(',');
    prompt += QStringLiteral(
        "\n\n    YOUR TASK:\n    Take these previous user thoughts and create 3 questions based on them that will "
        "allow the user to understand how to improve their thought process.\n    The questions need to be very simple "
        "and direct.\n    Only return in JSON format.\n    Return in this output \n    Example Output: {\n    "
        "\"Question 1\": \"Why do my conversations with Tovena often lead to arguments?\",\n    \"Question 2\": "
        "\"Does speaking abusive language spoil my future? How?\",\n    \"Question 3\": \"Are my friends effecting my "
        "life negatively?\",\n    }\n    generate only 3 questions\n    ");
    return prompt;
}

std::optional<QStringList> BasicQuestionController::questionsOf(const QString &content) {
    const qsizetype first = content.indexOf(QLatin1Char('{'));
    const qsizetype last = content.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < first)
        return std::nullopt;
    const QByteArray text = content.mid(first, last - first + 1).trimmed().toUtf8();
    const std::optional<OrderedMap> object = json::decodeOrdered(text);
    if (!object)
        return std::nullopt;
    QStringList out;
    for (const auto &member : object->members())
        out.append(isNull(member.second) ? QStringLiteral("null") : textForm(member.second));
    return out;
}

void BasicQuestionController::storeToday(const QStringList &questions) {
    // The lists of earlier days stay where they are.
    platform::Platform::instance().preferences().setStringList(todayKey(), questions);
}

QCoro::Task<void> BasicQuestionController::generalQuestionPrompt() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<HomeController> home = m_home;
    m_isLoading = true;
    Q_EMIT changed();
    QVariantList answers;
    try {
        auto fetching = fetcuserdata();
        co_await std::move(fetching);
        auto answering = home->filterAndFormatQuestions();
        answers = co_await std::move(answering);
    } catch (const std::exception &e) {
        questionLog(QStringLiteral("API Error: ") + QString::fromUtf8(e.what()));
        if (!*alive)
            co_return;
        m_hasError = true;
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }
    if (!*alive)
        co_return;
    const QVariant stored = platform::Platform::instance().preferences().get(todayKey());
    if (stored.typeId() == QMetaType::QStringList) {
        m_questions = stored.toStringList();
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }
    if (m_journalEntries.size() < kMinimumEntries) {
        m_hasTooFewEntries = true;
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }
    m_hasTooFewEntries = false;
    const QString prompt = buildPrompt(answers, m_journalEntries.mid(0, kPromptEntries));
    try {
        const QVariantMap body{
            {QStringLiteral("model"), QString::fromLatin1(kModel)},
            {QStringLiteral("messages"), QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                                  {QStringLiteral("content"), prompt}}}}};
        auto asking = ApiClient::post(QString::fromLatin1(kCompletionsPath), body);
        const ApiResponse reply = co_await std::move(asking);
        if (!*alive)
            co_return;
        if (reply.statusCode < 200 || reply.statusCode > 299)
            throw std::runtime_error(QStringLiteral("status %1").arg(reply.statusCode).toStdString());
        if (reply.statusCode == 200 || reply.statusCode == 201) {
            const QVariant content = json::decodeMap(reply.body)
                                         .value_or(QVariantMap())
                                         .value(QStringLiteral("choices"))
                                         .toList()
                                         .value(0)
                                         .toMap()
                                         .value(QStringLiteral("message"))
                                         .toMap()
                                         .value(QStringLiteral("content"));
            if (content.typeId() != QMetaType::QString)
                throw std::runtime_error("the reply has no content");
            questionLog(QStringLiteral("response is this ") + content.toString());
            const qsizetype first = content.toString().indexOf(QLatin1Char('{'));
            if (first < 0 || content.toString().lastIndexOf(QLatin1Char('}')) < first) {
                questionLog(QStringLiteral("No JSON code block found in the response."));
                m_hasError = true;
            } else {
                // An object without values is a reply too: the day's list is empty.
                const auto questions = questionsOf(content.toString());
                if (!questions) {
                    questionLog(QStringLiteral("Error parsing JSON response: not a JSON object"));
                    m_hasError = true;
                } else {
                    m_questions = *questions;
                    storeToday(m_questions);
                    m_hasError = false;
                }
            }
        }
    } catch (const std::exception &e) {
        questionLog(QStringLiteral("API Error: ") + QString::fromUtf8(e.what()));
        if (!*alive)
            co_return;
        m_hasError = true;
    }
    m_isLoading = false;
    Q_EMIT changed();
}

// ---- ChatModeController ------------------------------------------------------------

ChatModeController &ChatModeController::instance() {
    return StaticService<ChatModeController>::instance([] {
        auto *c = new ChatModeController;
        c->initializeMode();
        return c;
    });
}

ChatModeController *ChatModeController::create(QQmlEngine *, QJSEngine *) {
    ChatModeController *c = &instance();
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

void ChatModeController::resetInstanceForTests() { StaticService<ChatModeController>::resetInstanceForTests(); }

void ChatModeController::initializeMode() {
    try {
        const QVariant stored = platform::Platform::instance().preferences().get(QString::fromLatin1(kKey));
        m_isPublic = stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("chat mode"),
                   QStringLiteral("Error initializing chat mode: ") + QString::fromUtf8(e.what()));
    }
    Q_EMIT changed();
}

void ChatModeController::toggleMode() {
    m_isPublic = !m_isPublic;
    saveMode();
    Q_EMIT changed();
}

void ChatModeController::saveMode() {
    try {
        platform::Platform::instance().preferences().setBool(QString::fromLatin1(kKey), m_isPublic);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("chat mode"),
                   QStringLiteral("Error saving chat mode: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
