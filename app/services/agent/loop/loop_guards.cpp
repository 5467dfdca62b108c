#include "services/agent/loop/loop_guards.h"

#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/memory/todo_tree.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/tool_names.h"
#include "services/browser/linkedin_sponsor_browser.h"

#include <QRegularExpression>

namespace qm {

QString squashSpace(const QString &text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(space, QStringLiteral(" "));
    return out.trimmed();
}

bool FailedStepStreak::note(const QVariantMap &result) {
    if (stopped())
        return true;
    if (result.value(QStringLiteral("not_run")).toBool() || result.value(QStringLiteral("stopped_by_user")).toBool() ||
        result.value(QStringLiteral("awaiting_approval")).toBool())
        return stopped();
    if (!resultFailed(result)) {
        m_inRow = 0;
        return stopped();
    }
    ++m_inRow;
    QVariant reason = result.value(QStringLiteral("error"));
    if (reason.isNull())
        reason = result.value(QStringLiteral("message"));
    if (reason.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = reason.toMap();
        const QVariant message = map.value(QStringLiteral("message"));
        reason = message.isValid() && !message.isNull() ? message : reason;
    }
    QString reasonText;
    if (reason.typeId() == QMetaType::QVariantMap || reason.typeId() == QMetaType::QVariantList)
        reasonText = QString::fromUtf8(json::encode(reason));
    else if (!reason.isNull())
        reasonText = reason.toString();
    m_lastError = squashSpace(reasonText);
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString shape = m_lastError.toLower();
    shape.replace(digits, QStringLiteral("#"));
    shape = shape.left(160);
    if (!shape.isEmpty()) {
        const int count = ++m_repeats[shape];
        m_mostRepeats = std::max(m_mostRepeats, count);
    }
    return stopped();
}

QString FailedStepStreak::message() const {
    QString reason = m_lastError.isEmpty() ? QStringLiteral("the tool gave no reason") : m_lastError;
    if (reason.size() > 200)
        reason = reason.left(199) + QStringLiteral("…");
    const QString head = m_inRow < kLimit
                             ? QStringLiteral("Stopped: the same error came back %1 times").arg(m_mostRepeats)
                             : QStringLiteral("Stopped after %1 failed steps in a row").arg(m_inRow);
    return head + QStringLiteral(". Last error: ") + reason;
}

bool WaitingServerSteps::note(const QString &toolName, const QVariantMap &result) {
    if (!result.value(QStringLiteral("awaiting_approval")).toBool())
        return false;
    const QString id = result.value(QStringLiteral("approval_id")).toString().trimmed();
    if (id.isEmpty())
        return false;
    m_waiting.insert(toolName, id);
    return true;
}

std::optional<QVariantMap> WaitingServerSteps::refusal(const QString &toolName) const {
    if (!m_waiting.contains(toolName))
        return std::nullopt;
    return refusalResult(QStringLiteral("Not run: ") + toolName +
                         QStringLiteral(" already waits for the user's OK on its card in this chat. Do not call it "
                                        "again in this turn; carry on with what does not need it, or tell them in "
                                        "one sentence what needs their OK."));
}

QVariantMap refusalResult(const QString &error) {
    return {{QStringLiteral("success"), false}, {QStringLiteral("not_run"), true}, {QStringLiteral("error"), error}};
}

bool approvalDeclined(const QVariantMap &result) {
    const QString approval = result.value(QStringLiteral("approval")).toString();
    return approval == QLatin1String("denied") || approval == QLatin1String("timed_out") ||
           approval == QLatin1String("unreachable");
}

bool pendsDecision(const QVariantMap &result) {
    const QString status = result.value(QStringLiteral("status")).toString();
    return result.value(QStringLiteral("needs_input")).typeId() == QMetaType::QVariantMap ||
           result.value(QStringLiteral("awaiting_approval")).toBool() ||
           result.value(QStringLiteral("requires_approval")).toBool() || status == QLatin1String("needs_input") ||
           status == QLatin1String("waiting_for_approval");
}

QVariantMap resultBody(const QVariantMap &result) {
    const QVariant data = result.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap && !result.contains(QStringLiteral("say")) &&
        !result.contains(QStringLiteral("status")))
        return data.toMap();
    return result;
}

