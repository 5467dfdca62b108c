#include "features/main/view/search_agent/thread/agent_turn_rows.h"

#include "models/agent/post_draft_card.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/loop/turn_text.h"

#include <QHash>
#include <QRegularExpression>

namespace qm {

namespace {

const QRegularExpression &paragraphBreak() {
    static const QRegularExpression re(QStringLiteral("\\n\\s*\\n"));
    return re;
}

QString &imageHost() {
    static QString host = QStringLiteral("oaidalleapiprodscus.blob.core.windows.net");
    return host;
}

QString lowerTrimmed(const QString &s) { return s.trimmed().toLower(); }

QString gateIdentity(const FlowGateEvent &gate) {
    const QString approval = gate.approvalId.value_or(QString()).trimmed();
    if (!approval.isEmpty())
        return approval;
    const QString event = gate.eventId.value_or(QString()).trimmed();
    if (!event.isEmpty())
        return event;
    return QString::number(qHash(gate.brief), 16);
}

QVariantMap mediaMap(const MediaGeneratedEvent &media) {
    QVariantMap map = media.toJson();
    map.insert(QStringLiteral("kind"), normalizeAgentMediaKind(media.mediaType, media.url));
    return map;
}

} // namespace

// ---- transcript -----------------------------------------------------------------------

void AgentTurnTranscript::addActivity(const AnswerEventPtr &event) {
    if (endsInActivity()) {
        m_rows.last().activity.append(event);
        return;
    }
    Row row;
    row.isActivity = true;
    row.activity.append(event);
    m_rows.append(std::move(row));
}

void AgentTurnTranscript::appendText(const QString &text, bool startsBlock) {
    if (text.isEmpty())
        return;
    if (!m_rows.isEmpty() && !m_rows.last().isActivity &&
        (!startsBlock || QStringView(m_rows.last().text).trimmed().isEmpty())) {
        m_rows.last().text += text;
        return;
    }
    Row row;
    row.text = text;
    m_rows.append(std::move(row));
}

void AgentTurnTranscript::applyFullResponse(const QString &full) {
    const QString soFar = textSoFar();
    if (full == soFar)
        return;
    if (!soFar.isEmpty() && full.startsWith(soFar)) {
        appendText(full.mid(soFar.size()));
        return;
    }
    for (Row &row : m_rows) {
        if (!row.isActivity)
            row.text.clear();
    }
    appendText(full);
}

void AgentTurnTranscript::appendTail(const QString &answer) {
    const QString soFar = textSoFar();
    if (soFar.isEmpty() && !answer.isEmpty())
        appendText(answer);
    else if (answer.size() > soFar.size() && answer.startsWith(soFar))
        appendText(answer.mid(soFar.size()));
}

QString AgentTurnTranscript::textSoFar() const {
    // One text row (a plain answer) is the text itself, shared rather than copied: a
    // long answer is not copied again on every piece that streams in.
    const Row *only = nullptr;
    int texts = 0;
    for (const Row &row : m_rows) {
        if (!row.isActivity && !row.text.isEmpty()) {
            only = &row;
            ++texts;
        }
    }
    if (texts <= 1)
        return only ? only->text : QString();
    QString out;
    for (const Row &row : m_rows) {
        if (!row.isActivity)
            out += row.text;
    }
    return out;
}

QStringList AgentTurnTranscript::textSegments() const {
    QStringList out;
    for (const Row &row : m_rows) {
        if (!row.isActivity && !row.text.isEmpty())
            out.append(row.text);
    }
    return out;
}

QString AgentTurnTranscript::displayText() const { return joinTurnText(textSegments()); }

QList<AnswerEventPtr> AgentTurnTranscript::activity() const {
    QList<AnswerEventPtr> out;
    for (const Row &row : m_rows)
        out.append(row.activity);
    return out;
}

QString joinTurnText(const QStringList &segments) {
    QString result;
    for (const QString &segment : segments) {
        if (segment.isEmpty())
            continue;
        if (QStringView(result).trimmed().isEmpty())
            result = segment;
        else
            result += turnTextSeam(result, segment) + segment;
    }
    return result;
}

// ---- text filters -----------------------------------------------------------------------

QStringList SourceRepeats::words(const QString &text) {
    static const QRegularExpression notWord(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"));
    QString t = text.toLower();
    t.replace(notWord, QStringLiteral(" "));
    t = t.trimmed();
    if (t.isEmpty())
        return {};
    return t.split(QLatin1Char(' '));
}

int SourceRepeats::longestRun(const QStringList &words, const QHash<QString, QList<int>> &positions) {
    int best = 0;
    QHash<int, int> previous; // source position -> run ending there for the previous word
    for (const QString &word : words) {
        QHash<int, int> current;
        for (int p : positions.value(word)) {
            const int run = previous.value(p - 1, 0) + 1;
            current.insert(p, run);
            best = std::max(best, run);
        }
        previous = std::move(current);
    }
    return best;
}

QString SourceRepeats::without(const QString &text, const QString &source) {
    const QStringList sourceWords = words(source);
    if (sourceWords.isEmpty() || text.trimmed().isEmpty())
        return text;
    QHash<QString, QList<int>> positions;
    for (int i = 0; i < sourceWords.size(); ++i)
        positions[sourceWords.at(i)].append(i);
    const QStringList paragraphs = text.split(paragraphBreak());
    QList<bool> marked(paragraphs.size(), false);
    int total = 0;
    for (int i = 0; i < paragraphs.size(); ++i) {
        const QStringList w = words(paragraphs.at(i));
        if (w.size() < 3)
            continue;
        const int run = longestRun(w, positions);
        if (run >= 3 && run >= 0.8 * w.size()) {
            marked[i] = true;
            total += run;
        }
    }
    if (total == 0 || total < 0.6 * sourceWords.size())
        return text;
    QStringList kept;
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (!marked.at(i))
            kept.append(paragraphs.at(i));
    }
    return kept.join(QStringLiteral("\n\n"));
}

QString withoutDraftRepeats(const QString &text, const QList<PostDraftEvent> &drafts) {
    static const QRegularExpression marks(QStringLiteral("[*_#>\\s:]"));
    QStringList kept;
    for (const QString &paragraph : text.split(paragraphBreak())) {
        QString bare = paragraph;
        bare.remove(marks);
        bare = bare.toLower();
        if (bare == QLatin1String("postdraft") || bare == QLatin1String("draft"))
            continue;
        kept.append(paragraph);
    }
    QString out = kept.join(QStringLiteral("\n\n"));
    for (const PostDraftEvent &draft : drafts) {
        if (draft.caption.simplified().size() >= 20)
            out = SourceRepeats::without(out, draft.caption);
    }
    return out;
}

QString withoutMediaStatusLine(const QString &text) {
    if (!text.contains(QLatin1String("appear here")))
        return text;
    static const QRegularExpression line(
        QStringLiteral("^[ \\t]*Making (?:your picture|your song|your video|your media|the change|it)[ \\t]*"
                       "[-\u2013\u2014][ \\t]*it will appear here(?: in about \\d+ (?:seconds?|minutes?))?"
                       "(?: when it['\u2019]s ready)?[ \\t]*\\.?[ \\t]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QString out = text;
    out.remove(line);
    if (out == text)
        return text;
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    out.replace(manyBreaks, QStringLiteral("\n\n"));
    return out.trimmed();
}

QString withoutScriptRepeats(const QString &text, const QString &script) {
    return SourceRepeats::without(text, script);
}

bool holdsFullCard(const QString &type, const QString &id, bool live, const QList<QVariantList> &storedEvents,
                   const QString &turnKey) {
    const bool script = type == QLatin1String("record_video");
    if (script && id.isEmpty())
        return true;
    const auto isTurn = [&turnKey](qsizetype index) {
        const QString key = QStringLiteral("turn_%1").arg(index);
        return turnKey == key || turnKey == key + QStringLiteral("_fallback");
    };
    if (live) {
        return turnKey == QLatin1String("live") || turnKey == QLatin1String("streaming") ||
               (!storedEvents.isEmpty() && isTurn(storedEvents.size() - 1));
    }
    const QStringList keys = script ? QStringList{QStringLiteral("scriptId"), QStringLiteral("script_id")}
                                    : QStringList{QStringLiteral("draft_id"), QStringLiteral("draftId")};
    for (qsizetype i = storedEvents.size() - 1; i >= 0; --i) {
        for (const QVariant &value : storedEvents.at(i)) {
            const QVariantMap map = value.toMap();
            if (map.value(QStringLiteral("type")).toString() != type)
                continue;
            QString stored;
            for (const QString &key : keys) {
                if (map.contains(key)) {
                    stored = map.value(key).toString();
                    break;
                }
            }
            if (stored == id)
                return isTurn(i);
        }
    }
    return true;
}

bool isToolRunningStatus(const QString &status) {
    static const QSet<QString> running = {QStringLiteral("running"),    QStringLiteral("pending"),
                                          QStringLiteral("processing"), QStringLiteral("queued"),
                                          QStringLiteral("started"),    QStringLiteral("in_progress")};
    return running.contains(lowerTrimmed(status));
}

bool isToolFailedStatus(const QString &status) {
    static const QSet<QString> failed = {QStringLiteral("failed"),    QStringLiteral("error"),
                                         QStringLiteral("cancelled"), QStringLiteral("canceled"),
                                         QStringLiteral("timeout"),   QStringLiteral("timed_out")};
    return failed.contains(lowerTrimmed(status));
}

// ---- the turn -------------------------------------------------------------------------------

QString AgentTurnRows::temporaryImageHost() { return imageHost(); }
void AgentTurnRows::setTemporaryImageHost(const QString &host) { imageHost() = host; }

TurnBuild AgentTurnRows::build(const TurnRowsInput &in) {
    TurnBuild out;
    const QList<AnswerEventPtr> &events = in.events;

    // Media already delivered: by execution id, and by kind.
    QSet<QString> delivered;
    QSet<QString> deliveredKinds;
    for (const AnswerEventPtr &e : events) {
        if (const auto *media = eventAs<MediaGeneratedEvent>(e); media && !media->url.isEmpty()) {
            const QString exec = media->executionId.value_or(QString());
            if (!exec.isEmpty())
                delivered.insert(exec);
            delivered.insert(media->url);
            deliveredKinds.insert(normalizeAgentMediaKind(media->mediaType, media->url));
        }
    }

    const bool stoppedText = !in.streaming && TurnStopped::endsWithMarker(in.answerText);
    AgentTurnTranscript transcript;
    QSet<QString> seenGates;
    bool signInShown = false;
    QList<PostDraftEvent> drafts;
    std::optional<RecordVideoEvent> script;
    QList<TurnPart> gates;
    QList<TurnPart> mediaCards;
    QList<TurnPart> avatarSections;
    QStringList followUps;

    for (qsizetype pos = 0; pos < events.size(); ++pos) {
        const AnswerEventPtr &event = events.at(pos);
        if (const auto *gate = eventAs<FlowGateEvent>(event)) {
            const QString approval = gate->approvalId.value_or(QString()).trimmed();
            if (!approval.isEmpty()) {
                if (seenGates.contains(approval))
                    continue;
                seenGates.insert(approval);
            }
            // The whole gate, as the card reads it (its editor document, the chosen
            // option, an error, a review's preview and media, when it lapses), with the
            // flat names the row reads beside it.
            QVariantMap data = gate->toJson().value(QStringLiteral("gate")).toMap();
            data.insert(QStringLiteral("title"), gate->title.value_or(QString()));
            data.insert(QStringLiteral("kind"), gate->kind.value_or(QString()));
            data.insert(QStringLiteral("approvalId"), gate->approvalId.value_or(QString()));
            data.insert(QStringLiteral("eventId"), gate->eventId.value_or(QString()));
            data.insert(QStringLiteral("activityId"), gate->activityId.value_or(QString()));
            data.insert(QStringLiteral("questionId"), gate->questionId.value_or(QString()));
            data.insert(QStringLiteral("canAnswer"), gate->canAnswer());
            data.insert(QStringLiteral("stopped"), stoppedText);
            gates.append({QStringLiteral("gate"), QStringLiteral("gate_") + gateIdentity(*gate), data});
        } else if (const auto *video = eventAs<RecordVideoEvent>(event)) {
            if (!script)
                script = *video;
        } else if (const auto *draft = eventAs<PostDraftEvent>(event)) {
            bool known = false;
            for (const PostDraftEvent &d : drafts)
                known = known || d.draftId == draft->draftId;
            if (!known)
                drafts.append(*draft);
        } else if (const auto *full = eventAs<FullResponseEvent>(event)) {
            transcript.applyFullResponse(full->content);
        } else if (const auto *avatars = eventAs<AvatarResultsEvent>(event)) {
            if (!avatars->avatars.empty()) {
                QVariantList list;
                for (const AvatarResult &a : avatars->avatars)
                    list.append(a.toJson());
                avatarSections.append({QStringLiteral("avatars"),
                                       QStringLiteral("avatars_%1_%2").arg(avatars->avatars.size()).arg(pos),
                                       {{QStringLiteral("avatars"), list}}});
            }
        } else if (const auto *follow = eventAs<FollowupEvent>(event)) {
            followUps.append(follow->questions);
        } else if (const auto *media = eventAs<MediaGeneratedEvent>(event)) {
            const QString host = imageHost();
            if (!host.isEmpty() && media->url.contains(host))
                continue;
            if (media->url.isEmpty() && media->localPath.value_or(QString()).isEmpty())
                continue;
            const QString id = media->url.isEmpty() ? *media->localPath : media->url;
            mediaCards.append({QStringLiteral("media"), QStringLiteral("media_") + id, mediaMap(*media)});
        } else if (const auto call = eventCast<ToolCallEvent>(event)) {
            transcript.addActivity(event);
            const QString name = call->toolName.toLower();
            const bool mediaWord = name.contains(QLatin1String("image")) || name.contains(QLatin1String("music")) ||
                                   name.contains(QLatin1String("audio")) || name.contains(QLatin1String("video"));
            if (!mediaWord && !name.contains(QLatin1String("generate")))
                continue;
            const QString kind = (name.contains(QLatin1String("music")) || name.contains(QLatin1String("audio")))
                                     ? QStringLiteral("music")
                                 : name.contains(QLatin1String("video")) ? QStringLiteral("video")
                                                                         : QStringLiteral("image");
            const bool running = isToolRunningStatus(call->status);
            const bool completed = call->status == QLatin1String("completed");
            const QString exec = call->executionId.value_or(QString());
            const bool isDelivered = !exec.isEmpty() && delivered.contains(exec);
            const bool kindDelivered = deliveredKinds.contains(kind);
            const bool tracked = !exec.isEmpty() && in.trackedExecutions.contains(exec);
            const QString callId = exec.isEmpty() && call->arguments
                                       ? call->arguments->value(QStringLiteral("call_id")).toString()
                                       : QString();
            bool finishedLater = false;
            if (exec.isEmpty()) {
                for (qsizetype j = pos + 1; j < events.size() && !finishedLater; ++j) {
                    const auto *later = eventAs<ToolCallEvent>(events.at(j));
                    if (!later || later->toolName != call->toolName ||
                        !later->executionId.value_or(QString()).isEmpty())
                        continue;
                    if (!callId.isEmpty() &&
                        (!later->arguments || later->arguments->value(QStringLiteral("call_id")).toString() != callId))
                        continue;
                    finishedLater = !isToolRunningStatus(later->status);
                }
            }
            const bool stale = !in.streaming && !tracked && in.sentAt && in.now.isValid() &&
                               in.sentAt->msecsTo(in.now) > 20 * 60 * 1000;
            const bool placeholder = ((running && !completed && !finishedLater && !stale) || tracked) && !isDelivered &&
                                     (!exec.isEmpty() || !callId.isEmpty() || !kindDelivered);
            const QString key = !exec.isEmpty() ? exec : in.turnKey + QStringLiteral("_%1").arg(pos);
            if (placeholder) {
                QString placeholderKind;
                if (name.contains(QLatin1String("image")))
                    placeholderKind = QStringLiteral("image");
                else if (kind == QLatin1String("music"))
                    placeholderKind = QStringLiteral("music");
                else if (name.contains(QLatin1String("video")))
                    placeholderKind = QStringLiteral("video");
                if (!placeholderKind.isEmpty()) {
                    QVariantMap data{{QStringLiteral("kind"), placeholderKind}};
                    if (placeholderKind == QLatin1String("image") && call->arguments &&
                        call->arguments->contains(QStringLiteral("aspect_ratio")))
                        data.insert(QStringLiteral("aspectRatio"),
                                    call->arguments->value(QStringLiteral("aspect_ratio")).toString());
                    if (placeholderKind == QLatin1String("video")) {
                        data.insert(QStringLiteral("text"), QStringLiteral("Rendering your video…"));
                        data.insert(QStringLiteral("aspectRatio"), QStringLiteral("16:9"));
                    }
                    mediaCards.append({QStringLiteral("mediaPlaceholder"), QStringLiteral("placeholder_") + key, data});
                }
                if (mediaWord)
                    out.making.append(call);
            } else if (isToolFailedStatus(call->status) && !isDelivered && !(exec.isEmpty() && kindDelivered)) {
                const QString headKind = normalizeAgentMediaKind(call->toolName, QString());
                const QString shown = (headKind == QLatin1String("image") || headKind == QLatin1String("music") ||
                                       headKind == QLatin1String("video"))
                                          ? headKind
                                          : call->toolName.trimmed().toLower();
                mediaCards.append({QStringLiteral("mediaError"),
                                   QStringLiteral("media_error_") + (!exec.isEmpty() ? exec : QString::number(pos)),
                                   {{QStringLiteral("headline"), QStringLiteral("Couldn't make the ") + shown},
                                    {QStringLiteral("preview"), call->resultPreview.value_or(QString()).trimmed()},
                                    {QStringLiteral("toolName"), call->toolName},
                                    {QStringLiteral("executionId"), exec}}});
            }
        } else if (eventAs<ThinkingStepEvent>(event)) {
            transcript.addActivity(event);
        } else if (const auto *steps = eventAs<ThinkingStepsEvent>(event)) {
            for (const ThinkingStep &step : steps->steps)
                transcript.addActivity(makeEvent<ThinkingStepEvent>(step, 0, 0));
        } else if (const auto *signIn = eventAs<SignInNeededEvent>(event)) {
            if (!signInShown) {
                signInShown = true;
                gates.append({QStringLiteral("signIn"),
                              QStringLiteral("sign_in_again"),
                              {{QStringLiteral("message"), signIn->message}}});
            }
        } else if (const auto *chunk = eventAs<ChunkEvent>(event)) {
            transcript.appendText(chunk->text, chunk->startsBlock);
        }
    }

    transcript.appendTail(in.answerText);
    out.textSoFar = transcript.textSoFar();
    QString display = transcript.displayText();
    if (!mediaCards.isEmpty())
        display = withoutMediaStatusLine(display);
    if (!drafts.isEmpty())
        display = withoutDraftRepeats(display, drafts);
    if (script)
        display = withoutScriptRepeats(display, script->script);
    out.displayText = display;

    // The rows.
    const QList<AnswerEventPtr> activity = transcript.activity();
    const QList<ActivityItem> items = AgentActivityLog::buildItems(activity);
    if (!items.isEmpty()) {
        const bool live = in.streaming && transcript.endsInActivity();
        const bool finished = !in.streaming;
        const bool stopped = !in.streaming && TurnStopped::endsWithMarker(display);
        const QList<ActivityItem> shown = (stopped && !live) ? AgentActivityLog::stoppedWithTurn(items) : items;
        const QSet<QString> making = AgentActivityLog::makingKeys(out.making);
        QVariantList itemMaps;
        QStringList usage;
        bool failed = false;
        QString lastRunning;
        for (const ActivityItem &item : shown) {
            if (item.status == ActivityStatus::running)
                lastRunning = item.id;
        }
        QVariantMap shot;
        for (const ActivityItem &item : shown) {
            if (item.isCost()) {
                usage.append(item.label);
                continue;
            }
            failed = failed || item.status == ActivityStatus::failed;
            QVariantMap map = item.toMap();
            const bool isMaking = making.contains(item.id);
            const ActivityTool step = item.asTool(!live, isMaking);
            map.insert(QStringLiteral("step"), step.status);
            map.insert(QStringLiteral("line"), stepLine(step, item.label));
            map.insert(QStringLiteral("current"), live && item.id == lastRunning);
            map.insert(QStringLiteral("failureLine"), step.status == QLatin1String("error")
                                                          ? AgentActivityLog::failureLine(item.errorText)
                                                          : QString());
            itemMaps.append(map);
        }
        for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
            if (!it->image.isEmpty()) {
                shot = {{QStringLiteral("image"), it->image}, {QStringLiteral("label"), it->label}};
                break;
            }
        }
        const QString header = live ? AgentActivityLog::liveText(shown)
                                    : AgentActivityLog::closedText(shown, in.turnStartMs, finished, making);
        out.rows.append({QStringLiteral("activity"),
                         QStringLiteral("activity_") + in.turnKey,
                         {{QStringLiteral("items"), itemMaps},
                          {QStringLiteral("header"), header},
                          {QStringLiteral("live"), live},
                          {QStringLiteral("finished"), finished},
                          {QStringLiteral("stopped"), stopped},
                          {QStringLiteral("failed"), failed && !live},
                          {QStringLiteral("shot"), live ? shot : QVariantMap()},
                          {QStringLiteral("usage"), usage},
                          {QStringLiteral("stoppedWord"), AgentActivityLog::stoppedStepWord()}}});
    } else if (in.streaming && !activity.isEmpty() && QStringView(display).trimmed().isEmpty()) {
        out.rows.append({QStringLiteral("waiting"), QStringLiteral("activity_shimmer"), {}});
    }
    if (in.hasApprovals && (!in.streaming || (!activity.isEmpty() && transcript.endsInActivity())) &&
        (!activity.isEmpty() || !QStringView(display).trimmed().isEmpty()))
        out.rows.append({QStringLiteral("approvals"), QStringLiteral("approvals_") + in.turnKey, in.approvalsWindow});
    // A failed turn's words are its failure card's: the answer's text does not say them
    // a second time above the card.
    const QString failureWords = in.streaming ? QString() : in.failureMessage.trimmed();
    if (!failureWords.isEmpty() && display.trimmed().endsWith(failureWords))
        display = display.trimmed().chopped(failureWords.size()).trimmed();
    if (!QStringView(display).trimmed().isEmpty()) {
        QVariantMap text{{QStringLiteral("text"), display}, {QStringLiteral("footer"), !in.streaming}};
        if (in.sentAt)
            text.insert(QStringLiteral("sentAt"), *in.sentAt);
        out.rows.append({QStringLiteral("text"), QStringLiteral("turn_text_") + in.turnKey, text});
    }
    out.waiting = in.streaming && out.rows.isEmpty();
    if (!in.failureMessage.isEmpty() && !in.streaming)
        out.failure = in.failureMessage;

    // The cards, in the order the box draws them.
    for (const PostDraftEvent &d : drafts) {
        QVariantMap card = d.toJson();
        card.insert(QStringLiteral("platformLabel"), PostDraftCard::platformLabel(d.platforms));
        out.cards.append({QStringLiteral("postDraft"), QStringLiteral("post_draft_") + d.draftId, card});
    }
    if (script)
        out.cards.append({QStringLiteral("script"),
                          QStringLiteral("script_card_") + (script->scriptId.isEmpty() ? in.turnKey : script->scriptId),
                          script->toJson()});
    out.cards.append(gates);
    out.cards.append(mediaCards);
    out.cards.append(avatarSections);

    if (in.latest) {
        QSet<QString> seen;
        for (const QString &q : followUps) {
            const QString t = q.trimmed();
            if (t.isEmpty() || seen.contains(t.toLower()))
                continue;
            seen.insert(t.toLower());
            out.followUps.append(t);
        }
    }
    return out;
}

} // namespace qm
