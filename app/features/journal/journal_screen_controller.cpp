#include "features/journal/journal_screen_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/question_suggestion_chat_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/app_links/main_tab_shell.h"
#include "services/avatar/avatar_gate.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/session/app_state_service.h"
#include "services/usage/user_activity_service.h"
#include "widgets/menu/common_top_menu.h"
#include "widgets/menu/menu_destinations.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qm {

JournalScreenController::JournalScreenController(QObject *parent) : QObject(parent) {
    // The screen's question suggestions; making them makes sure a home controller is
    // registered for the screen to find.
    QuestionSuggestionChatController::registerNew(this);
}

JournalScreenController::~JournalScreenController() {
    *m_alive = false;
    if (m_focusTimer)
        Clock::instance().cancel(m_focusTimer);
    disconnect(m_avatarWatch);
    disconnect(m_tabWatch);
    disconnect(m_resumeWatch);
}

void JournalScreenController::attach(std::shared_ptr<HomeController> home) { m_home = std::move(home); }

QString JournalScreenController::signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString JournalScreenController::avatarImage() const {
    return m_avatar.value(QStringLiteral("imageUrl")).toString().trimmed();
}

QString JournalScreenController::avatarName() const { return m_avatar.value(QStringLiteral("name")).toString(); }

void JournalScreenController::start() {
    if (m_started)
        return;
    m_started = true;
    AppStateService::saveLastScreen(QStringLiteral("journal"));
    if (!m_home)
        m_home = Services::instance().tryFind<HomeController>();
    if (m_home) {
        m_home->setShowcaseValue();
        m_avatarWatch = connect(m_home.get(), &HomeController::avatarChanged, this, [this] { spawn(loadAvatar()); });
    }
    JournalTabRequest &requests = MainTabShell::journalTabRequest();
    m_tabWatch = connect(&requests, &JournalTabRequest::valueChanged, this, [this, &requests] {
        Q_EMIT tabRequested(std::clamp(requests.journalTab(), 0, 1), requests.focusComposer());
        if (requests.focusComposer())
            focusComposerSoon();
    });
    // Back in the foreground with the journal in front: nothing keeps the keyboard focus
    // (the window would hand it back to the composer).
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_resumeWatch = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            const std::optional<QString> front = MainTabShell::currentTab();
            if (s == Qt::ApplicationActive && (!front || *front == QLatin1String("journal")))
                Q_EMIT focusDropWanted();
        });
    spawn(loadAvatar());
}

QCoro::Task<void> JournalScreenController::loadAvatar() {
    const int generation = ++m_generation;
    const QString uid = signedInUid();
    const std::weak_ptr<bool> alive = m_alive;
    auto current = [&] { return !alive.expired() && generation == m_generation && signedInUid() == uid; };
    std::shared_ptr<HomeController> home = m_home;
    std::optional<QVariantMap> avatar;
    try {
        if (!home)
            throw std::runtime_error("no home controller");
        if (home->currentAvatar() || uid.isEmpty())
            avatar = home->currentAvatar();
        else
            avatar = co_await home->getCurrentAvatar();
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Journal avatar load failed: ") + QString::fromUtf8(e.what()));
        if (current()) {
            m_avatarLoading = false;
            Q_EMIT avatarChanged();
        }
        co_return;
    }
    if (!current())
        co_return;
    m_avatar = avatar.value_or(QVariantMap());
    m_avatarLoading = false;
    Q_EMIT avatarChanged();
}

void JournalScreenController::focusComposerSoon() {
    auto &clock = Clock::instance();
    if (m_focusTimer)
        clock.cancel(m_focusTimer);
    m_focusTimer = clock.schedule(kFocusDelayMs, [this] {
        m_focusTimer = 0;
        Q_EMIT composerFocusWanted();
    });
}

namespace {

QString avatarIdOf(const std::optional<QVariantMap> &avatar) {
    return avatar ? avatar->value(QStringLiteral("id")).toString() : QString();
}

} // namespace

void JournalScreenController::avatarListOpened() {
    m_avatarListOpen = true;
    m_avatarAtList = m_home ? avatarIdOf(m_home->currentAvatar()) : QString();
}

