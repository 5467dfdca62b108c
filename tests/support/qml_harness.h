#pragma once
// Loads a QML view offscreen for a test and acts on it the way a person would:
// find items by objectName, read their text, check what is visible, click, type,
// press keys and take screenshots.
//
//   qm::test::QmlHarness h;
//   h.setContextProperty("controller", &controller);
//   h.load(QUrl("qrc:/qml/SignInScreen.qml"));     // or h.loadInline("import QtQuick\n Item {...}")
//   h.typeText("emailField", "a@b.c");
//   h.click("submitButton");
//   EXPECT_TRUE(h.waitUntil([&] { return h.text("status") == "Sent"; }));
//   h.screenshot("/tmp/sign_in.png");
//
// Problems (a view that does not load, a missing item, clicking something hidden)
// throw QmlHarnessError, which GoogleTest reports as a failure of the test.

#include "await.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

class QObject;
class QQmlComponent;
class QQmlEngine;

namespace qm::test {

class QmlHarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QmlHarness {
public:
    // Uses the software scene graph (works with QT_QPA_PLATFORM=offscreen) unless
    // QT_QUICK_BACKEND says otherwise.
    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness &) = delete;
    QmlHarness &operator=(const QmlHarness &) = delete;

    // Set these before load().
    QQmlEngine &engine() { return *m_engine; }
    void addImportPath(const QString &path);
    void setContextProperty(const QString &name, QObject *object);
    void setContextProperty(const QString &name, const QVariant &value);
    void setInitialProperties(const QVariantMap &properties) { m_initialProperties = properties; }
    // The window size used when the root item does not set its own (default 640x480).
    void setWindowSize(QSize size) { m_defaultSize = size; }

    // Creates the view from a file or resource URL (or from QML text), shows it and
    // waits until it is exposed. The root may be an Item or a Window.
    void load(const QUrl &url);
    void loadInline(const QByteArray &qml, const QUrl &baseUrl = {});

    QQuickWindow *window() const { return m_window; }
    QObject *rootObject() const { return m_root; }
    // QML warnings and errors the engine reported since the harness was created.
    QStringList warnings() const { return m_warnings; }

    // The first object called objectName, searched through the visual tree and the
    // object tree from the window's content item; find() throws when there is none.
    QQuickItem *find(const QString &objectName) const;
    QQuickItem *tryFind(const QString &objectName) const;
    QObject *findObject(const QString &objectName) const;
    QList<QQuickItem *> findAll(const QString &objectName) const;
    bool exists(const QString &objectName) const { return tryFind(objectName) != nullptr; }

    // The item's "text" property.
    QString text(const QString &objectName) const;
    QVariant property(const QString &objectName, const char *name) const;
    // Effectively visible: the item and every ancestor visible with opacity > 0.
    // An item that does not exist (say, in an inactive Loader) is not visible.
    bool isVisible(const QString &objectName) const;
    static bool isEffectivelyVisible(const QQuickItem *item);
    // The item is an opacity mask (the widgets' QmOpacityMask or the graphical effects' one).
    static bool isOpacityMask(const QObject *item);

    // A left click at the item's centre, sent to the window as press and release.
    void click(const QString &objectName);
    void click(QQuickItem *item);
    // Gives the item active focus and types text into the window key by key.
    void typeText(const QString &objectName, const QString &text);
    // Presses and releases key on the item with active focus (or on objectName,
    // after focusing it).
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void pressKey(const QString &objectName, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Waits for the next frame to be rendered (after pending changes).
    bool waitForRendering(int timeoutMs = 5000);
    // The window's current contents.
    QImage grab();
    // Renders the window into a PNG at path (folders are created) and returns the image.
    QImage screenshot(const QString &path);

    template <class Pred>
    bool waitUntil(Pred pred, int timeoutMs = 5000) const {
        return qm::test::waitUntil(std::move(pred), timeoutMs);
    }

private:
    void create(QQmlComponent &component);
    void focus(QQuickItem *item);

    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_root;
    bool m_ownsWindow = false;
    QVariantMap m_initialProperties;
    QSize m_defaultSize{640, 480};
    QStringList m_warnings;
};

} // namespace qm::test
