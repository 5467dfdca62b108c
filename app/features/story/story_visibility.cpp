#include "features/story/story_visibility.h"

#include "features/story/story_service.h"
#include "foundation/async.h"

#include <QPointer>

namespace qm::story {

struct StoryPeopleQuestion::Pending {
    Completer<bool> answered;
};

StoryPeopleQuestion::StoryPeopleQuestion(QObject *parent) : QObject(parent) {}

StoryPeopleQuestion::~StoryPeopleQuestion() {
    if (m_pending)
        m_pending->answered.complete(false);
}

QString StoryPeopleQuestion::keepLabel() const {
    return m_editing ? QStringLiteral("Edit them out") : QStringLiteral("Keep private");
}

QString StoryPeopleQuestion::goLabel() const {
    return m_editing ? QStringLiteral("Save anyway") : QStringLiteral("Publish anyway");
}

QCoro::Task<bool> StoryPeopleQuestion::ask(QStringList people, bool editing) {
    if (m_closed)
        co_return false;
    if (m_pending)
        answer(false);
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    m_title = StoryService::peopleTitle(people);
    m_text = StoryService::peopleText(people, editing);
    m_editing = editing;
    Q_EMIT changed();
    auto waiting = pending->answered.future();
    const bool confirmed = co_await std::move(waiting);
    co_return confirmed;
}

void StoryPeopleQuestion::answer(bool confirmed) {
    if (!m_pending)
        return;
    const std::shared_ptr<Pending> pending = std::move(m_pending);
    m_pending.reset();
    Q_EMIT changed();
    pending->answered.complete(confirmed);
}

void StoryPeopleQuestion::close() {
    m_closed = true;
    answer(false);
}

namespace {

bool stillShown(const QPointer<StoryPeopleQuestion> &question) { return question && !question->closed(); }

} // namespace

QCoro::Task<bool> confirmPeople(StoryPeopleQuestion *question, QStringList people, bool editing) {
    auto asking = question->ask(std::move(people), editing);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

QCoro::Task<std::optional<bool>> applyStoryVisibility(StoryPeopleQuestion *questionPtr, StoryToast toast,
                                                      StoryKind kind, QString entityId, bool isPublic) {
    const QPointer<StoryPeopleQuestion> question(questionPtr);
    const QString fallback = QStringLiteral("Could not change who can play it.");
    auto setting = StoryService::setVisibility(kind, entityId, isPublic);
    VisibilityOutcome outcome = co_await std::move(setting);
    if (outcome.ok)
        co_return isPublic;
    if (!outcome.people.isEmpty() && stillShown(question)) {
        auto asking = confirmPeople(question, outcome.people, false);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed) {
            auto hiding = StoryService::setVisibility(kind, entityId, false);
            const VisibilityOutcome hidden = co_await std::move(hiding);
            if (hidden.ok)
                co_return false;
            outcome = hidden;
        } else {
            auto publishing = StoryService::setVisibility(kind, entityId, true, true);
            const VisibilityOutcome published = co_await std::move(publishing);
            if (published.ok)
                co_return true;
            outcome = published;
        }
    }
    if (toast)
        toast(outcome.error.value_or(fallback));
    co_return std::nullopt;
}

QCoro::Task<bool> saveStoryEdit(StoryPeopleQuestion *questionPtr, StoryToast toast,
                                std::function<QCoro::Task<void>(bool confirmPeople)> save) {
    const QPointer<StoryPeopleQuestion> question(questionPtr);
    QString refusal;
    QStringList people;
    try {
        auto saving = save(false);
        co_await std::move(saving);
        co_return true;
    } catch (const StoryEditError &e) {
        refusal = e.message();
        people = e.people();
    }
    if (!people.isEmpty() && stillShown(question)) {
        auto asking = confirmPeople(question, people, true);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed)
            co_return false;
        try {
            auto saving = save(true);
            co_await std::move(saving);
            co_return true;
        } catch (const StoryEditError &e) {
            refusal = e.message();
        }
    }
    if (toast)
        toast(refusal);
    co_return false;
}

} // namespace qm::story
