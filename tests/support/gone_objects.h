#pragma once
// The names of the objects that go while a GoneObjects is held: what a screen built and
// threw away again. Qt's object hooks (the ones a debugger's object inspector uses) tell
// when any QObject goes, its name still readable; a hook set before is still called.
// One at a time; it counts the objects that go on the thread that made it.

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

extern quintptr qtHookData[];

namespace qm::test {

class GoneObjects {
public:
    GoneObjects() {
        if (qtHookData[kHookSize] <= kHookRemoveObject || qtHookData[kHookQtVersion] != QT_VERSION)
            return;
        m_before = qtHookData[kHookRemoveObject];
        current() = this;
        qtHookData[kHookRemoveObject] = reinterpret_cast<quintptr>(&gone);
        m_held = true;
    }
    ~GoneObjects() {
        if (!m_held)
            return;
        qtHookData[kHookRemoveObject] = m_before;
        current() = nullptr;
    }
    GoneObjects(const GoneObjects &) = delete;
    GoneObjects &operator=(const GoneObjects &) = delete;

    // Whether Qt's hooks could be held (their layout is the one this Qt version has).
    bool held() const { return m_held; }
    // The names of the named objects gone so far, in the order they went.
    const QStringList &names() const { return m_names; }
    // How many objects went so far, named or not.
    int count() const { return m_count; }

private:
    // The hooks' places in qtHookData: its version, its size, the Qt version, then the
    // hooks for an object made and an object gone.
    static constexpr int kHookSize = 1;
    static constexpr int kHookQtVersion = 2;
    static constexpr int kHookRemoveObject = 4;

    static GoneObjects *&current() {
        static GoneObjects *held = nullptr;
        return held;
    }
    static void gone(QObject *object) {
        GoneObjects *self = current();
        if (!self)
            return;
        // Objects of other threads (the render thread's, the QML loader's) are not
        // counted: only the holder's thread writes the list.
        if (QThread::currentThread() == self->m_thread) {
            ++self->m_count;
            if (!object->objectName().isEmpty())
                self->m_names.append(object->objectName());
        }
        if (self->m_before)
            reinterpret_cast<void (*)(QObject *)>(self->m_before)(object);
    }

    QThread *m_thread = QThread::currentThread();
    quintptr m_before = 0;
    bool m_held = false;
    QStringList m_names;
    int m_count = 0;
};

} // namespace qm::test
