#include "common/creation_flow/creation_flow_prefs.h"

#include <QJSValue>

#include <array>
#include <initializer_list>
#include <vector>

namespace qm {

namespace {

struct KeywordRow {
    const char *mood;
    std::initializer_list<const char *> fragments;
};

// Fragments of emotions and keywords that point to a music mood, in order.
const std::array<KeywordRow, 8> kMusicKeywords = {{
    {"Happy", {"joy", "happy", "cheer", "glad"}},
    {"Sad", {"sad", "sorrow", "grief", "lonely", "depress"}},
    {"Motivational", {"motivat", "determin", "ambit", "drive"}},
    {"Peaceful", {"calm", "peace", "serene", "relax", "zen", "anxiet"}},
    {"Energetic", {"energ", "excit", "pump"}},
    {"Melancholic", {"melanchol", "nostalg", "wistful"}},
    {"Uplifting", {"hope", "grateful", "gratitude", "proud"}},
    {"Reflective", {"reflect", "thoughtful", "contempl", "introspect"}},
}};

// Fragments that score a video mood identifier, in order.
const std::array<KeywordRow, 37> kVideoKeywords = {{
    {"inspirational", {"inspire", "hope", "hopeful", "grateful", "gratitude", "faith", "motivat", "uplift", "empower"}},
    {"dramatic", {"dramatic", "intense", "anger", "angry", "frustrat", "conflict", "tension"}},
    {"vulnerable",
     {"vulnerab", "sad", "grief", "loss", "hurt", "cry", "lonely", "anxiet", "fear", "scared", "worried"}},
    {"triumphant", {"triumph", "proud", "win", "success", "achiev", "celebrat", "joy", "happy"}},
    {"mysterious", {"myster", "curious", "confus", "unknown", "strange", "weird"}},
    {"humorous", {"humor", "humour", "funny", "laugh", "silly", "joke"}},
    {"excited", {"excit", "energ", "thrill", "pump", "hype"}},
    {"crazy", {"wild", "chaos", "crazy", "insane"}},
    {"dark", {"dark", "heavy", "bleak", "despair"}},
    {"nostalgic", {"nostalg", "memory", "past", "remember", "calm", "peace", "serene"}},
    {"relatable", {"relat", "real", "honest", "authentic"}},
    {"wholesome", {"wholesome", "warm", "kind", "gentle"}},
    {"suspenseful", {"suspense", "tension", "thrill"}},
    {"empowering", {"empower", "strong", "confident"}},
    {"eerie", {"eerie", "creepy", "spooky"}},
    {"energetic", {"energ", "excit", "active"}},
    {"chill", {"chill", "calm", "relax", "laid"}},
    {"passionate", {"passion", "intense", "fire"}},
    {"thoughtful", {"thought", "reflect", "deep"}},
    {"sarcastic", {"sarcastic", "irony", "wit"}},
    {"cinematic", {"cinematic", "movie", "film"}},
    {"dreamy", {"dream", "soft", "ethereal"}},
    {"colorful", {"color", "vibrant", "bright"}},
    {"minimal", {"minimal", "simple", "clean"}},
    {"psychedelic", {"psychedelic", "trippy"}},
    {"demo", {"demo", "show"}},
    {"benefits", {"benefit", "value"}},
    {"comparison", {"compar", "versus", "vs "}},
    {"launch", {"launch", "new", "release"}},
    {"general", {"general", "everyone"}},
    {"beginners", {"beginner", "start", "newbie"}},
    {"intermediate", {"intermediate"}},
    {"professional", {"professional", "expert", "pro"}},
    {"positive", {"positive", "good", "great", "love"}},
    {"mixed", {"mixed", "complicated", "unsure"}},
    {"transformative", {"transform", "change", "growth", "heal"}},
    {"surprising", {"surpris", "shock", "unexpected"}},
}};

QString normalized(const QString &text) { return text.trimmed().toLower(); }

QVariant plain(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// Either text contains the other (the loose match of both resolvers).
std::optional<QString> looseMatch(const QStringList &signalTexts, const QStringList &choices) {
    for (const QString &signal : signalTexts) {
        const QString s = normalized(signal);
        for (const QString &choice : choices) {
            const QString c = normalized(choice);
            if (s.contains(c) || c.contains(s))
                return choice;
        }
    }
    return std::nullopt;
}

std::optional<QString> exactMatch(const QStringList &signalTexts, const QStringList &choices) {
    for (const QString &signal : signalTexts) {
        const QString s = normalized(signal);
        for (const QString &choice : choices) {
            if (s == normalized(choice))
                return choice;
        }
    }
    return std::nullopt;
}

std::optional<QString> answerIn(const QVariant &field) {
    const QVariant value = plain(field);
    if (value.metaType().id() != QMetaType::QVariantList && value.metaType().id() != QMetaType::QStringList)
        return std::nullopt;
    for (const QVariant &item : value.toList()) {
        const QVariant element = plain(item);
        if (element.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = element.toMap();
        const QVariant question = entry.value(QStringLiteral("question"));
        const QString questionText = question.isNull() ? QString() : question.toString().toLower();
        if (!questionText.contains(QStringLiteral("represents you best")))
            continue;
        const QVariant selected = entry.value(QStringLiteral("selectedAnswer"));
        const QString answer = selected.isNull() ? QString() : selected.toString().trimmed();
        if (!answer.isEmpty())
            return answer;
    }
    return std::nullopt;
}

} // namespace

QStringList CreationFlowPrefs::signalsFrom(const QVariantList &emotions, const QVariantList &keywords) {
    QStringList out;
    for (const QVariantList *list : {&emotions, &keywords}) {
        for (const QVariant &item : *list) {
            const QVariant value = plain(item);
            if (value.isNull())
                continue;
            const QString text = value.toString().trimmed();
            if (!text.isEmpty())
                out.append(text);
        }
    }
    return out;
}

std::optional<QString> CreationFlowPrefs::resolveMusicMood(const QStringList &moods, const QVariantList &emotions,
                                                           const QVariantList &keywords) {
    const QStringList signalTexts = signalsFrom(emotions, keywords);
    if (signalTexts.isEmpty())
        return std::nullopt;
    if (auto exact = exactMatch(signalTexts, moods))
        return exact;

    QStringList normalizedMoods;
    for (const QString &mood : moods)
        normalizedMoods.append(normalized(mood));
    for (const QString &signal : signalTexts) {
        const QString s = normalized(signal);
        for (const KeywordRow &row : kMusicKeywords) {
            const QString mood = QString::fromLatin1(row.mood);
            if (!normalizedMoods.contains(normalized(mood)))
                continue;
            for (const char *fragment : row.fragments) {
                if (s.contains(QLatin1String(fragment)))
                    return mood;
            }
        }
    }
    return looseMatch(signalTexts, moods);
}

std::optional<QString> CreationFlowPrefs::resolveVideoMood(const QStringList &options, const QVariantList &emotions,
                                                           const QVariantList &keywords) {
    const QStringList signalTexts = signalsFrom(emotions, keywords);
    if (signalTexts.isEmpty() || options.isEmpty())
        return std::nullopt;
    if (auto exact = exactMatch(signalTexts, options))
        return exact;

    std::vector<int> scores(static_cast<size_t>(options.size()), 0);
    for (const QString &signal : signalTexts) {
        const QString s = normalized(signal);
        for (const KeywordRow &row : kVideoKeywords) {
            const qsizetype option = options.indexOf(QString::fromLatin1(row.mood));
            if (option < 0)
                continue;
            for (const char *fragment : row.fragments) {
                if (s.contains(QLatin1String(fragment)))
                    scores[static_cast<size_t>(option)] += 2;
            }
        }
    }
    qsizetype best = -1;
    for (qsizetype k = 0; k < options.size(); ++k) {
        if (scores[static_cast<size_t>(k)] > 0 &&
            (best < 0 || scores[static_cast<size_t>(k)] > scores[static_cast<size_t>(best)]))
            best = k;
    }
    if (best >= 0)
        return options[best];
    return looseMatch(signalTexts, options);
}

std::optional<QString> CreationFlowPrefs::genderAnswerFromUserDoc(const std::optional<QVariantMap> &userDoc) {
    if (!userDoc)
        return std::nullopt;
    if (auto answer = answerIn(userDoc->value(QStringLiteral("prefs"))))
        return answer;
    return answerIn(userDoc->value(QStringLiteral("preferences")));
}

QString CreationFlowPrefs::vocalGenderFromProfileAnswer(const std::optional<QString> &answer) {
    if (!answer || answer->isEmpty())
        return QStringLiteral("Any");
    const QString a = normalized(*answer);
    if (a == u"male")
        return QStringLiteral("Male");
    if (a == u"female")
        return QStringLiteral("Female");
    return QStringLiteral("Any");
}

QString CreationFlowPrefs::musicMood(const QStringList &moods, const QVariantList &emotions,
                                     const QVariantList &keywords) {
    return resolveMusicMood(moods, emotions, keywords).value_or(QString());
}

QString CreationFlowPrefs::videoMood(const QStringList &options, const QVariantList &emotions,
                                     const QVariantList &keywords) {
    return resolveVideoMood(options, emotions, keywords).value_or(QString());
}

QString CreationFlowPrefs::genderAnswer(const QVariant &userDoc) {
    const QVariant doc = plain(userDoc);
    if (doc.metaType().id() != QMetaType::QVariantMap)
        return QString();
    return genderAnswerFromUserDoc(doc.toMap()).value_or(QString());
}

QString CreationFlowPrefs::vocalGender(const QString &answer) { return vocalGenderFromProfileAnswer(answer); }

} // namespace qm
