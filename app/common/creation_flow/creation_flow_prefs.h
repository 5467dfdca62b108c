#pragma once
// The choices a creation screen (music, video from a journal entry) opens with:
// a mood picked from the screen's own list using the entry's emotions and
// keywords, and a vocal gender from the person's onboarding answer. Pure rules;
// nothing is stored.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class CreationFlowPrefs : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CreationFlowPrefs)
    QML_SINGLETON

public:
    using QObject::QObject;

    // The texts of the emotions and then the keywords, each trimmed; empty ones
    // and null elements are left out.
    static QStringList signalsFrom(const QVariantList &emotions, const QVariantList &keywords);

    // One entry of moods (as written there), or nullopt.
    static std::optional<QString> resolveMusicMood(const QStringList &moods, const QVariantList &emotions,
                                                   const QVariantList &keywords);
    // One of options (as written there), or nullopt.
    static std::optional<QString> resolveVideoMood(const QStringList &options, const QVariantList &emotions,
                                                   const QVariantList &keywords);
    // The answer to the "... represents you best" onboarding question kept in the
    // user document ("prefs", else "preferences"), or nullopt.
    static std::optional<QString> genderAnswerFromUserDoc(const std::optional<QVariantMap> &userDoc);
    // "Male", "Female" or "Any".
    static QString vocalGenderFromProfileAnswer(const std::optional<QString> &answer);

    // The same for QML; "none" is an empty text. userDoc may be null.
    Q_INVOKABLE static QString musicMood(const QStringList &moods, const QVariantList &emotions,
                                         const QVariantList &keywords);
    Q_INVOKABLE static QString videoMood(const QStringList &options, const QVariantList &emotions,
                                         const QVariantList &keywords);
    Q_INVOKABLE static QString genderAnswer(const QVariant &userDoc);
    Q_INVOKABLE static QString vocalGender(const QString &answer);
};

} // namespace qm
