#pragma once
// The settings box and the preferences keep what the person changed in memory when the
// disk refuses their files (the old files stay as they were). This tells it in the
// window, once for each run of refusals: "Not saved: the disk is full. ..." with Retry
// (which writes them again), and writes them again by itself when room comes back.
//
//   SettingsWriteNotice::instance().watch(platform.settings(), platform.preferences());

#include <QObject>
#include <QPointer>
#include <QString>

namespace qm {

namespace platform {
class PreferencesStore;
class SettingsBox;
} // namespace platform

class SettingsWriteNotice : public QObject {
    Q_OBJECT
public:
    static SettingsWriteNotice &instance();
    // Follows these stores (the platform's, at start); a later call with other stores
    // (the platform's were replaced) follows those instead. A store that is deleted is
    // let go of: nothing of it is read or written after.
    void watch(platform::SettingsBox &settings, platform::PreferencesStore &preferences);

    // The words of the notice for a store's refusal.
    static QString noticeText(const QString &failure);
    // How long the notice stays (its Retry with it).
    static constexpr int kShownMs = 12000;
    // When the disk is first seen full, the watch's notice of it shows first, this long.
    static constexpr int kAfterTheWatchMs = 3500;

    // Writes both stores again; false when one is still refused.
    bool writeAgain();

private:
    SettingsWriteNotice() = default;
    void refusalChanged();
    QString currentFailure() const;
    void tell();

    // Not owned: the platform's, which may go before this notice does.
    QPointer<platform::SettingsBox> m_settings;
    QPointer<platform::PreferencesStore> m_preferences;
    bool m_told = false;         // told for the run of refusals under way
    bool m_watchingRoom = false; // connected to the disk watch's room coming back
};

} // namespace qm
