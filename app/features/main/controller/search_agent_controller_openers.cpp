// The agent chat controller's starter questions: three openers for an empty chat,
// written by the backend from the person's journal and the active agent's brief,
// cached per avatar and agent so they show at once next time, replaced by three
// built-in questions when nothing better arrives within a second; and questions
// about one journal analysis when the chat opens from it.

#include "features/main/controller/search_agent_controller.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/ai/search_agent_service.h"
#include "utils/text_utils.h"

#include <QRegularExpression>

namespace qm {

namespace {

constexpr int kOpenerCount = 3;

} // namespace

SearchAgentController::OpenersScopeReader &SearchAgentController::openersScopeReader() {
    static OpenersScopeReader reader;
    return reader;
}

void SearchAgentController::setOpenersScopeReader(OpenersScopeReader reader) {
    openersScopeReader() = std::move(reader);
}

std::optional<QString> SearchAgentController::openersScope() const {
    const auto &reader = openersScopeReader();
    if (!reader)
        return std::nullopt;
    const std::optional<QString> scope = reader();
    if (!scope || scope->trimmed().isEmpty())
        return std::nullopt;
    return scope->trimmed();
}

// ---- cleaning --------------------------------------------------------------------------------

QString SearchAgentController::sanitizeQuestionText(const QString &text) {
    QString t = text;
    // Typographic characters, and their forms after UTF-8 was read as Windows-1252
    // or Latin-1 (the latter carrying C1 control characters).
    static const QList<QPair<QString, QString>> replacements{
        {QStringLiteral("\u00e2\u20ac\u2122"), QStringLiteral("'")},      // ’ read as Windows-1252
        {QStringLiteral("\u00e2\u20ac\u02dc"), QStringLiteral("'")},      // ‘
        {QStringLiteral("\u00e2\u20ac\u0153"), QStringLiteral("\"")},     // “
        {QStringLiteral("\u00e2\u20ac\u009d"), QStringLiteral("\"")},     // ”
        {QStringLiteral("\u00e2\u20ac\u201d"), QStringLiteral("\u2014")}, // —
        {QStringLiteral("\u00e2\u20ac\u201c"), QStringLiteral("\u2013")}, // –
        {QStringLiteral("\u00e2\u20ac\u00a6"), QStringLiteral("...")},    // …
        {QStringLiteral("\u00e2\u0080\u0099"), QStringLiteral("'")},      // ’ read as Latin-1
        {QStringLiteral("\u00e2\u0080\u009c"), QStringLiteral("\"")},     // “
        {QStringLiteral("\u00e2\u0080\u009d"), QStringLiteral("\"")},     // ”
        {QStringLiteral("\u00e2\u0080\u0093"), QStringLiteral("\u2014")}, // –
        {QStringLiteral("\u2019"), QStringLiteral("'")},
        {QStringLiteral("\u2018"), QStringLiteral("'")},
        {QStringLiteral("\u201c"), QStringLiteral("\"")},
        {QStringLiteral("\u201d"), QStringLiteral("\"")},
        {QStringLiteral("\u2026"), QStringLiteral("...")},
        {QStringLiteral("\u00c2"), QString()},
    };
    for (const auto &[from, to] : replacements)
        t.replace(from, to);
    static const QRegularExpression strayA(QStringLiteral("\u00e2.{0,2}?(?=\\p{L})"));
    t.replace(strayA, QStringLiteral("\u2014 "));
    static const QRegularExpression invisible(QStringLiteral("[\\x{FFFD}\\x{200B}\\x{200C}\\x{200D}\\x{FEFF}]"));
    t.remove(invisible);
    static const QRegularExpression label(QStringLiteral("^\\s*(?:q|question)\\s*\\d+\\s*[:.)\\-]\\s*"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    t.remove(label);
    static const QRegularExpression marker(QStringLiteral("^\\s*(?:\\d+[.):\\-]\\s*|[-*]\\s+)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    t.remove(marker);
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    t.replace(blanks, QStringLiteral(" "));
    return t.trimmed();
}

QStringList SearchAgentController::sanitizeQuestions(const QStringList &questions) {
    QStringList kept;
    bool skippedUnsafe = false;
    for (const QString &q : questions) {
        const QString text = sanitizeQuestionText(q);
        if (text.isEmpty() || kept.contains(text))
            continue;
        if (!isSafeChipText(text)) {
            skippedUnsafe = true;
            continue;
        }
        kept.append(text);
        if (kept.size() == kOpenerCount)
            break;
    }
    // A question left out for safety is made up with built-in ones.
    if (skippedUnsafe && !kept.isEmpty()) {
        for (const QString &builtIn : SearchAgentService::genericOpeners()) {
            if (kept.size() >= kOpenerCount)
                break;
            if (!kept.contains(builtIn))
                kept.append(builtIn);
        }
    }
    return kept;
}

// ---- showing ------------------------------------------------------------------------------------

void SearchAgentController::showQuestions(const QStringList &questions, bool generic) {
    m_suggestedQuestions = questions;
    m_openersGeneric = generic;
    Q_EMIT openersChanged();
}

void SearchAgentController::startOpenerGrace() {
    if (!m_openerGraceTimer) {
        m_openerGraceTimer = new Timer(this);
        connect(m_openerGraceTimer, &Timer::timeout, this, [this] {
            if (!m_suggestedQuestions.isEmpty())
                return;
            m_isLoadingSuggestions = false;
            showQuestions(SearchAgentService::genericOpeners(), true);
        });
    }
    m_openerGraceTimer->stop();
    m_openerGraceTimer->start(kOpenerGraceMs);
}

QCoro::Task<void> SearchAgentController::loadOpenersForStartScreen() {
    const std::shared_ptr<bool> alive = m_alive;
    auto priming = primeSuggestedQuestionsFromCache();
    co_await std::move(priming);
    if (!*alive || !m_openersContext.isEmpty())
        co_return;
    if (!m_suggestedQuestions.isEmpty() && !m_openersGeneric)
        co_return;
    auto loading = loadSuggestedQuestions();
    co_await std::move(loading);
}

QCoro::Task<void> SearchAgentController::primeSuggestedQuestionsFromCache() {
    const auto agent = AgentRegistry::instance().active();
    if (!agent || m_primedScopes.contains(agent->id))
        co_return;
    const auto scope = openersScope();
    if (!scope)
        co_return;
    m_primedScopes.insert(agent->id);
    if (m_suggestedQuestions.isEmpty() || m_openersGeneric) {
        if (!m_primeTimer) {
            m_primeTimer = new Timer(this);
            connect(m_primeTimer, &Timer::timeout, this, [this] {
                m_isPrimingOpeners = false;
                Q_EMIT openersChanged();
            });
        }
        m_isPrimingOpeners = true;
        m_primeTimer->stop();
        m_primeTimer->start(kOpenerPrimeMs);
        Q_EMIT openersChanged();
    }
    std::optional<AgentOpeners> cached;
    try {
        cached = SearchAgentService::readCachedOpeners(*scope, agent->id);
    } catch (...) {
        cached.reset();
    }
    const auto still = AgentRegistry::instance().active();
    const bool personalShown = !m_suggestedQuestions.isEmpty() && !m_openersGeneric;
    if (cached && still && still->id == agent->id && !personalShown) {
        const QStringList questions = sanitizeQuestions(cached->questions);
        if (!questions.isEmpty()) {
            m_openersByScope.insert(agent->id, questions);
            m_openerFingerprints.insert(agent->id, cached->fingerprint);
            m_contextOpenersActive = false;
            if (m_openerGraceTimer)
                m_openerGraceTimer->stop();
            m_isLoadingSuggestions = false;
            showQuestions(questions, false);
        }
    }
    if (m_primeTimer)
        m_primeTimer->stop();
    if (m_isPrimingOpeners) {
        m_isPrimingOpeners = false;
        Q_EMIT openersChanged();
    }
}

QCoro::Task<void> SearchAgentController::loadSuggestedQuestions() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_openersContext.isEmpty())
        co_return;
    if (m_suggestedQuestions.isEmpty()) {
        m_isLoadingSuggestions = true;
        Q_EMIT openersChanged();
        startOpenerGrace();
    }
    try {
        const auto scope = openersScope();
        const auto agent = AgentRegistry::instance().active();
        if (scope && !agent)
            waitForAgentThenLoadOpeners();
        if (scope && agent && m_searchAgentService) {
            const bool personalShown = !m_suggestedQuestions.isEmpty() && !m_openersGeneric;
            std::optional<QString> known;
            if (personalShown && m_openerFingerprints.contains(agent->id))
                known = m_openerFingerprints.value(agent->id);
            auto asking =
                m_searchAgentService->generateJournalQuestions(agent->systemPrompt, agent->name, known, *scope);
            const std::optional<AgentOpeners> answer = co_await std::move(asking);
            if (!*alive)
                co_return;
            const QStringList questions = answer ? sanitizeQuestions(answer->questions) : QStringList();
            const bool shownPersonal = !m_suggestedQuestions.isEmpty() && !m_openersGeneric;
            // A generic answer never replaces personalised openers.
            if (!questions.isEmpty() && (answer->personalized || !shownPersonal)) {
                if (answer->personalized) {
                    AgentOpeners kept = *answer;
                    kept.questions = questions;
                    m_openersByScope.insert(agent->id, questions);
                    m_openerFingerprints.insert(agent->id, answer->fingerprint);
                    SearchAgentService::writeCachedOpeners(*scope, agent->id, kept);
                }
                const auto still = AgentRegistry::instance().active();
                if (still && still->id == agent->id) {
                    m_contextOpenersActive = false;
                    showQuestions(questions, !answer->personalized);
                }
            }
        }
    } catch (...) {
        // What is shown stays; an empty list gets the built-in questions below.
    }
    if (!*alive)
        co_return;
    if (m_openerGraceTimer)
        m_openerGraceTimer->stop();
    m_isLoadingSuggestions = false;
    if (m_suggestedQuestions.isEmpty())
        showQuestions(SearchAgentService::genericOpeners(), true);
    else
        Q_EMIT openersChanged();
}

void SearchAgentController::waitForAgentThenLoadOpeners() {
    if (m_agentWaitWorker)
        return;
    auto onChange = [this] {
        if (!AgentRegistry::instance().active())
            return;
        disconnect(m_agentWaitWorker);
        disconnect(m_agentWaitSelected);
        m_agentWaitWorker = {};
        m_agentWaitSelected = {};
        spawn(loadOpenersForStartScreen());
    };
    m_agentWaitWorker = connect(&AgentRegistry::instance(), &AgentRegistry::primaryAgentChanged, this, onChange);
    m_agentWaitSelected = connect(&AgentRegistry::instance(), &AgentRegistry::selectedAgentChanged, this, onChange);
}

// ---- questions about an analysis ------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::loadAnalysisQuestions(QVariantMap analysisContext, QString label) {
    const std::shared_ptr<bool> alive = m_alive;
    // The chat empties for the analysis; a live turn goes on.
    setConversation(std::nullopt);
    m_olderMessagesAnchorId.clear();
    m_hasOlderMessages = false;
    m_chatMessages->clear();
    clearAllResponses();
    m_currentQuery.clear();
    m_isLoadingSuggestions = true;
    m_openersContext = label.trimmed();
    Q_EMIT openersChanged();
    Q_EMIT changed();
    if (m_searchAgentService) {
        try {
            std::optional<QVariantList> energies;
            if (analysisContext.contains(QStringLiteral("energies")))
                energies = readList(analysisContext, {"energies", "energy_centers", "energyCenters"});
            std::optional<QStringList> emotions;
            if (analysisContext.contains(QStringLiteral("emotions")))
                emotions = analysisContext.value(QStringLiteral("emotions")).toStringList();
            std::optional<QStringList> tags;
            if (analysisContext.contains(QStringLiteral("tags")))
                tags = analysisContext.value(QStringLiteral("tags")).toStringList();
            std::optional<QString> title;
            if (const QString t = readString(analysisContext, {"title"}); !t.isEmpty())
                title = t;
            auto asking = m_searchAgentService->generateAnalysisQuestions(
                readString(analysisContext, {"analysis"}), energies, emotions,
                readString(analysisContext, {"journal_entry", "journalEntry", "entry"}), tags, title, openersScope());
            const QStringList questions = co_await std::move(asking);
            if (!*alive)
                co_return;
            m_contextOpenersActive = true;
            showQuestions(sanitizeQuestions(questions), false);
        } catch (...) {
            // The service answers its own fallback questions; nothing else to do.
        }
    }
    if (!*alive)
        co_return;
    m_isLoadingSuggestions = false;
    Q_EMIT openersChanged();
}

void SearchAgentController::leaveContextOpeners() {
    if (!m_contextOpenersActive && m_openersContext.isEmpty())
        return;
    m_openersContext.clear();
    if (!m_contextOpenersActive) {
        Q_EMIT openersChanged();
        return;
    }
    m_contextOpenersActive = false;
    const auto agent = AgentRegistry::instance().active();
    const QString agentId = agent ? agent->id : QString();
    if (agent && m_openersByScope.contains(agentId)) {
        showQuestions(m_openersByScope.value(agentId), false);
        return;
    }
    // The next priming reads the cache again.
    m_primedScopes.remove(agentId);
    showQuestions({}, false);
}

void SearchAgentController::handleFollowUpQuestion(const QString &text) {
    if (text.isEmpty())
        return;
    setComposerText(text);
    Q_EMIT changed();
    clearAllResponses();
    spawn(submitQuery(text));
}

void SearchAgentController::armOpenersOnAuthReady(const std::optional<QString> &accountId) {
    if (!accountId) {
        m_openersUserId.reset();
        m_primedScopes.clear();
        m_openerFingerprints.clear();
        m_openersByScope.clear();
        showQuestions({}, false);
        // Another person's openers must not show at the next sign-in.
        SearchAgentService::clearCachedOpeners();
        return;
    }
    if (m_openersUserId == accountId)
        return;
    m_openersUserId = accountId;
    m_primedScopes.clear();
    spawn(loadOpenersForStartScreen());
}

} // namespace qm
