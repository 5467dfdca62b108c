#pragma once
// System-wide hot keys: chords that reach the program whichever window has the
// keyboard, such as Ctrl+Shift+M for push-to-talk.
//
// GlobalHotKeys is the interface; X11HotKeys grabs the chords on the X server's
// root window (once with each combination of Num Lock and Caps Lock, which X counts
// as modifiers) and reports their presses; FakeHotKeys records what was asked and
// lets tests press chords. Where there is no X server (Wayland, offscreen, a
// refused grab), register answers false with a reason and the program goes on
// without that chord.

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <memory>

namespace qm::platform {

class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotKeys() override = default;

    // Registers a chord under an id ("pushToTalk"). False, with lastError() set,
    // when it cannot be registered.
    virtual bool registerHotKey(const QString &id, const QKeySequence &chord) = 0;
    virtual void unregisterAll() = 0;
    QString lastError() const { return m_lastError; }

    // The X11 grabs when the program runs on an X server, else a set that registers
    // nothing (with the reason as its error).
    static std::unique_ptr<GlobalHotKeys> createForPlatform();

Q_SIGNALS:
    void activated(const QString &id);

protected:
    QString m_lastError;
};

class FakeHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    using GlobalHotKeys::GlobalHotKeys;
    bool refuse = false; // every registration fails
    QHash<QString, QKeySequence> registered;

    bool registerHotKey(const QString &id, const QKeySequence &chord) override;
    void unregisterAll() override { registered.clear(); }
    // Presses a chord: the id registered for it is activated; false when none is.
    bool press(const QKeySequence &chord);
};

} // namespace qm::platform
