#include "features/quizandknowledgecard/preferences_controller.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/journal/user_document.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/usage/user_activity_service.h"
#include "widgets/toast/qm_toast.h"

#include <QColor>
#include <QQmlEngine>

#include <stdexcept>

namespace qm {

namespace {

void prefsLog(const QString &message) { log::debug(message); }

QString prefsUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        throw std::runtime_error("nobody is signed in");
    return user->uid;
}

qint64 msOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toMSecsSinceEpoch();
    return readInt(QVariantMap{{QStringLiteral("v"), value}}, "v", 0);
}

} // namespace

PreferencesController::PreferencesController(QObject *parent) : QObject(parent) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

PreferencesController *PreferenceQuestionsQml::open(QObject *owner) const {
    auto &services = Services::instance();
    services.remove<PreferencesController>({}, true);
    auto controller = std::make_shared<PreferencesController>();
    if (owner)
        services.putOwned(controller, owner);
    else
        services.put(controller);
    controller->onInit();
    return controller.get();
}

void PreferencesController::onInit() {
    m_prefs = PreferencesCatalogue::defaultQuestions();
    m_recorded.clear();
    m_currentQuestionIndex = 0;
    m_selectedOptionIndex = -1;
    m_isLoading = true;
    Q_EMIT changed();
    spawn(loadPreferences());
}

QVariantList PreferencesController::prefsList() const {
    QVariantList list;
    for (const PreferencesModel &model : m_prefs)
        list.append(model.toMap());
    return list;
}

int PreferencesController::optionIndex(int questionIndex) const {
    if (questionIndex < 0 || questionIndex >= m_prefs.size())
        return -1;
    const PreferencesModel &model = m_prefs.at(questionIndex);
    if (model.options.isEmpty() || model.selectedAnswer.isEmpty())
        return -1;
    return int(model.options.indexOf(model.selectedAnswer));
}

void PreferencesController::setCurrentQuestionIndex(int index) {
    commitTextAnswers();
    m_currentQuestionIndex = index;
    m_selectedOptionIndex = optionIndex(index);
    Q_EMIT changed();
}

void PreferencesController::mergeStored(const QVariantList &stored) {
    QHash<QString, QString> answers;
    for (const QVariant &element : stored) {
        if (!isMap(element))
            continue;
        const QVariantMap map = element.toMap();
        const QVariant question = map.value(QStringLiteral("question"));
        if (!isNull(question) && question.typeId() != QMetaType::QString)
            throw std::runtime_error("a stored question is not text");
        const QString text = question.toString();
        if (text.isEmpty())
            continue;
        answers.insert(text, readString(map, "selectedAnswer"));
    }
    QList<PreferencesModel> merged = PreferencesCatalogue::defaultQuestions();
    for (PreferencesModel &model : merged)
        model.selectedAnswer = answers.value(model.question);
    m_prefs = merged;
    for (const PreferencesModel &model : m_prefs)
        if (model.isFreeText())
            m_recorded.insert(model.question, model.selectedAnswer);
}