std::optional<QString> stopSayOf(const QVariantMap &result) {
    const QVariantMap body = resultBody(result);
    const QVariant say = body.value(QStringLiteral("say"));
    if (body.value(QStringLiteral("stopped")).toBool() && say.typeId() == QMetaType::QString &&
        !say.toString().trimmed().isEmpty())
        return say.toString().trimmed();
    return std::nullopt;
}

std::optional<QString> sayEndsTurn(const QString &toolName, const QVariantMap &result, int callsInRound,
                                   bool steerWaiting) {
    if (resultFailed(result))
        return std::nullopt;
    if (toolName == tools::kActivityRun)
        return stopSayOf(result);
    if (toolName == tools::kVideoRender && callsInRound == 1 && !steerWaiting) {
        const QVariantMap body = resultBody(result);
        const QVariant delivery = body.value(QStringLiteral("delivery"));
        const bool delivered = delivery.isValid() && !delivery.isNull() &&
                               !(delivery.typeId() == QMetaType::Bool && !delivery.toBool()) &&
                               !(delivery.typeId() == QMetaType::QString && delivery.toString().isEmpty()) &&
                               !(delivery.typeId() == QMetaType::QVariantMap && delivery.toMap().isEmpty());
        const QVariant say = body.value(QStringLiteral("say"));
        if (body.value(QStringLiteral("status")).toString() == QLatin1String("done") && delivered &&
            !body.value(QStringLiteral("post_asked")).toBool() && say.typeId() == QMetaType::QString &&
            !say.toString().trimmed().isEmpty())
            return say.toString().trimmed();
    }
    return std::nullopt;
}

QStringList personsWordsOf(const QVariantList &transcript, const QString &claimedAnswer, const QStringList &briefs,
                           bool claimedTurn) {
    QStringList openings;
    for (const QString &brief : briefs) {
        const QString t = brief.trimmed();
        if (t.size() < 20)
            continue;
        openings << t.left(400);
    }
    QStringList words;
    for (const QVariant &v : transcript) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("role")).toString() != QLatin1String("user"))
            continue;
        if (m.value(QStringLiteral("author")).toString().trimmed().startsWith(QLatin1String("system:")))
            continue;
        const QString content = scalarText(m.value(QStringLiteral("content")));
        const QString trimmed = content.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("EARLIER IN THIS CONVERSATION")))
            continue;
        if (claimedTurn && m.value(QStringLiteral("turn_start")).toBool())
            continue;
        bool brief = false;
        for (const QString &o : openings)
            brief = brief || trimmed.startsWith(o);
        if (brief)
            continue;
        words << content;
    }
    if (claimedTurn && !claimedAnswer.trimmed().isEmpty())
        words << claimedAnswer.trimmed();
    return words;
}

