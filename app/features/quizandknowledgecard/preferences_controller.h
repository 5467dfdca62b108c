#pragma once
// The preference questions: the five questions of the catalogue with the person's
// answers, kept in two copies: the preferences store ("userPreferences", the list
// as JSON, and "userPreferencesSavedAt", when this computer saved it) and the user
// document (field prefs, with prefsUpdatedAt, when any device saved it). Loading
// takes the newer copy, so answers changed on another device show here.
//
// An option tapped is an answer at once and is saved at once. A free-text answer
// follows the field as it is typed but is recorded in the usage activity once, when
// the person moves on or saves (not on every keystroke), and saved with "Save
// Preferences". A save that fails says so; "Incomplete" is only for a save with
// nothing answered.
//
// The screen brings a controller in with its page and releases it when it closes;
// the screen reads it through the QML singleton PreferenceQuestions.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

#include "features/quizandknowledgecard/preferences_model.h"

namespace qm {

class PreferencesController : public QObject, public std::enable_shared_from_this<PreferencesController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The preferences controller lives in the dependency container.")
    Q_PROPERTY(QVariantList prefs READ prefsList NOTIFY changed)
    Q_PROPERTY(int currentQuestionIndex READ currentQuestionIndex WRITE setCurrentQuestionIndex NOTIFY changed)
    Q_PROPERTY(int selectedOptionIndex READ selectedOptionIndex NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
public:
    enum class SaveResult { Saved, NothingToSave, Failed };
    Q_ENUM(SaveResult)

    static constexpr const char *kLocalKey = "userPreferences";
    static constexpr const char *kLocalSavedAtKey = "userPreferencesSavedAt";
    static constexpr const char *kUpdatedAtField = "prefsUpdatedAt";

    explicit PreferencesController(QObject *parent = nullptr);

    // onInit: the catalogue with empty answers, then the load (not awaited).
    void onInit();
    QCoro::Task<void> loadPreferences();
    QCoro::Task<SaveResult> savePreferences();
    // Records answer for the question at index (-1: the one on show). An option
    // answer is saved at once and recorded in the usage activity.
    Q_INVOKABLE void selectOption(const QString &answer, int index = -1);
    // The free-text field's text as the question's answer (not recorded yet).
    Q_INVOKABLE void setTextAnswer(int index, const QString &text);
    // Records the free-text answers changed since they were last recorded.
    Q_INVOKABLE void commitTextAnswers();
    // "Save Preferences": records the text answers, saves both copies and tells the
    // person; closeRequested() follows a successful save.
    Q_INVOKABLE void saveAndClose();

    const QList<PreferencesModel> &prefs() const { return m_prefs; }
    QVariantList prefsList() const;
    int currentQuestionIndex() const { return m_currentQuestionIndex; }
    // Moving to a page: the question on show and its chosen option.
    void setCurrentQuestionIndex(int index);
    int selectedOptionIndex() const { return m_selectedOptionIndex; }
    bool isLoading() const { return m_isLoading; }

    // The first run's answers (question text to answer, the name screen's gender under
    // the catalogue's "Which option represents you best?") kept as the person's
    // preferences, on this computer and in the user document, for the questions they
    // leave unanswered: the Preferences screen then shows what the first run was told.
    // Nothing is written when the stored answers cannot be read. True when written.
    static QCoro::Task<bool> keepFirstRunAnswers(QVariantMap answers);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void mergeStored(const QVariantList &stored);
    int optionIndex(int questionIndex) const;
    QString savedFormOf(int index) const;

    QList<PreferencesModel> m_prefs;
    // The free-text answer last recorded, per question.
    QHash<QString, QString> m_recorded;
    int m_currentQuestionIndex = 0;
    int m_selectedOptionIndex = -1;
    bool m_isLoading = true;
    // The last load could not read the stored answers.
    bool m_loadFailed = false;
};

// The QML face: the screen's controller, registered with its page.
class PreferenceQuestionsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PreferenceQuestions)
    QML_SINGLETON
public:
    using QObject::QObject;
    // A fresh controller (loading) for the life of owner, replacing one left over.
    Q_INVOKABLE qm::PreferencesController *open(QObject *owner) const;
};

} // namespace qm
