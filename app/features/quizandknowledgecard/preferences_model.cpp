#include "features/quizandknowledgecard/preferences_model.h"

#include <stdexcept>

namespace qm {

QVariantMap PreferencesModel::toJson() const {
    return QVariantMap{{QStringLiteral("question"), question},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("options"), options},
                       {QStringLiteral("selectedAnswer"), selectedAnswer}};
}

QVariantMap PreferencesModel::toMap() const {
    QVariantMap map = toJson();
    map.insert(QStringLiteral("multiSelect"), multiSelect);
    map.insert(QStringLiteral("allowOther"), allowOther);
    return map;
}

QList<PreferencesModel> PreferencesCatalogue::defaultQuestions() {
    return {
        {kSelfDescriptionQuestion,
         QStringLiteral("This helps us understand your perspective"),
         {QStringLiteral("Female"), QStringLiteral("Male"), QStringLiteral("Others"),
          QStringLiteral("Prefer not to say")},
         QString(),
         false,
         false},
        {QStringLiteral("What is taking up the most room in your head right now?"),
         QStringLiteral("Pick everything that is true. This is what I will be listening for."),
         {QStringLiteral("Work or career"), QStringLiteral("Money"), QStringLiteral("My body or health"),
          QStringLiteral("A relationship"), QStringLiteral("Family"), QStringLiteral("Where my life is going"),
          QStringLiteral("Something I am making"), QStringLiteral("Feeling alone"),
          QStringLiteral("A decision I keep postponing")},
         QString(),
         true,
         false},
        {QStringLiteral("What does your life revolve around?"),
         QStringLiteral("Pick what fits. Add your own if it is not here."),
         {QStringLiteral("Sports"), QStringLiteral("Movies"), QStringLiteral("Fitness"),
          QStringLiteral("School or career"), QStringLiteral("Adventure"), QStringLiteral("Partying"),
          QStringLiteral("Friends")},
         QString(),
         true,
         true},
        {QStringLiteral("What do you want to be different six months from now?"),
         QStringLiteral("One sentence. It does not have to be impressive — just true."),
         {},
         QString(),
         false,
         false},
        {QStringLiteral("How do you want me to talk to you?"),
         QStringLiteral("You can change this any time in Settings."),
         {QStringLiteral("Straight and direct"), QStringLiteral("Warm and gentle"), QStringLiteral("Push me"),
          QStringLiteral("Mostly just listen")},
         QString(),
         false,
         false},
    };
}

PreferencesModel PreferencesCatalogue::byQuestion(const QString &text) {
    for (const PreferencesModel &model : defaultQuestions())
        if (model.question == text)
            return model;
    throw std::logic_error("not a question of the catalogue: " + text.toStdString());
}

QStringList PreferencesCatalogue::answerParts(const QString &answer) {
    QStringList parts;
    for (const QString &part : answer.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts;
}

} // namespace qm
