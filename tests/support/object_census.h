#pragma once
// Every QObject alive in the test program, followed through Qt's hooks for object
// inspectors (called when any object is made and when it goes), to count what a
// window holds that no item names: the scene graph's textures, say.
//
//   qm::test::ObjectCensus::install();      // before the objects to count are made
//   const auto textures = qm::test::ObjectCensus::aliveOf("QSGTexture");
//
// Read it while the objects counted stand still (after a frame of a window whose scene
// graph runs on the test's thread).

#include <QList>
#include <QObject>

#include <mutex>
#include <unordered_set>

extern quintptr qtHookData[];

namespace qm::test {

class ObjectCensus {
public:
    // Whether the hooks are in place (false on a Qt whose hook table does not have them).
    static bool install() {
        if (qtHookData[kHookSize] <= kHookRemoveObject || qtHookData[kHookQtVersion] != QT_VERSION)
            return false;
        state();
        qtHookData[kHookAddObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[kHookRemoveObject] = reinterpret_cast<quintptr>(&removed);
        return true;
    }

    // The objects alive now that inherit the class.
    static QList<QObject *> aliveOf(const char *className) {
        State &s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        QList<QObject *> out;
        for (QObject *object : s.alive)
            if (object->inherits(className))
                out.append(object);
        return out;
    }

private:
    struct State {
        std::mutex lock;
        std::unordered_set<QObject *> alive;
    };
    static State &state() {
        static State s;
        return s;
    }
    static void added(QObject *object) {
        State &s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        s.alive.insert(object);
    }
    static void removed(QObject *object) {
        State &s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        s.alive.erase(object);
    }
    // The hooks' places in qtHookData: its version, its size, the Qt version, then the
    // two hooks.
    static constexpr int kHookSize = 1;
    static constexpr int kHookQtVersion = 2;
    static constexpr int kHookAddObject = 3;
    static constexpr int kHookRemoveObject = 4;
};

} // namespace qm::test
