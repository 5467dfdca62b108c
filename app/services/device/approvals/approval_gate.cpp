#include "services/device/approvals/approval_gate.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/approvals/intent_check.h"
#include "services/device/approvals/user_folders.h"
#include "services/device/tool_cancel.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

// Completes on a later turn of the event loop, so that the waiting gate never resumes
// inside a cancel token's listeners or a clock's timer dispatch.
template <class T>
void completeLater(Completer<T> completer, T value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completer, value]() mutable { completer.complete(value); },
        Qt::QueuedConnection);
}

QCoro::Task<void> nothingMore() { co_return; }

// A timer on the process clock that is safe to cancel after that clock has gone.
class ClockTimeout {
public:
    ClockTimeout(qint64 ms, std::function<void()> fn)
        : m_clock(&Clock::instance()), m_alive(m_clock->lifetime()), m_id(m_clock->schedule(ms, std::move(fn))) {}
    ~ClockTimeout() { stop(); }
    ClockTimeout(const ClockTimeout &) = delete;
    ClockTimeout &operator=(const ClockTimeout &) = delete;
    void stop() {
        if (m_id != 0 && !m_alive.expired())
            m_clock->cancel(m_id);
        m_id = 0;
    }

private:
    Clock *m_clock;
    std::weak_ptr<void> m_alive;
    Clock::TimerId m_id;
};

bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The last part of a path: "/" for "\", the parts neither blank nor "*", the last
// one in lower case.
QString lastPart(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'));
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        const QString part = it->trimmed();
        if (!part.isEmpty() && part != QLatin1String("*"))
            return part.toLower();
    }
    return {};
}

// The text before the last "/"; empty when that "/" is the first character or absent.
QString folderOf(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    return p.left(slash);
}

