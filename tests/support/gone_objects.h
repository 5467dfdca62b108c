#pragma once
// What a screen made and threw away again: the names of the objects made while a
// GoneObjects is held that went again before it is let go of (and how many went).
// Qt's object hooks (the ones a debugger's object inspector uses) tell when any QObject
// is made and when it goes, its name still readable then; hooks set before are still
// called. One at a time; it follows the objects of the thread that made it.

#include <QObject>
#include <QSet>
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
        m_addBefore = qtHookData[kHookAddObject];
        m_removeBefore = qtHookData[kHookRemoveObject];
        current() = this;
        qtHookData[kHookAddObject] = reinterpret_cast<quintptr>(&made);
        qtHookData[kHookRemoveObject] = reinterpret_cast<quintptr>(&gone);
        m_held = true;
    }
    ~GoneObjects() {
        if (!m_held)
            return;
        qtHookData[kHookAddObject] = m_addBefore;
        qtHookData[kHookRemoveObject] = m_removeBefore;
        current() = nullptr;
    }
    GoneObjects(const GoneObjects &) = delete;
    GoneObjects &operator=(const GoneObjects &) = delete;

    // Whether Qt's hooks could be held (their layout is the one this Qt version has).
    bool held() const { return m_held; }
    // The names of the named objects made and gone so far, in the order they went.
    const QStringList &names() const { return m_names; }
    // How many objects were made and went so far, named or not.
    int count() const { return m_count; }

private:
    // The hooks' places in qtHookData: its version, its size, the Qt version, then the
    // hooks for an object made and an object gone.
    static constexpr int kHookSize = 1;
    static constexpr int kHookQtVersion = 2;
    static constexpr int kHookAddObject = 3;
    static constexpr int kHookRemoveObject = 4;
    using Hook = void (*)(QObject *);

    static GoneObjects *&current() {
        static GoneObjects *held = nullptr;
        return held;
    }
    // Objects of other threads (the render thread's, the QML loader's) are not followed:
    // only the holder's thread touches its lists.
    static void made(QObject *object) {
        GoneObjects *self = current();
        if (!self)
            return;
        if (QThread::currentThread() == self->m_thread)
            self->m_made.insert(object);
        if (self->m_addBefore)
            reinterpret_cast<Hook>(self->m_addBefore)(object);
    }
    static void gone(QObject *object) {
        GoneObjects *self = current();
        if (!self)
            return;
        if (QThread::currentThread() == self->m_thread && self->m_made.remove(object)) {
            ++self->m_count;
            if (!object->objectName().isEmpty())
                self->m_names.append(object->objectName());
        }
        if (self->m_removeBefore)
            reinterpret_cast<Hook>(self->m_removeBefore)(object);
    }

    QThread *m_thread = QThread::currentThread();
    quintptr m_addBefore = 0;
    quintptr m_removeBefore = 0;
    bool m_held = false;
    QSet<QObject *> m_made;
    QStringList m_names;
    int m_count = 0;
};

} // namespace qm::test
