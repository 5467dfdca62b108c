#pragma once
// One preference question, and the catalogue of the five questions that the first
// run and the preference questions share. A question's text is also its key:
// answers are stored and matched by the exact text.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm {

struct PreferencesModel {
    QString question;
    QString description;
    QStringList options; // empty for a free-text question
    QString selectedAnswer;
    bool multiSelect = false;
    bool allowOther = false;

    // {"question", "description", "options", "selectedAnswer"} (the two flags are
    // not written).
    QVariantMap toJson() const;
    // The same with the flags, for the screens.
    QVariantMap toMap() const;
    bool isFreeText() const { return options.isEmpty(); }
};

class PreferencesCatalogue {
public:
    // The first question, the person's self-description (the first run's name screen
    // asks it as "Gender", with the same choices).
    static inline const QString kSelfDescriptionQuestion = QStringLiteral("Which option represents you best?");
    // A fresh list of the five questions, every answer empty.
    static QList<PreferencesModel> defaultQuestions();
    // The entry whose question is exactly text; throws std::logic_error naming the
    // text when the catalogue has none (the fixed screens ask only catalogue
    // questions).
    static PreferencesModel byQuestion(const QString &text);
    // The parts of an answer: split at ",", trimmed, empty parts dropped.
    static QStringList answerParts(const QString &answer);
};

} // namespace qm
