#pragma once
// Launch at log-in on the Linux desktop: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/quillmere.desktop" (~/.config when XDG_CONFIG_HOME is
// unset) that starts the running executable with no arguments.
//
// At every start the entry is brought in line with the preferences key
// "desktop_launch_at_startup" (missing means true; the application never writes it):
// wanted and not registered -> the entry is written; not wanted and registered ->
// the entry is removed. Failures are logged under "[autostart]" and never reach
// the person.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopAutostartService {
public:
    static constexpr const char *kPreferenceKey = "desktop_launch_at_startup";
    static constexpr const char *kAppName = "Quillmere";
    static constexpr const char *kEntryFileName = "quillmere.desktop";

    // The process-wide instance.
    static DesktopAutostartService &instance();

    // Brings launch at log-in in line with the stored switch; never fails.
    QCoro::Task<void> initialize();

    // Whether the entry exists, is not hidden and starts this executable.
    bool isEnabled() const;
    void enable();  // throws std::runtime_error when the entry cannot be written
    void disable(); // throws std::runtime_error when the entry cannot be removed

    // "<XDG_CONFIG_HOME or ~/.config>/autostart/quillmere.desktop".
    static QString entryPath();
    // The entry's text for an executable.
    static QString entryText(const QString &executablePath);
    // The Exec= value for one program path with no arguments
    // (platform::desktopExecArgument).
    static QString execValue(const QString &executablePath);

    // The program started at log-in; the running executable unless set (tests).
    QString executablePath() const;
    void setExecutablePath(const QString &path) { m_executablePath = path; }

    bool isSetUp() const { return m_setUp; }

private:
    bool m_setUp = false;
    QString m_executablePath;
};

} // namespace qm