void JournalScreenController::avatarListClosed() {
    if (!m_avatarListOpen)
        return;
    m_avatarListOpen = false;
    spawn(afterAvatarList(m_avatarAtList));
}

QCoro::Task<void> JournalScreenController::afterAvatarList(QString before) {
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<HomeController> home = m_home;
    if (!home)
        co_return;
    // The list's choice is in the stored user document by the time it closes.
    auto reading = home->getCurrentAvatar(true);
    const std::optional<QVariantMap> now = co_await std::move(reading);
    if (alive.expired() || avatarIdOf(now) == before)
        co_return;
    auto avatar = loadAvatar();
    co_await std::move(avatar);
    if (alive.expired())
        co_return;
    auto entries = home->getAllEntries();
    co_await std::move(entries);
    if (alive.expired())
        co_return;
    if (const auto feed = Services::instance().tryFind<JournalFeedController>()) {
        try {
            auto refreshing = feed->refreshForAvatarChange();
            co_await std::move(refreshing);
        } catch (const std::exception &e) {
            log::print(QStringLiteral("Journal feed refresh after an avatar change failed: ") +
                       QString::fromUtf8(e.what()));
        }
    } else {
        log::print(QStringLiteral("Journal feed controller missing after an avatar change"));
    }
    if (!alive.expired())
        Q_EMIT avatarListChanged();
}

void JournalScreenController::tabSettled(int tab) {
    AppStateService::saveJournalTab(std::clamp(tab, 0, 1));
    setBarsShown(true);
}

void JournalScreenController::setBarsShown(bool shown) {
    if (m_barsShown == shown)
        return;
    m_barsShown = shown;
    Q_EMIT barsChanged();
}

void JournalScreenController::listMoved(qreal fromY, qreal toY, qreal top, qreal end) {
    const qreal last = std::max(top, end);
    listScrolledBy(std::clamp(toY, top, last) - std::clamp(fromY, top, last));
}

void JournalScreenController::listScrolledBy(qreal delta) {
    if (delta > 0)
        setBarsShown(false);
    else if (delta < 0)
        setBarsShown(true);
}

// ---- the first-use tour ----

QString JournalScreenController::tourTextFor(const QString &step) {
    if (step == QLatin1String("input"))
        return QStringLiteral("Enter your thoughts here to get insights.");
    if (step == QLatin1String("send"))
        return QStringLiteral("Tap the send button to analyze your sample story entry.");
    if (step == QLatin1String("entryCard"))
        return QStringLiteral("Tap on the entry to see energy analysis.");
    return {};
}

void JournalScreenController::setTourStep(const QString &step) {
    if (m_tourStep == step)
        return;
    m_tourStep = step;
    Q_EMIT tourChanged();
}

bool JournalScreenController::homeHasEntries() const {
    return m_home &&
           (!m_home->entries().isEmpty() || !m_home->filteredEntries().isEmpty() || m_home->storedEntryCount() > 0);
}

