#include "features/onboarding/onboarding_questions.h"

#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/clock.h"

namespace qm {

namespace {
const QString kLoudest = QStringLiteral("What is taking up the most room in your head right now?");
const QString kRevolves = QStringLiteral("What does your life revolve around?");
const QString kDifferent = QStringLiteral("What do you want to be different six months from now?");
const QString kTalk = QStringLiteral("How do you want me to talk to you?");
} // namespace

OnboardingQuestions::OnboardingQuestions(QObject *parent) : QObject(parent) {}

FirstTimeFlowController &OnboardingQuestions::controller() const { return *FirstTimeFlowController::registered(); }

void OnboardingQuestions::setFlow(const QString &flow) {
    QStringList texts;
    if (flow == QLatin1String("focus")) {
        m_step = 3;
        m_title = QStringLiteral("What is loudest right now?");
        m_subtitle =
            QStringLiteral("Pick everything that is true. This is what I will be listening for when you write.");
        texts = {kLoudest};
        m_ctaLabel = QStringLiteral("Continue");
    } else if (flow == QLatin1String("life")) {
        m_step = 4;
        m_title = QStringLiteral("What does your life revolve around?");
        m_subtitle = QStringLiteral("So the things I suggest fit the week you actually have.");
        texts = {kRevolves};
        m_ctaLabel = QStringLiteral("Continue");
    } else if (flow == QLatin1String("direction")) {
        m_step = 5;
        m_title = QStringLiteral("Where you are headed");
        m_subtitle = QStringLiteral("Last one. Then you meet your avatar.");
        texts = {kDifferent, kTalk};
        m_ctaLabel = QStringLiteral("Meet my avatar");
    } else {
        throw std::logic_error("not a question screen of the first run: " + flow.toStdString());
    }
    m_flow = flow;
    m_models.clear();
    m_other.clear();
    m_free.clear();
    for (const QString &text : texts)
        m_models.append(PreferencesCatalogue::byQuestion(text));
    // Earlier answers of this run show again.
    for (const PreferencesModel &model : m_models) {
        const QString stored = controller().answer(model.question);
        if (model.isFreeText()) {
            m_free.insert(model.question, stored);
        } else if (model.allowOther) {
            QStringList own;
            for (const QString &part : PreferencesCatalogue::answerParts(stored))
                if (!model.options.contains(part))
                    own << part;
            m_other.insert(model.question, own.join(QStringLiteral(", ")));
        }
    }
    Q_EMIT flowChanged();
    Q_EMIT answersChanged();
}

namespace {
// The words of a line without its closing full stop, for comparing two lines.
QString withoutFullStop(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}
} // namespace

QVariantList OnboardingQuestions::questions() const {
    QVariantList list;
    for (const PreferencesModel &model : m_models) {
        QVariantMap map = model.toMap();
        // A line that only repeats the screen's subtitle (on a screen of one question the
        // subtitle is that question's line, said a little longer) is shown once.
        const QString line = withoutFullStop(model.description);
        if (!line.isEmpty() && withoutFullStop(m_subtitle).startsWith(line, Qt::CaseInsensitive))
            map.insert(QStringLiteral("description"), QString());
        list.append(map);
    }
    return list;
}

QString OnboardingQuestions::nextScreen() const {
    if (m_flow == QLatin1String("focus"))
        return QStringLiteral("OnboardingQuestionFlow.life");
    if (m_flow == QLatin1String("life"))
        return QStringLiteral("OnboardingQuestionFlow.direction");
    return {};
}

QStringList OnboardingQuestions::parts(const QString &question) const {
    return PreferencesCatalogue::answerParts(controller().answer(question));
}

bool OnboardingQuestions::isChosen(const QString &question, const QString &option) const {
    return parts(question).contains(option);
}

void OnboardingQuestions::toggleOption(const QString &question, const QString &option) {
    for (const PreferencesModel &model : m_models) {
        if (model.question != question)
            continue;
        if (!model.multiSelect) {
            controller().setAnswer(question, option);
        } else {
            QStringList current = parts(question);
            if (current.contains(option))
                current.removeAll(option);
            else
                current.append(option);
            controller().setAnswer(question, current.join(QStringLiteral(", ")));
        }
        Q_EMIT answersChanged();
        return;
    }
}

void OnboardingQuestions::commitOther(const QString &question, const QString &text) {
    for (const PreferencesModel &model : m_models) {
        if (model.question != question)
            continue;
        QStringList kept;
        for (const QString &part : parts(question))
            if (model.options.contains(part))
                kept << part;
        kept << PreferencesCatalogue::answerParts(text);
        controller().setAnswer(question, kept.join(QStringLiteral(", ")));
        return;
    }
}

void OnboardingQuestions::setOtherText(const QString &question, const QString &text) {
    m_other.insert(question, text);
    commitOther(question, text);
    Q_EMIT answersChanged();
}

void OnboardingQuestions::setFreeText(const QString &question, const QString &text) {
    m_free.insert(question, text);
    Q_EMIT answersChanged();
}

QString OnboardingQuestions::hintFor(const QString &question) {
    if (question == kDifferent)
        return QStringLiteral("I want to have shipped the thing instead of talking about it.");
    return {};
}

bool OnboardingQuestions::isComplete() const {
    for (const PreferencesModel &model : m_models) {
        if (model.isFreeText()) {
            if (m_free.value(model.question).trimmed().isEmpty())
                return false;
        } else if (parts(model.question).isEmpty() &&
                   !(model.allowOther && !m_other.value(model.question).trimmed().isEmpty())) {
            return false;
        }
    }
    return true;
}

QString OnboardingQuestions::pressContinue() {
    if (!isComplete())
        return {};
    const qint64 now = Clock::instance().elapsedMs();
    if (m_lastContinueMs >= 0 && now - m_lastContinueMs < kContinueGuardMs)
        return {};
    m_lastContinueMs = now;
    for (const PreferencesModel &model : m_models) {
        if (model.isFreeText())
            controller().setAnswer(model.question, m_free.value(model.question).trimmed());
        else if (model.allowOther)
            commitOther(model.question, m_other.value(model.question));
    }
    if (!nextScreen().isEmpty())
        return QStringLiteral("next");
    controller().startGeneration();
    return QStringLiteral("finish");
}

} // namespace qm
