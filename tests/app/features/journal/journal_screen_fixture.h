#pragma once
// The desktop journal as the person sees it: the program's fonts and theme, a
// signed-in person with a current avatar and stored journal entries, the home
// controller and the journal privacy (with a scripted sign-in check) registered,
// and the main backend on the embedded backend.

#include "app/features/notifications/screen_fixture.h"
#include "common/storage_prefs/storage_prefs.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/journal/journal_dates.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/privacy/local_sign_in_check.h"

namespace qm::test {

class ConfirmingCheck final : public LocalSignInCheck {
public:
    Outcome next = Outcome::Confirmed;
    QStringList reasons;
    QCoro::Task<bool> canAuthenticate() override { co_return true; }
    QCoro::Task<Outcome> authenticate(QString reason) override {
        reasons.append(reason);
        co_return next;
    }
};

class JournalScreenTest : public CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        awaitOptions.idleRealMs = 100;
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid),
            QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}}));
        check = std::make_shared<ConfirmingCheck>();
        useCheck.emplace(check);
        privacy = std::make_shared<JournalPrivacyService>();
        usePrivacy.emplace(privacy);
        run(privacy->start());
    }
    void TearDown() override {
        harness.reset();
        useHome.reset();
        // The journal screen registers a home controller of its own when none is (the
        // sign-out's clean-up forgets it in the program): it goes with the case, or the
        // next case's avatar switch would go through one made for another account.
        Services::instance().remove<HomeController>({}, true);
        home.reset();
        usePrivacy.reset();
        privacy.reset();
        useCheck.reset();
        CompanionScreenTest::TearDown();
    }
    // Stores entries the way an earlier run left them, then makes and registers the
    // home controller, which shows them.
    HomeController &makeHome(const QVariantList &stored) {
        platform::Platform::instance().preferences().setString(StoragePrefs::kEntriesKey,
                                                               QString::fromUtf8(json::encode(stored)));
        home = std::make_shared<HomeController>();
        useHome.emplace(home);
        // The stored avatar arrives through the document listener's timers.
        EXPECT_TRUE(until([&] {
            clock.runDue();
            return home->hasCurrentAvatar();
        }));
        run(home->getAllEntries());
        return *home;
    }
    void unlockJournal() { ASSERT_TRUE(run(privacy->setLockEnabled(false))); }

    static QVariantList readings(const QList<double> &scores) {
        static const QStringList names = {"Crown", "Third Eye", "Throat", "Heart", "Solar Plexus", "Sacral", "Root"};
        QVariantList out;
        for (int i = 0; i < scores.size(); ++i)
            out << QVariantMap{{"name", names.at(i % 7)},
                               {"score", scores.at(i)},
                               {"explanation", QString("Why %1 reads %2").arg(names.at(i % 7)).arg(scores.at(i))}};
        return out;
    }
    static QVariantMap entry(const QString &id, const QDateTime &date, const QString &title, const QString &text,
                             const QVariantList &chakras = {}) {
        QVariantMap m{{"id", id},
                      {"date", StoragePrefs::isoDateText(date.toUTC())},
                      {"title", title},
                      {"entry", text},
                      {"analysis", "An analysis of " + title.toLower() + "."},
                      {"avatar_id", "av1"},
                      {"avatar_name", "Ada"}};
        if (!chakras.isEmpty())
            m.insert("chakras", chakras);
        return m;
    }

    std::shared_ptr<ConfirmingCheck> check;
    std::optional<ScopedService<LocalSignInCheck>> useCheck;
    std::shared_ptr<JournalPrivacyService> privacy;
    std::optional<ScopedService<JournalPrivacyService>> usePrivacy;
    std::shared_ptr<HomeController> home;
    std::optional<ScopedService<HomeController>> useHome;
};

} // namespace qm::test