QString unfinishedNote(const QString &request, const QStringList &openSteps, bool personStopped) {
    QString note = personStopped ? QStringLiteral("The person stopped your previous turn before it finished.")
                                 : QStringLiteral("Your previous turn was stopped before it finished.");
    QString asked = squashSpace(request);
    if (asked.size() > 200)
        asked = asked.left(199) + QStringLiteral("…");
    note += QStringLiteral(" It had been asked: \"") + asked + QStringLiteral("\".");
    if (!openSteps.isEmpty()) {
        QStringList quoted;
        for (const QString &s : openSteps)
            quoted << QLatin1Char('"') + s + QLatin1Char('"');
        note += QStringLiteral(" Steps left open: ") + quoted.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    note += QStringLiteral(" The message you have now is a NEW request: answer it, and only it. Do NOT carry on with "
                           "the unfinished work unless this message asks you to.");
    if (!personStopped)
        note += QStringLiteral(" Tell the person ONCE, in one line at the end of your reply, that you stopped before "
                               "finishing it and that they can ask you to carry on.");
    return note;
}

QString withModelNotice(const QString &answer, const QString &notice) {
    if (notice.trimmed().isEmpty())
        return answer;
    // Views of the answer without its last spaces: a long answer is copied once, into
    // the answer with the notice.
    QStringView trimmedEnd(answer);
    while (!trimmedEnd.isEmpty() && trimmedEnd.back().isSpace())
        trimmedEnd.chop(1);
    if (trimmedEnd.endsWith(notice))
        return answer;
    if (trimmedEnd.trimmed().isEmpty())
        return notice;
    QString out;
    out.reserve(trimmedEnd.size() + 2 + notice.size());
    out.append(trimmedEnd).append(QStringLiteral("\n\n")).append(notice);
    return out;
}

QString planNote(const QString &block, bool replacesEarlier) {
    if (!replacesEarlier)
        return block;
    return QStringLiteral("YOUR TASK LIST NOW (this replaces every earlier copy above):\n") + block;
}

// ---- sponsor take-over --------------------------------------------------------------------------

// The sponsoring tool's own rules, so that the tracker and the tool say the same.
QString sponsorCampaignDigits(const QVariant &value) { return LinkedInSponsorBrowser::digits(value); }

QString sponsorGiveUpWords(const QString &campaignDigits, const QString &stuckError) {
    return LinkedInSponsorBrowser::giveUpWords(campaignDigits, stuckError);
}

namespace {
bool isBrowserStep(const QString &toolName) {
    return toolName == tools::kMcpCall || toolName == tools::kBrowserUse || toolName == tools::kBrowse;
}
} // namespace

void SponsorTakeover::note(const QString &toolName, const QVariantMap &arguments, const QVariantMap &result) {
    if (toolName == tools::kLinkedInSponsorBrowser) {
        if (result.value(QStringLiteral("stuck")) == QVariant(true)) {
            const QString campaign = sponsorCampaignDigits(arguments.value(QStringLiteral("campaign_id")));
            if (!m_stuck || campaign != m_campaign)
                m_tries = 0;
            m_stuck = true;
            m_campaign = campaign;
            const QVariant error = result.value(QStringLiteral("error"));
            m_stuckError = error.isValid() && !error.isNull() ? error.toString().trimmed() : QString();
        } else if (result.value(QStringLiteral("ok")) == QVariant(true)) {
            m_stuck = false;
        }
        return;
    }
    if (toolName == tools::kAdsManagement) {
        if (arguments.value(QStringLiteral("action")).toString() == QLatin1String("confirm_personal_post"))
            m_stuck = false;
        return;
    }
    if (m_stuck && isBrowserStep(toolName) && result.value(QStringLiteral("not_run")) != QVariant(true))
        ++m_tries;
}

std::optional<QVariantMap> SponsorTakeover::refusal(const QString &toolName) const {
    if (!m_stuck || m_tries < kLimit || !isBrowserStep(toolName))
        return std::nullopt;
    return refusalResult(QStringLiteral("Not run: the stuck LinkedIn step has had its tries on the page. Now ") +
                         sponsorGiveUpWords(m_campaign, m_stuckError));
}

// ---- coordinator endings ------------------------------------------------------------------------

namespace {
// The first candidate that, as text and trimmed, is neither empty nor "Completed".
QString firstQualifying(const QVariantList &candidates, const QString &fixed) {
    for (const QVariant &c : candidates) {
        if (!c.isValid() || c.isNull())
            continue;
        const QString text = (c.typeId() == QMetaType::QVariantMap || c.typeId() == QMetaType::QVariantList)
                                 ? QString::fromUtf8(json::encode(c))
                                 : c.toString();
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && trimmed != QLatin1String("Completed"))
            return trimmed;
    }
    return fixed;
}
} // namespace

