#include "widgets/controls/masked_text_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <algorithm>

namespace qm {
namespace {

// TextInput's echo modes: Normal, NoEcho, Password, PasswordEchoOnEdit.
constexpr int kNormalEcho = 0;

bool masks(const QObject *input) {
    const QVariant mode = input->property("echoMode");
    return mode.isValid() && mode.toInt() != kNormalEcho;
}

// The field's Accessible attached object, a child of the field, when QML gave it one.
const QObject *attachedAccessible(const QObject *item) {
    for (const QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

class MaskedTextAccessible final : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit MaskedTextAccessible(QQuickItem *input) : QAccessibleObject(input) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QAccessibleInterface *parent() const override {
        const QQuickItem *input = item();
        if (!input)
            return nullptr;
        // The nearest ancestor assistive technology lists, else the window.
        for (QQuickItem *up = input->parentItem(); up; up = up->parentItem()) {
            if (input->window() && up == input->window()->contentItem())
                break;
            if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
                return found;
        }
        return input->window() ? QAccessible::queryAccessibleInterface(input->window()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QWindow *window() const override { return item() ? item()->window() : nullptr; }

    QString text(QAccessible::Text t) const override {
        const QObject *attached = item() ? attachedAccessible(item()) : nullptr;
        switch (t) {
        case QAccessible::Name:
            return attached ? attached->property("name").toString() : QString();
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        case QAccessible::Value:
            return shown();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QQuickItem *input = item();
        if (!input)
            return s;
        s.editable = !input->property("readOnly").toBool();
        s.passwordEdit = masks(input);
        s.focusable = input->isEnabled();
        s.focused = input->hasActiveFocus();
        s.disabled = !input->isEnabled();
        s.invisible = !input->isVisible() || input->opacity() <= 0;
        s.offscreen = !input->isVisible();
        return s;
    }
    QRect rect() const override {
        const QQuickItem *input = item();
        if (!input || !input->window())
            return {};
        const QRectF scene = input->mapRectToScene(QRectF(0, 0, input->width(), input->height()));
        return QRect(input->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    // The text interface: what the field shows, the mask in place of the secret.
    void selection(int index, int *start, int *end) const override {
        *start = *end = 0;
        if (index == 0 && item()) {
            *start = item()->property("selectionStart").toInt();
            *end = item()->property("selectionEnd").toInt();
        }
    }
    int selectionCount() const override {
        return item() && item()->property("selectionStart") != item()->property("selectionEnd") ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return item() ? item()->property("cursorPosition").toInt() : 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = shown();
        start = std::clamp(start, 0, int(all.size()));
        end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override {
        *start = *end = 0;
        return {};
    }

private:
    QQuickItem *item() const { return qobject_cast<QQuickItem *>(object()); }
    // What the screen shows: the mask characters while the field masks.
    QString shown() const { return item() ? item()->property("displayText").toString() : QString(); }
};

QAccessibleInterface *maskedTextFactory(const QString &, QObject *object) {
    auto *item = qobject_cast<QQuickItem *>(object);
    // Every one-line text field: its echo mode is bound after the field is made and
    // its accessible is asked for as it is made, so what it shows is decided when read.
    if (!item || !object->inherits("QQuickTextInput"))
        return nullptr;
    return new MaskedTextAccessible(item);
}

} // namespace

void installMaskedTextAccessible() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(maskedTextFactory);
}

} // namespace qm