const QRegularExpression &pathInText() {
    static const QRegularExpression re(
        QStringLiteral(R"re((?:[a-z]:|~|\$env:[a-z_][a-z0-9_]*|\$home)?[\\/][^\s'"`;|<>]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &wordInText() {
    static const QRegularExpression re(QStringLiteral(R"re((?<![a-z0-9_])[a-z][a-z0-9_.+\-]{2,})re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QSet<QString> &commonWords() {
    static const QSet<QString> words{QStringLiteral("install"),
                                     QStringLiteral("uninstall"),
                                     QStringLiteral("remove"),
                                     QStringLiteral("remove-item"),
                                     QStringLiteral("python"),
                                     QStringLiteral("python3"),
                                     QStringLiteral("powershell"),
                                     QStringLiteral("force"),
                                     QStringLiteral("recurse"),
                                     QStringLiteral("path"),
                                     QStringLiteral("literalpath"),
                                     QStringLiteral("erroraction"),
                                     QStringLiteral("silentlycontinue"),
                                     QStringLiteral("global"),
                                     QStringLiteral("user"),
                                     QStringLiteral("upgrade"),
                                     QStringLiteral("sudo"),
                                     QStringLiteral("true"),
                                     QStringLiteral("false")};
    return words;
}

const QRegularExpression &wipeSome() {
    static const QRegularExpression re(QStringLiteral(R"re(^Delete (\d+) of the \d+ things in (.+)$)re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &wipeAll() {
    static const QRegularExpression re(QStringLiteral(R"re(^Delete everything in (.+)$)re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &removalWord() {
    static const QRegularExpression re(
        QStringLiteral(R"re((?<![a-z])(?:delet|remov|eras|wipe|clear|empt|trash|recycl|get rid|throw|bin(?![a-z])))re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A message that begins with one of these says yes.
const QRegularExpression &yesAtStart() {
    static const QRegularExpression re(
        QStringLiteral(
            R"re(^(?:please )?(?:yes|yeah|yep|yup|y|sure|ok|okay|go ahead|go for it|do it|confirm|confirmed|approve|approved|please do|proceed|absolutely)(?![a-z0-9']))re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Words that take a yes back or make it conditional.
const QRegularExpression &takesItBack() {
    static const QRegularExpression re(
        QStringLiteral(
            R"re((?<![a-z0-9'])(?:no|nope|nah|not|never|dont|do not|doesnt|didnt|wont|cant|cannot|shouldnt|stop|cancel|abort|wait|hold on|hold off|but|except|instead|unless|[a-z]*n't)(?![a-z0-9']))re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QStringList &numberWords() {
    static const QStringList words{QStringLiteral("zero"),     QStringLiteral("one"),      QStringLiteral("two"),
                                   QStringLiteral("three"),    QStringLiteral("four"),     QStringLiteral("five"),
                                   QStringLiteral("six"),      QStringLiteral("seven"),    QStringLiteral("eight"),
                                   QStringLiteral("nine"),     QStringLiteral("ten"),      QStringLiteral("eleven"),
                                   QStringLiteral("twelve"),   QStringLiteral("thirteen"), QStringLiteral("fourteen"),
                                   QStringLiteral("fifteen"),  QStringLiteral("sixteen"),  QStringLiteral("seventeen"),
                                   QStringLiteral("eighteen"), QStringLiteral("nineteen"), QStringLiteral("twenty")};
    return words;
}

bool saysNumber(const QString &text, int count) {
    const QString digits = QString::number(count);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(digits, from);
        if (at < 0)
            break;
        const qsizetype end = at + digits.size();
        const bool digitBefore = at > 0 && text.at(at - 1).isDigit();
        const bool digitAfter = end < text.size() && text.at(end).isDigit();
        if (!digitBefore && !digitAfter)
            return true;
        from = at + 1;
    }
    return count >= 0 && count <= 20 && ApprovalGate::says(text, numberWords().at(count));
}

// The question asked about this very wipe: names the folder, uses a removal word and
// says how many things go.
bool askedAboutThisWipe(const std::optional<ApprovalGate::Wipe> &wipe, const QString &question) {
    if (!wipe)
        return false;
    const QString folder = lastPart(wipe->folder);
    if (folder.isEmpty() || !ApprovalGate::says(question, folder))
        return false;
    if (!removalWord().match(question).hasMatch())
        return false;
    return saysNumber(question, wipe->count);
}

bool typedYesClass(ApprovalClass cls) {
    switch (cls) {
    case ApprovalClass::secretRead:
    case ApprovalClass::editOutside:
    case ApprovalClass::removeOutside:
    case ApprovalClass::install:
    case ApprovalClass::installFound:
    case ApprovalClass::system:
    case ApprovalClass::wipe:
        return true;
    default:
        return false;
    }
}

// Request ids are the kind and the time in microseconds; two questions in the same
// microsecond get consecutive numbers so that neither replaces the other's card.
qint64 nextRequestUs() {
    static qint64 last = 0;
    const qint64 now = Clock::instance().nowUs();
    last = std::max(now, last + 1);
    return last;
}

QCoro::Task<void> askIntent(std::shared_ptr<IntentCheck> check, QStringList messages, ApprovalFacts facts,
                            Completer<bool> done) {
    try {
        bool covered = false;
        if (check->readsFacts()) {
            auto asking = check->coversFacts(messages, facts);
            covered = co_await std::move(asking);
        } else {
            const QString action = IntentCheck::plainText(facts);
            auto asking = check->covers(messages, action);
            covered = co_await std::move(asking);
        }
        done.complete(covered);
    } catch (const std::exception &) {
        done.complete(false);
    }
}

} // namespace

QString approvalAnswerName(ApprovalAnswer answer) {
    switch (answer) {
    case ApprovalAnswer::allowed:
        return QStringLiteral("allowed");
    case ApprovalAnswer::always:
        return QStringLiteral("always");
    case ApprovalAnswer::denied:
        return QStringLiteral("denied");
    case ApprovalAnswer::stopped:
        return QStringLiteral("stopped");
    case ApprovalAnswer::timedOut:
        return QStringLiteral("timedOut");
    case ApprovalAnswer::unreachable:
        return QStringLiteral("unreachable");
    }
    return {};
}

std::optional<QString> ApprovalRequest::rememberLabel() const {
    if (!remember)
        return std::nullopt;
    return *remember == RememberKind::installs ? QStringLiteral("Always allow installs")
                                               : QStringLiteral("Always allow in this folder");
}

QVariantMap GateOutcome::toToolResult() const {
    QVariantMap result;
    if (refused) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("refused"), true);
        result.insert(QStringLiteral("error"), reason);
        result.insert(QStringLiteral("note"),
                      QStringLiteral("Do not try to achieve this another way. Tell the user what you were asked to do "
                                     "and that Quillmere refused it."));
        return result;
    }
    if (answer == ApprovalAnswer::stopped) {
        result = stoppedToolResult();
        result.insert(QStringLiteral("approval"), QStringLiteral("stopped"));
        return result;
    }
    result.insert(QStringLiteral("ok"), false);
    if (answer == ApprovalAnswer::unreachable) {
        result.insert(QStringLiteral("approval"), QStringLiteral("unreachable"));
        result.insert(QStringLiteral("error"),
                      QStringLiteral("This needs a person to approve it (") + facts.what +
                          QStringLiteral("), and no device could be reached to ask. Tell the user to open Quillmere on "
                                         "their phone or computer and try again \u2014 do NOT look for another way to "
                                         "do it."));
    } else if (answer == ApprovalAnswer::timedOut) {
        result.insert(QStringLiteral("approval"), QStringLiteral("timed_out"));
        result.insert(QStringLiteral("error"),
                      QStringLiteral("Nobody answered the approval for this (") + facts.what +
                          QStringLiteral("), so it did not run. Tell the user it is waiting on them; do not retry it "
                                         "or work around it."));
    } else {
        result.insert(QStringLiteral("approval"), QStringLiteral("denied"));
        result.insert(QStringLiteral("error"),
                      QStringLiteral("The user did not approve this (") + facts.what +
                          QStringLiteral("). Do not retry it or work around it \u2014 ask them what they want "
                                         "instead."));
    }
    return result;
}

// ---------------------------------------------------------------------------------
// Words

QString ApprovalGate::flatten(const QString &text) { return text.toLower().simplified(); }

bool ApprovalGate::says(const QString &text, const QString &name) {
    if (name.isEmpty())
        return false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(name, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + name.size();
        const bool before = at > 0 && isAsciiAlnum(text.at(at - 1));
        const bool after = end < text.size() && isAsciiAlnum(text.at(end));
        if (!before && !after)
            return true;
        from = at + 1;
    }
}

bool ApprovalGate::isExplicitYes(const QString &message) {
    QString m = flatten(message);
    m.replace(QChar(0x2019), QLatin1Char('\''));
    // Leading quotes and punctuation do not change the answer.
    qsizetype start = 0;
    while (start < m.size() && !m.at(start).isLetterOrNumber())
        ++start;
    m = m.mid(start);
    if (m.isEmpty() || m.contains(QLatin1Char('?')))
        return false;
    if (!yesAtStart().match(m).hasMatch())
        return false;
    return !takesItBack().match(m).hasMatch();
}

QSet<QString> ApprovalGate::namesOf(const ApprovalFacts &facts) {
    QSet<QString> names;
    auto keep = [&names](const QString &name) {
        if (name.size() >= 3)
            names.insert(name);
    };
    if (facts.rememberNote && !facts.rememberNote->trimmed().isEmpty())
        keep(lastPart(*facts.rememberNote));
    for (const QString &path : facts.removes) {
        keep(lastPart(path));
        keep(lastPart(folderOf(path)));
    }
    const bool alsoFolder =
        facts.approvalClass == ApprovalClass::wipe || facts.approvalClass == ApprovalClass::removeOutside;
    auto paths = pathInText().globalMatch(facts.target);
    while (paths.hasNext()) {
        const QString path = paths.next().captured(0);
        keep(lastPart(path));
        if (alsoFolder)
            keep(lastPart(folderOf(path)));
    }
    if (names.isEmpty()) {
        auto words = wordInText().globalMatch(facts.target);
        while (words.hasNext()) {
            const QString word = words.next().captured(0).toLower();
            if (!commonWords().contains(word))
                keep(word);
        }
    }
    return names;
}

namespace {

// What a wipe's `what` says: the count and folder when it counts them, or the folder
// whose entries are still to be listed ("Delete everything in <folder>").
struct WipeWords {
    std::optional<ApprovalGate::Wipe> counted;
    QString folderToList;
};

WipeWords wipeWords(const ApprovalFacts &facts) {
    const QString what = facts.what.trimmed();
    const QRegularExpressionMatch some = wipeSome().match(what);
    if (some.hasMatch()) {
        bool ok = false;
        const int count = some.captured(1).toInt(&ok);
        if (!ok)
            return {};
        return {ApprovalGate::Wipe{count, some.captured(2).trimmed()}, QString()};
    }
    const QRegularExpressionMatch all = wipeAll().match(what);
    if (!all.hasMatch())
        return {};
    return {std::nullopt, all.captured(1).trimmed()};
}

// The entries directly inside folder, links counted as entries and never followed;
// none when the folder cannot be listed.
std::optional<ApprovalGate::Wipe> listedWipe(const QString &folder) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists() || !dir.isReadable())
        return std::nullopt;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return ApprovalGate::Wipe{static_cast<int>(entries.size()), folder};
}

} // namespace

std::optional<ApprovalGate::Wipe> ApprovalGate::wipeOf(const ApprovalFacts &facts) {
    const WipeWords words = wipeWords(facts);
    if (words.counted || words.folderToList.isEmpty())
        return words.counted;
    return listedWipe(words.folderToList);
}

QCoro::Task<std::optional<ApprovalGate::Wipe>> ApprovalGate::wipeOfListedAside(ApprovalFacts facts) {
    const WipeWords words = wipeWords(facts);
    if (words.counted || words.folderToList.isEmpty())
        co_return words.counted;
    auto listing = [folder = words.folderToList] { return listedWipe(folder); };
    const std::optional<Wipe> listed = co_await runOnWorker(std::move(listing));
    co_return listed;
}

bool ApprovalGate::saidYesToThis(const ApprovalFacts &facts, const ApprovalRun &run) {
    const std::optional<Wipe> wipe = facts.approvalClass == ApprovalClass::wipe ? wipeOf(facts) : std::nullopt;
    return saidYesToThis(facts, run, wipe);
}

bool ApprovalGate::saidYesToThis(const ApprovalFacts &facts, const ApprovalRun &run, const std::optional<Wipe> &wipe) {
    // Outside words in the turn could have put the yes in the agent's mouth.
    if (!run.attended || run.tainted)
        return false;
    if (!typedYesClass(facts.approvalClass))
        return false;
    const QString confirmed = flatten(run.confirmed.value_or(QString()));
    if (confirmed.size() < 2)
        return false;
    if (run.personsMessages.isEmpty())
        return false;
    const QString latestRaw = run.personsMessages.last();
    if (!flatten(latestRaw).contains(confirmed))
        return false;
    if (!isExplicitYes(latestRaw))
        return false;
    const QString question = flatten(run.lastAgentText.value_or(QString()));
    if (!question.contains(QLatin1Char('?')))
        return false;
    if (facts.approvalClass == ApprovalClass::wipe)
        return askedAboutThisWipe(wipe, question);
    const QSet<QString> names = namesOf(facts);
    return std::any_of(names.begin(), names.end(), [&question](const QString &name) { return says(question, name); });
}

QString ApprovalGate::onceKey(const ApprovalFacts &facts) {
    const QString folder = facts.rememberNote ? Where::key(*facts.rememberNote) : QString();
    return approvalClassName(facts.approvalClass) + QLatin1Char('|') + folder;
}

QString ApprovalGate::defaultPlace(const QString &kind) {
    QString scheme;
    if (kind == QLatin1String("shell") || kind == QLatin1String("python"))
        scheme = QStringLiteral("shell://");
    else if (kind == QLatin1String("files"))
        scheme = QStringLiteral("device://");
    else if (kind == QLatin1String("app"))
        scheme = QStringLiteral("app://");
    else if (kind == QLatin1String("install"))
        scheme = QStringLiteral("install://");
    else if (kind == QLatin1String("code"))
        scheme = QStringLiteral("code://");
    else
        scheme = kind + QStringLiteral("://");
    return scheme + QStringLiteral("local");
}

QVariantMap ApprovalGate::cardFields(const ApprovalRequest &request) {
    QVariantMap card;
    card.insert(QStringLiteral("what"), request.facts.what);
    card.insert(QStringLiteral("target"), request.facts.target);
    card.insert(QStringLiteral("reason"), request.reason);
    if (const auto label = request.rememberLabel())
        card.insert(QStringLiteral("rememberLabel"), *label);
    if (request.remember == RememberKind::folder)
        card.insert(QStringLiteral("rememberNote"), request.facts.rememberNote.value_or(QString()));
    return card;
}

// ---------------------------------------------------------------------------------
// Checking

QCoro::Task<bool> ApprovalGate::intentCovers(ApprovalFacts facts, ApprovalRun run) {
    Completer<bool> done;
    const ClockTimeout limit(kIntentCheckTimeoutMs, [done] { completeLater(done, false); });
    spawn(askIntent(IntentCheck::instance(), run.personsMessages, facts, done));
    const bool covered = co_await done;
    co_return covered;
}

QCoro::Task<GateOutcome> ApprovalGate::check(ApprovalFacts facts, ApprovalRun run, QString kind, RunContext ctx,
                                             GateOptions options) {
    DevicePolicy &policy = DevicePolicy::instance();
    auto modeNow = policy.approvalModeNow();
    const ApprovalMode mode = co_await std::move(modeNow);
    const bool autoMode = mode == ApprovalMode::automatic && !options.forceAsk;
    const RememberedAnswers remembered = policy.remembered();
    ApprovalDecision decision = ApprovalPolicy::decide(facts, run.attended, autoMode, remembered, run.tainted);
    if (options.alwaysAsk && decision.isRun())
        decision = ApprovalDecision::askFirst(facts.reason.isEmpty() ? ApprovalPolicy::row(facts.approvalClass).label
                                                                     : ApprovalPolicy::sentence(facts.reason),
                                              std::nullopt, false);

    GateOutcome outcome;
    outcome.facts = facts;
    if (decision.isRun()) {
        outcome.allowed = true;
        co_return outcome;
    }
    if (decision.isRefuse()) {
        outcome.refused = true;
        outcome.reason = decision.reason;
        co_return outcome;
    }

    if (options.alreadyAsked) {
        outcome.allowed = true;
        co_return outcome;
    }
    // A wipe of a whole folder is counted on a worker: the folder may be large or slow.
    std::optional<Wipe> wipe;
    if (facts.approvalClass == ApprovalClass::wipe) {
        auto counting = wipeOfListedAside(facts);
        wipe = co_await std::move(counting);
    }
    if (saidYesToThis(facts, run, wipe)) {
        outcome.allowed = true;
        outcome.coveredByWords = true;
        co_return outcome;
    }
    const QString key = facts.askOncePerRun ? onceKey(facts) : QString();
    if (facts.askOncePerRun && run.approvedKeys && run.approvedKeys->contains(key)) {
        outcome.allowed = true;
        co_return outcome;
    }
    if (decision.outsideTextOnly) {
        auto asking = intentCovers(facts, run);
        const bool covered = co_await std::move(asking);
        if (covered) {
            outcome.allowed = true;
            outcome.coveredByWords = true;
            co_return outcome;
        }
    }

    const std::shared_ptr<CancellationToken> stop = currentToolCancel(ctx);
    if (stop && stop->isCancelled()) {
        outcome.answer = ApprovalAnswer::stopped;
        outcome.reason = decision.reason;
        co_return outcome;
    }

    ApprovalRequest request;
    request.id = kind + QString::fromUtf8("_") + QString::number(nextRequestUs());
    request.facts = facts;
    request.reason = options.note.isEmpty() ? decision.reason : decision.reason + u' ' + options.note;
    request.remember = options.alwaysAsk ? std::nullopt : decision.remember;
    request.run = run;
    request.kind = kind;
    if (options.onAsked)
        options.onAsked(request);

    // The person may stop just this step while the card waits.
    std::function<void()> noop = [] {};
    std::function<void()> release = onStepStop(ctx, noop);
    ApprovalAnswer answer = ApprovalAnswer::denied;
    try {
        auto putting = putToThePerson(request, options.timeoutMs, options.where, stop);
        answer = co_await std::move(putting);
    } catch (...) {
        release();
        throw;
    }
    release();

    if (answer == ApprovalAnswer::always && request.remember) {
        if (*request.remember == RememberKind::installs) {
            auto saving = policy.setAlwaysInstalls(true);
            co_await std::move(saving);
        } else if (facts.rememberNote && !facts.rememberNote->trimmed().isEmpty()) {
            auto saving = policy.allowFolderAlways(*facts.rememberNote);
            co_await std::move(saving);
        }
    }

    outcome.allowed = answer == ApprovalAnswer::allowed || answer == ApprovalAnswer::always;
    if (outcome.allowed && facts.askOncePerRun && run.approvedKeys)
        run.approvedKeys->insert(key);
    outcome.answer = answer;
    outcome.reason = decision.reason;
    outcome.approvalId = request.id;
    co_return outcome;
}

QCoro::Task<ApprovalAnswer> ApprovalGate::putToThePerson(ApprovalRequest request, qint64 timeoutMs, QString where,
                                                         std::shared_ptr<CancellationToken> stop) {
    QStringList detailParts{request.facts.what};
    if (!request.facts.target.trimmed().isEmpty())
        detailParts.append(request.facts.target);
    detailParts.append(request.reason);
    const QString detail = detailParts.join(QString::fromUtf8("\n\n"));
    const QString place = where.isEmpty() ? defaultPlace(request.kind) : where;

    Completer<ApprovalAnswer> ended;
    BrowserApprovalService::RaiseOptions raiseOptions;
    raiseOptions.requester = request.run.requester;
    raiseOptions.conversationId = request.run.conversationId;
    raiseOptions.agentId = request.run.agentId;
    raiseOptions.card = cardFields(request);
    raiseOptions.onAnswer = [ended](bool approved, bool always) mutable {
        ended.complete(!approved ? ApprovalAnswer::denied : always ? ApprovalAnswer::always : ApprovalAnswer::allowed);
        return nothingMore();
    };

    auto raising = BrowserApprovalService::instance().raise(request.facts.what, request.id, request.run.attended,
                                                            detail, {}, request.id, place, raiseOptions);
    const ApprovalReach reach = co_await std::move(raising);

    if (stop && stop->isCancelled()) {
        auto withdrawing = BrowserApprovalService::instance().withdraw(request.id);
        co_await std::move(withdrawing);
        co_return ApprovalAnswer::stopped;
    }
    const bool reached = request.run.attended ? reach.stored : reach.pushed;
    if (!reached) {
        auto closing = BrowserApprovalService::instance().close(request.id);
        co_await std::move(closing);
        co_return ApprovalAnswer::unreachable;
    }

    CancellationToken::ListenerId stopListener = 0;
    if (stop)
        stopListener = stop->onCancel([ended] { completeLater(ended, ApprovalAnswer::stopped); });
    ClockTimeout limit(timeoutMs, [ended] { completeLater(ended, ApprovalAnswer::timedOut); });

    ApprovalAnswer answer = ApprovalAnswer::timedOut;
    std::exception_ptr error;
    try {
        answer = co_await ended;
    } catch (...) {
        error = std::current_exception();
    }
    if (stop)
        stop->removeListener(stopListener);
    limit.stop();
    if (error)
        std::rethrow_exception(error);

    if (answer == ApprovalAnswer::stopped) {
        auto withdrawing = BrowserApprovalService::instance().withdraw(request.id);
        co_await std::move(withdrawing);
    } else if (answer == ApprovalAnswer::timedOut) {
        auto closing = BrowserApprovalService::instance().close(request.id);
        co_await std::move(closing);
    } else {
        auto settling = BrowserApprovalService::instance().settle(request.id);
        co_await std::move(settling);
    }
    co_return answer;
}

} // namespace qm
