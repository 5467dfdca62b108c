#pragma once
// The daily reflection questions of the chat start page: once a day three short
// questions drawn by the hosted chat model from the person's latest journal entries
// and their first-run answers, kept in the preference store under the day's local
// date ("YYYY-MM-DD"; earlier days' lists stay), and the process-wide switch between
// public and private chat mode.

#include "models/journal/journal_analysis.h"
#include "services/local/dictation/dictation_session.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class HomeController;

class BasicQuestionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasTooFewEntries READ hasTooFewEntries NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QStringList questions READ questions NOTIFY changed)
    Q_PROPERTY(qm::TextEditingController *textController READ textController NOTIFY changed)
public:
    static constexpr int kMinimumEntries = 5;
    static constexpr int kPromptEntries = 10;
    static constexpr const char *kModel = "accounts/fireworks/models/llama-v3p3-70b-instruct";
    static constexpr const char *kCompletionsPath = "/inference/v1/chat/completions";

    // Keeps the registered home controller, registering a new one only when none is.
    explicit BasicQuestionController(QObject *parent = nullptr);
    ~BasicQuestionController() override;

    // The profile and entries of the home controller, then the day's questions.
    QCoro::Task<void> onInit();
    QCoro::Task<void> generalQuestionPrompt();
    // The current avatar's stored entries appended (those already held stay), newest first.
    QCoro::Task<void> fetcuserdata();
    // The page is done with it: its text field goes. Closing twice does nothing more.
    void onClose();

    bool isLoading() const { return m_isLoading; }
    bool hasTooFewEntries() const { return m_hasTooFewEntries; }
    bool hasError() const { return m_hasError; }
    QStringList questions() const { return m_questions; }
    const QList<Analysis> &journalEntries() const { return m_journalEntries; }
    // A text field of the chat start page: new and empty, gone once closed (null then).
    TextEditingController *textController() const { return m_textController.get(); }
    HomeController *homeController() const { return m_home.get(); }

    // The day's key: the local date of now.
    static QString todayKey();
    // The prompt of the answers (by position) and the entries' texts, newest first.
    // A map that does not hold its question gives the text "null"; a position past the
    // end of the answers gives nothing.
    static QString buildPrompt(const QVariantList &answers, const QList<Analysis> &entries);
    // The questions of a model reply's text: the values, in order, of the object from
    // its first "{" to its last "}" (none for "{}"); nullopt when there is no such part
    // or it does not decode as a JSON object.
    static std::optional<QStringList> questionsOf(const QString &content);

Q_SIGNALS:
    void changed();

private:
    void storeToday(const QStringList &questions);
    std::shared_ptr<HomeController> m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_isLoading = false;
    bool m_hasTooFewEntries = false;
    bool m_hasError = false;
    QList<Analysis> m_journalEntries;
    std::unique_ptr<TextEditingController> m_textController = std::make_unique<TextEditingController>();
    QStringList m_questions;
};

// Public or private chat: one flag, "chat_mode_is_public" in the preference store
// (public when absent).
class ChatModeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isPublicMode READ isPublicMode NOTIFY changed)
public:
    static constexpr const char *kKey = "chat_mode_is_public";

    static ChatModeController &instance();
    static ChatModeController *create(QQmlEngine *, QJSEngine *);
    static void resetInstanceForTests();

    bool isPublicMode() const { return m_isPublic; }
    void initializeMode();
    Q_INVOKABLE void toggleMode();

Q_SIGNALS:
    void changed();

private:
    void saveMode();
    bool m_isPublic = true;
};

} // namespace qm
