#pragma once
// One question screen of the first run (steps 3 to 5): which catalogue questions it
// asks, how a tap on a chip, the extra field and the free text change the answers
// kept in the first-run controller, when the screen is complete, and what its
// button does (a second press within 700 ms does nothing).
//
// The three screens of the flow: "focus" (what is loudest, step 3), "life" (what
// life revolves around, step 4) and "direction" (where you are headed, step 5, which
// starts the avatar's creation and leads to its confirmation).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "features/quizandknowledgecard/preferences_model.h"

namespace qm {

class FirstTimeFlowController;

class OnboardingQuestions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString flow READ flow WRITE setFlow NOTIFY flowChanged)
    Q_PROPERTY(QString title READ title NOTIFY flowChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY flowChanged)
    Q_PROPERTY(int step READ step NOTIFY flowChanged)
    Q_PROPERTY(QString ctaLabel READ ctaLabel NOTIFY flowChanged)
    Q_PROPERTY(QVariantList questions READ questions NOTIFY flowChanged)
    Q_PROPERTY(bool complete READ isComplete NOTIFY answersChanged)
public:
    static constexpr qint64 kContinueGuardMs = 700;

    explicit OnboardingQuestions(QObject *parent = nullptr);

    QString flow() const { return m_flow; }
    // "focus", "life" or "direction"; the screen's questions are read from the
    // catalogue (an unknown question is a programming error and throws).
    void setFlow(const QString &flow);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    int step() const { return m_step; }
    QString ctaLabel() const { return m_ctaLabel; }
    QVariantList questions() const;

    // The stored answer's parts.
    Q_INVOKABLE QStringList parts(const QString &question) const;
    Q_INVOKABLE bool isChosen(const QString &question, const QString &option) const;
    Q_INVOKABLE void toggleOption(const QString &question, const QString &option);
    // The extra field's text for the own entries of a question with allowOther.
    Q_INVOKABLE void setOtherText(const QString &question, const QString &text);
    Q_INVOKABLE QString otherText(const QString &question) const { return m_other.value(question); }
    Q_INVOKABLE void setFreeText(const QString &question, const QString &text);
    Q_INVOKABLE QString freeText(const QString &question) const { return m_free.value(question); }
    Q_INVOKABLE static QString hintFor(const QString &question);
    bool isComplete() const;

    // The button: "" when ignored (incomplete or within 700 ms of the last press),
    // else the stored answers are written and "next" (push the next screen) or
    // "finish" (the creation starts; open the confirmation screen).
    Q_INVOKABLE QString pressContinue();
    // The route and screen of the next question screen.
    Q_INVOKABLE QString nextRoute() const {
        return QStringLiteral("/onboarding-question-") + QString::number(m_step + 1);
    }
    Q_INVOKABLE QString nextScreen() const;

Q_SIGNALS:
    void flowChanged();
    void answersChanged();

private:
    void commitOther(const QString &question, const QString &text);
    FirstTimeFlowController &controller() const;

    QString m_flow;
    QString m_title;
    QString m_subtitle;
    int m_step = 0;
    QString m_ctaLabel;
    QList<PreferencesModel> m_models;
    QHash<QString, QString> m_other;
    QHash<QString, QString> m_free;
    qint64 m_lastContinueMs = -1;
};

} // namespace qm