QCoro::Task<void> PreferencesController::loadPreferences() {
    auto keep = shared_from_this();
    QString failure;
    try {
        const QString uid = prefsUid();
        auto &local = platform::Platform::instance().preferences();
        std::optional<QVariantList> localCopy;
        if (const auto text = local.getString(QString::fromLatin1(kLocalKey))) {
            const auto decoded = json::decode(text->toUtf8());
            if (!decoded || !isList(*decoded))
                throw std::runtime_error("the stored preferences are not a list");
            localCopy = decoded->toList();
        }
        const qint64 localAt = local.getInt(QString::fromLatin1(kLocalSavedAtKey)).value_or(0);
        // The document copy, unless it cannot be read (the local one then stands).
        std::optional<QVariantList> cloudCopy;
        qint64 cloudAt = 0;
        QString readFailure;
        try {
            const platform::DocumentSnapshot snap = co_await platform::Platform::instance().documents().get(
                platform::DocumentStore::doc(UserDocument::path(uid)));
            const QVariant prefs = snap.data.value(QString::fromLatin1(UserDocument::kPrefs));
            if (snap.exists && isList(prefs) && !prefs.toList().isEmpty()) {
                cloudCopy = prefs.toList();
                cloudAt = msOf(snap.data.value(QString::fromLatin1(kUpdatedAtField)));
            }
        } catch (const std::exception &e) {
            readFailure = QString::fromUtf8(e.what());
        }
        if (!readFailure.isEmpty() && !localCopy)
            throw std::runtime_error(readFailure.toStdString());
        if (localCopy && (!cloudCopy || localAt >= cloudAt))
            mergeStored(*localCopy);
        else if (cloudCopy)
            mergeStored(*cloudCopy);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    m_loadFailed = !failure.isEmpty();
    if (!failure.isEmpty())
        prefsLog(QStringLiteral("Error loading preferences: ") + failure);
    m_selectedOptionIndex = optionIndex(m_currentQuestionIndex);
    m_isLoading = false;
    Q_EMIT changed();
}

void PreferencesController::selectOption(const QString &answer, int index) {
    const int at = index < 0 ? m_currentQuestionIndex : index;
    if (at < 0 || at >= m_prefs.size())
        return;
    PreferencesModel &model = m_prefs[at];
    model.selectedAnswer = answer;
    m_selectedOptionIndex = model.options.isEmpty() ? -1 : int(model.options.indexOf(answer));
    if (!model.isFreeText()) {
        UserActivityService::trackPreferenceAnswered(answer, model.question);
        auto save = [](std::shared_ptr<PreferencesController> self) -> QCoro::Task<void> {
            co_await self->savePreferences();
        };
        spawn(save(shared_from_this()));
    } else {
        m_recorded.insert(model.question, answer);
        UserActivityService::trackPreferenceAnswered(answer, model.question);
    }
    Q_EMIT changed();
}

void PreferencesController::setTextAnswer(int index, const QString &text) {
    if (index < 0 || index >= m_prefs.size() || !m_prefs.at(index).isFreeText())
        return;
    if (m_prefs[index].selectedAnswer == text)
        return;
    m_prefs[index].selectedAnswer = text;
    Q_EMIT changed();
}

void PreferencesController::commitTextAnswers() {
    for (const PreferencesModel &model : m_prefs) {
        if (!model.isFreeText())
            continue;
        const QString answer = model.selectedAnswer;
        if (answer.trimmed().isEmpty() || m_recorded.value(model.question) == answer)
            continue;
        m_recorded.insert(model.question, answer);
        UserActivityService::trackPreferenceAnswered(answer, model.question);
    }
}

QString PreferencesController::savedFormOf(int index) const { return m_prefs.at(index).selectedAnswer; }

QCoro::Task<PreferencesController::SaveResult> PreferencesController::savePreferences() {
    auto keep = shared_from_this();
    bool anything = false;
    for (const PreferencesModel &model : m_prefs)
        anything = anything || !model.selectedAnswer.trimmed().isEmpty();
    if (!anything) {
        prefsLog(QStringLiteral("No preference answers to save. Skipping save."));
        co_return SaveResult::NothingToSave;
    }
    QString failure;
    try {
        const QString uid = prefsUid();
        QVariantList list;
        for (const PreferencesModel &model : m_prefs)
            list.append(model.toJson());
        auto &local = platform::Platform::instance().preferences();
        local.remove(QString::fromLatin1(kLocalKey));
        local.setString(QString::fromLatin1(kLocalKey), QString::fromUtf8(json::encode(list)));
        local.setInt(QString::fromLatin1(kLocalSavedAtKey), Clock::instance().nowMs());
        local.flush();
        const QVariantMap fields{{QString::fromLatin1(UserDocument::kPrefs), list},
                                 {QString::fromLatin1(kUpdatedAtField), platform::FieldValue::serverTimestamp()}};
        co_await platform::Platform::instance().documents().update(
            platform::DocumentStore::doc(UserDocument::path(uid)), fields);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        prefsLog(QStringLiteral("Error saving preferences: ") + failure);
        co_return SaveResult::Failed;
    }
    co_return SaveResult::Saved;
}

QCoro::Task<bool> PreferencesController::keepFirstRunAnswers(QVariantMap answers) {
    auto controller = std::make_shared<PreferencesController>();
    controller->m_prefs = PreferencesCatalogue::defaultQuestions();
    auto loading = controller->loadPreferences();
    co_await std::move(loading);
    if (controller->m_loadFailed)
        co_return false;
    bool changed = false;
    for (PreferencesModel &model : controller->m_prefs) {
        const QString given = scalarText(answers.value(model.question)).trimmed();
        if (!given.isEmpty() && model.selectedAnswer.trimmed().isEmpty()) {
            model.selectedAnswer = given;
            changed = true;
        }
    }
    if (!changed)
        co_return false;
    auto saving = controller->savePreferences();
    const SaveResult result = co_await std::move(saving);
    co_return result == SaveResult::Saved;
}

void PreferencesController::saveAndClose() {
    commitTextAnswers();
    auto run = [](std::shared_ptr<PreferencesController> self) -> QCoro::Task<void> {
        const SaveResult result = co_await self->savePreferences();
        auto &toast = QmToast::instance();
        if (result == SaveResult::Saved) {
            toast.showBottomSnackbar(QStringLiteral("Your preferences have been updated successfully"),
                                     QStringLiteral("Preferences Saved"), QColor::fromRgbF(0.18, 0.62, 0.32, 0.8));
            Q_EMIT self->closeRequested();
        } else if (result == SaveResult::NothingToSave) {
            toast.showBottomSnackbar(QStringLiteral("Please answer all questions before saving"),
                                     QStringLiteral("Incomplete"), QColor::fromRgbF(0.83, 0.18, 0.18, 0.8));
        } else {
            toast.showBottomSnackbar(QStringLiteral("Your answers could not be saved. Please try again."),
                                     QStringLiteral("Not saved"), QColor::fromRgbF(0.83, 0.18, 0.18, 0.8));
        }
    };
    spawn(run(shared_from_this()));
}

} // namespace qm
