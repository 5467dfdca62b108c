#include "qml_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTest>

#include <deque>

namespace qm::test {

namespace {

// Qt key codes for ASCII letters are their upper-case codes; punctuation and digits
// are their own codes. Anything else travels as text only.
int keyFor(QChar c) {
    if (c == QLatin1Char(' '))
        return Qt::Key_Space;
    if (c.unicode() < 128)
        return c.toUpper().unicode();
    return Qt::Key_unknown;
}

} // namespace

QmlHarness::QmlHarness() {
    // The scene graph backend can be chosen once per process.
    static const bool backendChosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)backendChosen;
    m_engine = std::make_unique<QQmlEngine>();
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(), [this](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            m_warnings.append(e.toString());
    });
}

QmlHarness::~QmlHarness() {
    if (m_ownsWindow) {
        delete m_root.data();
        delete m_window.data();
    } else {
        delete m_root.data(); // the root is the window
    }
    m_engine.reset();
}

void QmlHarness::addImportPath(const QString &path) { m_engine->addImportPath(path); }

void QmlHarness::setContextProperty(const QString &name, QObject *object) {
    m_engine->rootContext()->setContextProperty(name, object);
}

void QmlHarness::setContextProperty(const QString &name, const QVariant &value) {
    m_engine->rootContext()->setContextProperty(name, value);
}

void QmlHarness::load(const QUrl &url) {
    QQmlComponent component(m_engine.get());
    component.loadUrl(url, QQmlComponent::PreferSynchronous);
    waitUntil([&] { return !component.isLoading(); }, 10000);
    create(component);
}

void QmlHarness::loadInline(const QByteArray &qml, const QUrl &baseUrl) {
    QQmlComponent component(m_engine.get());
    component.setData(qml, baseUrl.isValid() ? baseUrl : QUrl::fromLocalFile(QDir::currentPath() + "/Inline.qml"));
    create(component);
}

void QmlHarness::create(QQmlComponent &component) {
    if (m_root)
        throw QmlHarnessError("QmlHarness: a view is already loaded");
    if (component.isError() || !component.isReady())
        throw QmlHarnessError("QmlHarness: cannot load " + component.url().toString().toStdString() + ":\n" +
                              component.errorString().toStdString());
    QObject *object = component.createWithInitialProperties(m_initialProperties, m_engine->rootContext());
    if (!object)
        throw QmlHarnessError("QmlHarness: cannot create " + component.url().toString().toStdString() + ":\n" +
                              component.errorString().toStdString());
    m_root = object;
    if (auto *window = qobject_cast<QQuickWindow *>(object)) {
        m_window = window;
        if (window->width() <= 0 || window->height() <= 0)
            window->resize(m_defaultSize);
    } else if (auto *item = qobject_cast<QQuickItem *>(object)) {
        m_window = new QQuickWindow();
        m_ownsWindow = true;
        QSize size(qRound(item->width()), qRound(item->height()));
        if (size.width() <= 0 || size.height() <= 0) {
            size = m_defaultSize;
            item->setSize(size);
        }
        m_window->resize(size);
        item->setParentItem(m_window->contentItem());
    } else {
        delete object;
        m_root = nullptr;
        throw QmlHarnessError("QmlHarness: the root of " + component.url().toString().toStdString() +
                              " is neither an Item nor a Window");
    }
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        throw QmlHarnessError("QmlHarness: the window was never exposed");
    m_window->requestActivate();
    (void)QTest::qWaitForWindowActive(m_window, 1000);
}

QList<QQuickItem *> QmlHarness::findAll(const QString &objectName) const {
    QList<QQuickItem *> found;
    if (!m_window)
        return found;
    // Breadth first over both trees: delegates and popups live in the visual tree,
    // while other objects hang off their QObject parents.
    std::deque<QObject *> queue{m_window->contentItem(), m_root.data()};
    QSet<QObject *> seen;
    while (!queue.empty()) {
        QObject *o = queue.front();
        queue.pop_front();
        if (!o || seen.contains(o))
            continue;
        seen.insert(o);
        auto *item = qobject_cast<QQuickItem *>(o);
        if (item && o->objectName() == objectName)
            found.append(item);
        if (item)
            for (QQuickItem *child : item->childItems())
                queue.push_back(child);
        for (QObject *child : o->children())
            queue.push_back(child);
    }
    return found;
}

QQuickItem *QmlHarness::tryFind(const QString &objectName) const {
    const auto all = findAll(objectName);
    return all.isEmpty() ? nullptr : all.first();
}