QCoro::Task<bool> JournalScreenController::hasEntriesAnywhere() {
    if (homeHasEntries())
        co_return true;
    const QString uid = signedInUid();
    // The local copy is kept sealed; one that cannot be read counts as nothing stored.
    auto reading = StoragePrefs::readJournalCacheOnly();
    const QVariantList local = co_await std::move(reading);
    if (!local.isEmpty())
        co_return true;
    if (uid.isEmpty())
        co_return false;
    try {
        auto &documents = platform::Platform::instance().documents();
        const auto first = co_await documents.query(
            platform::DocumentStore::collection(QStringLiteral("users/%1/journal_entries").arg(uid)).limit(1));
        if (!first.documents.isEmpty() &&
            !first.documents.first().data.value(QStringLiteral("entries")).toList().isEmpty())
            co_return true;
        const auto user = co_await documents.get(platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        if (user.exists && (user.data.value(QStringLiteral("journal_entry_total_count")).toLongLong() > 0 ||
                            !user.data.value(QStringLiteral("journal_entry")).toList().isEmpty()))
            co_return true;
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Journal entry check failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

void JournalScreenController::offerTour() { spawn(runTourOffer()); }

void JournalScreenController::passGate() { spawn(runGate()); }

QCoro::Task<void> JournalScreenController::runGate() {
    const std::weak_ptr<bool> alive = m_alive;
    auto asking = AvatarGate::ensureAvatar();
    const bool through = co_await std::move(asking);
    if (alive.expired())
        co_return;
    if (!through) {
        log::print(QStringLiteral("Journal: the avatar gate did not let the person through"));
        co_return;
    }
    m_avatarReady = true;
    Q_EMIT tourChanged();
    auto offering = runTourOffer();
    co_await std::move(offering);
}

QCoro::Task<void> JournalScreenController::runTourOffer() {
    if (m_tourChecked)
        co_return;
    m_tourChecked = true;
    const std::weak_ptr<bool> alive = m_alive;
    if (signedInUid().isEmpty() || homeHasEntries())
        co_return;
    const bool has = co_await hasEntriesAnywhere();
    if (alive.expired() || has)
        co_return;
    for (int attempt = 0; attempt < kTourTries; ++attempt) {
        const qint64 wait = attempt == 0 ? kFirstTryMs : kNextTryMs;
        co_await qm::delay(wait);
        if (alive.expired() || homeHasEntries())
            co_return;
        m_tourCovered = false;
        Q_EMIT inputStepDue();
        if (!m_tourStep.isEmpty())
            co_return;
        if (m_tourCovered) {
            // Another page covers the journal: the offer may come again later.
            m_tourChecked = false;
            co_return;
        }
    }
    m_tourChecked = false;
}

void JournalScreenController::startInputStep() {
    setTourStep(QStringLiteral("input"));
    UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_input_showcase"));
}

void JournalScreenController::tourCovered() { m_tourCovered = true; }

void JournalScreenController::tourTapped() {
    const std::weak_ptr<bool> alive = m_alive;
    if (m_tourStep == QLatin1String("input")) {
        if (m_composer)
            m_composer->setText(QString::fromLatin1(kSampleEntry));
        setTourStep(QStringLiteral("waiting"));
        Clock::instance().schedule(kSendStepMs, [this, alive] {
            if (alive.expired() || m_tourStep != QLatin1String("waiting"))
                return;
            setTourStep(QStringLiteral("send"));
            UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_send_button_showcase"));
        });
    } else if (m_tourStep == QLatin1String("send")) {
        setTourStep(QString());
        UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_send_button_completed"));
        if (m_composer && !m_composer->text().trimmed().isEmpty())
            m_composer->submit();
        setTourStep(QStringLiteral("waiting"));
        Clock::instance().schedule(kCardStepMs, [this, alive] {
            if (alive.expired() || m_tourStep != QLatin1String("waiting"))
                return;
            setTourStep(QStringLiteral("entryCard"));
            UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_entry_card_showcase"));
        });
    } else if (m_tourStep == QLatin1String("entryCard")) {
        const QList<Analysis> shown = m_home ? m_home->filteredEntries() : QList<Analysis>();
        if (shown.isEmpty())
            return;
        const Analysis &first = shown.first();
        // Still being analysed: the step stays.
        if (first.title.value_or(QString()) == QLatin1String(Analysis::kPendingTitle) || !first.id)
            return;
        setTourStep(QString());
        spawn(openFromTour(*first.id));
    }
}

QCoro::Task<void> JournalScreenController::openFromTour(QString id) {
    const std::weak_ptr<bool> alive = m_alive;
    // A locked journal is opened to read first; refused, nothing opens.
    if (const auto privacy = JournalPrivacyService::registered(); privacy && privacy->contentLocked()) {
        const bool unlocked = co_await privacy->unlockForReading();
        if (!unlocked || alive.expired())
            co_return;
    }
    UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_entry_card_completed"));
    Q_EMIT tourOpenRequested(id);
}

QVariantMap JournalScreenController::menuDestination(int item) {
    // The journal shows the feed itself, as its second tab.
    if (item == CommonTopMenu::Feed)
        return {{QStringLiteral("tab"), 1}};
    return menuPageFor(item);
}

int JournalScreenController::openingTab(const QVariant &initialTab) {
    bool ok = false;
    const double given = initialTab.toDouble(&ok);
    const int tab = initialTab.isValid() && !initialTab.isNull() && ok && std::isfinite(given)
                        ? int(std::floor(given))
                        : AppStateService::journalTab;
    return std::clamp(tab, 0, 1);
}

} // namespace qm
