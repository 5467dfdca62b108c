#include "services/storage/settings_write_notice.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "services/storage/disk_space_watch.h"

#include <QPointer>

#include <utility>

namespace qm {

SettingsWriteNotice &SettingsWriteNotice::instance() {
    static auto *notice = new SettingsWriteNotice();
    return *notice;
}

void SettingsWriteNotice::watch(platform::SettingsBox &settings, platform::PreferencesStore &preferences) {
    if (m_settings == &settings && m_preferences == &preferences)
        return;
    // Other stores than the ones watched (the platform's were replaced and the start ran
    // again): the earlier ones are no longer heard, and these are followed from now on.
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_settings = &settings;
    m_preferences = &preferences;
    m_told = false;
    connect(&settings, &platform::SettingsBox::writeFailureChanged, this, &SettingsWriteNotice::refusalChanged);
    connect(&preferences, &platform::PreferencesStore::writeFailureChanged, this, &SettingsWriteNotice::refusalChanged);
    // What was kept in memory is written once the disk has room again.
    if (!std::exchange(m_watchingRoom, true))
        connect(&DiskSpaceWatch::instance(), &DiskSpaceWatch::roomReturned, this, [this] { writeAgain(); });
}

QString SettingsWriteNotice::noticeText(const QString &failure) {
    return DiskSpaceWatch::notSavedText(failure) +
           QStringLiteral(". Your settings are kept here and written once they can be.");
}

bool SettingsWriteNotice::writeAgain() {
    // A store that went (with the platform that held it) has nothing left to write.
    const bool settings = !m_settings || m_settings->flush();
    const bool preferences = !m_preferences || m_preferences->flush();
    return settings && preferences;
}

void SettingsWriteNotice::refusalChanged() {
    const QString failure = currentFailure();
    if (failure.isEmpty()) {
        // Both written again: a next refusal is told again.
        if (std::exchange(m_told, false))
            DiskSpaceWatch::instance().noteSavedAgain();
        return;
    }
    const bool fullDisk = (m_settings && m_settings->writeFailedForFullDisk()) ||
                          (m_preferences && m_preferences->writeFailedForFullDisk());
    // The watch tells a disk it now finds full in a toast of its own: this notice follows
    // that one instead of taking its place.
    const bool watchTellsFirst = fullDisk && DiskSpaceWatch::instance().room() != DiskSpaceWatch::Room::Full;
    if (fullDisk)
        DiskSpaceWatch::instance().noteRefusedWrite();
    if (std::exchange(m_told, true))
        return;
    log::print(log::tagged(QStringLiteral("storage"), QStringLiteral("the settings are not saved: ") + failure));
    if (!watchTellsFirst) {
        tell();
        return;
    }
    auto telling = [](QPointer<SettingsWriteNotice> self) -> QCoro::Task<void> {
        co_await delay(kAfterTheWatchMs);
        if (self && !self->currentFailure().isEmpty())
            self->tell();
    };
    spawn(telling(this));
}

QString SettingsWriteNotice::currentFailure() const {
    const QString settings = m_settings ? m_settings->writeFailure() : QString();
    if (!settings.isEmpty() || !m_preferences)
        return settings;
    return m_preferences->writeFailure();
}

void SettingsWriteNotice::tell() {
    screens::showActionToast(
        QStringLiteral("Retry"), noticeText(currentFailure()),
        [] {
            SettingsWriteNotice &notice = SettingsWriteNotice::instance();
            if (!notice.writeAgain())
                screens::showErrorToast(noticeText(notice.currentFailure()));
        },
        kShownMs);
}

} // namespace qm