QQuickItem *QmlHarness::find(const QString &objectName) const {
    if (!m_window)
        throw QmlHarnessError("QmlHarness: nothing is loaded (looking for '" + objectName.toStdString() + "')");
    if (QQuickItem *item = tryFind(objectName))
        return item;
    throw QmlHarnessError("QmlHarness: no item with objectName '" + objectName.toStdString() + "' in the view");
}

QObject *QmlHarness::findObject(const QString &objectName) const {
    if (QQuickItem *item = tryFind(objectName))
        return item;
    if (m_root) {
        if (m_root->objectName() == objectName)
            return m_root;
        if (QObject *o = m_root->findChild<QObject *>(objectName))
            return o;
    }
    throw QmlHarnessError("QmlHarness: no object with objectName '" + objectName.toStdString() + "' in the view");
}

QString QmlHarness::text(const QString &objectName) const {
    QQuickItem *item = find(objectName);
    if (item->metaObject()->indexOfProperty("text") < 0)
        throw QmlHarnessError("QmlHarness: '" + objectName.toStdString() + "' has no text property");
    return item->property("text").toString();
}

QVariant QmlHarness::property(const QString &objectName, const char *name) const {
    QObject *o = findObject(objectName);
    if (o->metaObject()->indexOfProperty(name) < 0 && !o->dynamicPropertyNames().contains(name))
        throw QmlHarnessError("QmlHarness: '" + objectName.toStdString() + "' has no property " + name);
    return o->property(name);
}

bool QmlHarness::isOpacityMask(const QObject *item) {
    for (const QMetaObject *type = item ? item->metaObject() : nullptr; type; type = type->superClass()) {
        const QByteArray name(type->className());
        if (name.startsWith("OpacityMask") || name.startsWith("QmOpacityMask"))
            return true;
    }
    return false;
}

bool QmlHarness::isEffectivelyVisible(const QQuickItem *item) {
    if (!item || !item->window())
        return false;
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0.0)
            return false;
    return true;
}

bool QmlHarness::isVisible(const QString &objectName) const { return isEffectivelyVisible(tryFind(objectName)); }

void QmlHarness::click(const QString &objectName) { click(find(objectName)); }

void QmlHarness::click(QQuickItem *item) {
    if (!isEffectivelyVisible(item))
        throw QmlHarnessError("QmlHarness: cannot click '" + (item ? item->objectName().toStdString() : "null") +
                              "': it is not visible");
    if (!item->isEnabled())
        throw QmlHarnessError("QmlHarness: cannot click '" + item->objectName().toStdString() + "': it is disabled");
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    QCoreApplication::processEvents();
}

void QmlHarness::focus(QQuickItem *item) {
    if (!isEffectivelyVisible(item))
        throw QmlHarnessError("QmlHarness: cannot focus '" + item->objectName().toStdString() + "': it is not visible");
    item->forceActiveFocus();
    if (!item->hasActiveFocus())
        throw QmlHarnessError("QmlHarness: '" + item->objectName().toStdString() + "' does not take focus");
}

void QmlHarness::typeText(const QString &objectName, const QString &text) {
    focus(find(objectName));
    for (const QChar c : text) {
        const int key = keyFor(c);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m_window, &press);
        QCoreApplication::sendEvent(m_window, &release);
    }
    QCoreApplication::processEvents();
}

void QmlHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (!m_window)
        throw QmlHarnessError("QmlHarness: nothing is loaded");
    QTest::keyClick(m_window, key, modifiers);
    QCoreApplication::processEvents();
}

void QmlHarness::pressKey(const QString &objectName, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    focus(find(objectName));
    pressKey(key, modifiers);
}

bool QmlHarness::waitForRendering(int timeoutMs) {
    if (!m_window)
        return false;
    auto swapped = std::make_shared<bool>(false);
    const auto connection = QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window, [swapped] { *swapped = true; }, Qt::DirectConnection);
    m_window->update();
    const bool ok = waitUntil([&] { return *swapped; }, timeoutMs);
    QObject::disconnect(connection);
    return ok;
}

QImage QmlHarness::grab() {
    if (!m_window)
        throw QmlHarnessError("QmlHarness: nothing is loaded");
    return m_window->grabWindow();
}

QImage QmlHarness::screenshot(const QString &path) {
    const QImage image = grab();
    if (image.isNull())
        throw QmlHarnessError("QmlHarness: the window could not be grabbed");
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG"))
        throw QmlHarnessError("QmlHarness: cannot write " + path.toStdString());
    return image;
}

} // namespace qm::test