std::optional<QString> coordinatorTurnEnd(const QString &toolName, const QVariantMap &arguments,
                                          const QVariantMap &result, const QString &stepText) {
    if (toolName == tools::kPublish && result.value(QStringLiteral("awaiting_approval")) == QVariant(true)) {
        const QString step = stepText.trimmed();
        if (!step.isEmpty() && step != QLatin1String("Completed"))
            return step;
        return QStringLiteral("The video is ready. Publish / Not now is waiting on its Activity card — it publishes as "
                              "soon as you approve.");
    }
    if (toolName != tools::kActivityRun || resultFailed(result))
        return std::nullopt;
    const QString status = result.value(QStringLiteral("status")).toString();
    const QVariant detail = arguments.value(QStringLiteral("detail"));
    if (status == QLatin1String("done"))
        return firstQualifying({stepText, detail}, QStringLiteral("Done — the result is saved on the Activity card."));
    if (status == QLatin1String("needs_input")) {
        QVariantList candidates{stepText};
        const QVariant needsInput = result.value(QStringLiteral("needs_input"));
        if (needsInput.typeId() == QMetaType::QVariantMap) {
            const QString brief = needsInput.toMap().value(QStringLiteral("brief")).toString().trimmed();
            if (!brief.isEmpty())
                candidates.append(brief);
        }
        candidates << arguments.value(QStringLiteral("needs")) << detail;
        return firstQualifying(candidates, QStringLiteral("Waiting for your answer in Activity."));
    }
    if (status == QLatin1String("failed"))
        return firstQualifying({stepText, arguments.value(QStringLiteral("error")), detail},
                               QStringLiteral("The task could not finish. Review it in Activity."));
    return std::nullopt;
}

// ---- plan note and linked jobs ------------------------------------------------------------------

std::optional<QVariantMap> planNoteMessage(const QVariantList &transcript, const QString &block) {
    static const QString mark = QStringLiteral("_qmPlan");
    bool anyEarlier = false;
    std::optional<QString> latest;
    for (const QVariant &v : transcript) {
        const QVariantMap m = v.toMap();
        if (m.value(mark) == QVariant(true)) {
            anyEarlier = true;
            latest = m.value(QStringLiteral("content")).toString();
        }
    }
    if (latest && (*latest == block || *latest == planNote(block, true)))
        return std::nullopt;
    return QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                       {QStringLiteral("content"), planNote(block, anyEarlier)},
                       {mark, true}};
}

namespace {
// A job id that names exactly one document under agent_jobs.
bool plainDocumentId(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}
QString jobPath(const QString &uid, const QString &jobId) {
    return QStringLiteral("users/") + uid + QStringLiteral("/agent_jobs/") + jobId;
}
} // namespace

QCoro::Task<QVariantMap> readLinkedJobsFromFirestore(QStringList jobIds) {
    QVariantMap out;
    auto &platform = platform::Platform::instance();
    const auto user = platform.auth().currentUser();
    if (!user || user->uid.isEmpty() || jobIds.isEmpty())
        co_return out;
    const QString uid = user->uid;
    for (const QString &id : jobIds.mid(0, 20)) {
        if (!plainDocumentId(id))
            continue;
        auto read = platform.documents().get(platform::DocumentStore::doc(jobPath(uid, id)));
        const platform::DocumentSnapshot snap = co_await std::move(read);
        if (snap.exists)
            out.insert(id, snap.data);
    }
    co_return out;
}

QCoro::Task<void> refreshLinkedJobs(TodoTree &tree, LinkedJobsReader reader) {
    const QStringList ids = tree.linkedJobIds();
    if (ids.isEmpty() || !reader)
        co_return;
    try {
        auto read = reader(ids);
        const QVariantMap records = co_await std::move(read);
        tree.applyJobStates(records);
    } catch (...) {
        // Best effort: the plan stays as it was.
    }
}

} // namespace qm
