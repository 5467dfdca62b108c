#pragma once
// Short messages after an action ("Link copied", "Entry hidden", an error text):
// toasts (a compact card with a kind icon, the message and optionally one action),
// the two-line bottom snack bar, and QmToast.show, which turns a message and an
// optional colour into an error or information toast.
//
// Where they appear: the window's toast overlay (ToastOverlay, placed by the root
// through ToastHost) and snack-bar messengers (ToastMessenger items; the nearest
// one above a place in the interface is used). Each surface shows at most one
// message: a new one replaces the one showing. With no surface (early start-up, a
// service without a screen) nothing is shown and only a debug line is written.
//
// QML reaches the process instance as the singleton QmToast:
//   QmToast.showSuccessToast("Link copied")
//   QmToast.showActionToast("Undo", "Entry hidden", function() { ... })
//   QmToast.showBottomSnackbar("Saved to your journal", "Done", "#FF11271C")
//
// A reminder (showReminderToast) is a toast with a title and two action labels that
// stays until the person answers it or swipes it away (a reminder due while they were
// away waits for them): a due card's "Done" and "In 1 hour" when the desktop shows no
// notifications of its own. A duration of 0 or less keeps any toast up so.

#include <QColor>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

enum class AppToastType { success, error, info, warning };

QString toastTypeName(AppToastType type); // "success", "error", "info", "warning"

// Background, border and accent (icon and action colour) of one message.
struct ToastPalette {
    QColor background;
    QColor border;
    QColor accent;

    static ToastPalette forType(AppToastType type, bool lightMode);
    // A caller's background: border and accent chosen for readability on it.
    static ToastPalette forBackground(const QColor &background);
};

// WCAG 2.0 relative luminance of an opaque colour.
double relativeLuminance(const QColor &color);
// The background counts as light when (L + 0.05)^2 > 0.15.
bool isLightBackground(const QColor &background);
// Title or toast text: white on dark, #FF18222E on light.
QColor toastTextColorForBackground(const QColor &background);
// Snack bar message text: white at 88 % on dark, #FF405061 on light.
QColor toastMessageColorForBackground(const QColor &background);
// Border for a caller's background: white at 14 % on dark, black at 8 % on light.
QColor toastBorderColor(const QColor &background);
// Red > 0.6 and more than 0.24 above both green and blue (fractions, strict).
bool readsAsRed(const QColor &color);

class QmToast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Makes the toasts the handlers of the screen requests' notices (done at start; tests that
    // replace the handlers put them back with this).
    static void installAsNotices();
    static constexpr int kToastMs = 3000;
    static constexpr int kCopiedMs = 1500;
    static constexpr int kActionMs = 5000;
    static constexpr int kSnackbarMs = 3000;
    static constexpr int kTopSnackbarMs = 2000;
    static constexpr int kReminderMs = 0;      // until answered
    static constexpr double kToastBottom = 96; // design height units
    static constexpr double kActionBottom = 140;

    // The process instance (created on first use, never freed); also the QML singleton.
    static QmToast &instance();
    static QmToast *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
    // Tests: forgets every surface and message (the instance itself stays).
    static void resetInstanceForTests();

    // ---- the messages; all return at once and never throw ----
    Q_INVOKABLE void showSuccessToast(const QString &message, QQuickItem *place = nullptr);
    Q_INVOKABLE void showErrorToast(const QString &message, QQuickItem *place = nullptr);
    // An error toast kept until a surface can show it (the window's first page may not be
    // up yet), then shown once.
    void showKeptErrorToast(const QString &message);
    Q_INVOKABLE void showInfoToast(const QString &message, QQuickItem *place = nullptr);
    Q_INVOKABLE void showWarningToast(QQuickItem *place, const QString &message);
    Q_INVOKABLE void showCopiedToast(const QString &message, QQuickItem *place = nullptr);
    // Always on a messenger, 140 h above the bottom. Tapping the label hides the
    // toast, then runs action.
    void showActionToast(const QString &actionLabel, const QString &message, std::function<void()> action,
                         int durationMs = kActionMs);
    Q_INVOKABLE void showActionToast(const QString &actionLabel, const QString &message, const QJSValue &action,
                                     int durationMs = kActionMs);
    // A reminder in the window (when the desktop has no notification server): a title
    // over the message and two action labels on the overlay, or on the navigator's
    // messenger without one. Tapping a label hides it, then runs its action. False
    // when the window has no surface to show it on yet.
    bool showReminderToast(const QString &title, const QString &message, const QString &firstLabel,
                           std::function<void()> first, const QString &secondLabel, std::function<void()> second,
                           int durationMs = kReminderMs);
    // A title and a message on background (invalid: the information palette),
    // presented on the next turn of the event loop.
    void showBottomSnackbar(const QString &message, const QString &title, const QColor &background = QColor(),
                            int durationMs = kSnackbarMs, const QColor &ink = QColor());
    Q_INVOKABLE void showBottomSnackbar(const QString &message, const QString &title, const QVariant &background,
                                        int durationMs = kSnackbarMs);
    // The same snack bar along the top edge of its surface, sliding down into view.
    void showTopSnackbar(const QString &message, const QString &title, const QColor &background = QColor(),
                         int durationMs = kTopSnackbarMs);
    // A snack bar (on background, else the information palette) with a small spinner before the message,
    // for work under way ("Deleting..."); the message that reports its end replaces it.
    Q_INVOKABLE void showBusySnackbar(const QString &message, int durationMs = kSnackbarMs,
                                      const QColor &background = QColor());
    // An error toast when background reads as red, else an information toast.
    // Always yields true.
    QCoro::Task<bool> show(QString message, QColor background = QColor());
    Q_INVOKABLE bool show(const QString &message, const QVariant &background);

    // The entry a toast of kind ("success", "error", "info", "warning") would show, for
    // a surface of a caller's own (a modal dialog that covers the window's overlay).
    Q_INVOKABLE QVariantMap entryFor(const QString &kind, const QString &message) const;

    // ---- surfaces (called by ToastOverlay, ToastMessenger and ToastHost) ----
    Q_INVOKABLE void attachOverlay(QQuickItem *overlay);
    Q_INVOKABLE void detachOverlay(QQuickItem *overlay);
    Q_INVOKABLE void attachMessenger(QQuickItem *messenger);
    Q_INVOKABLE void detachMessenger(QQuickItem *messenger);
    // The place used when a call names none (the root's current page).
    Q_INVOKABLE void setNavigatorPlace(QQuickItem *place);
    // Closes what surface shows (a horizontal swipe).
    Q_INVOKABLE void dismiss(QQuickItem *surface);
    // Closes every snack bar on screen (toasts stay).
    Q_INVOKABLE void hideSnackbars();
    // The action of the message with this id was tapped.
    Q_INVOKABLE void triggerAction(int entryId);
    // The second action of the message with this id was tapped (reminders).
    Q_INVOKABLE void triggerSecondAction(int entryId);

    QQuickItem *overlay() const { return m_overlay; }
    // The nearest messenger at or above place, or nullptr.
    QQuickItem *messengerFor(QQuickItem *place) const;

Q_SIGNALS:
    // A message went onto a surface (entry as set on the surface's "entry").
    void shown(QQuickItem *surface, const QVariantMap &entry);

private:
    QmToast() = default;

    struct Request {
        AppToastType type = AppToastType::info;
        QString message;
        int durationMs = kToastMs;
        QQuickItem *place = nullptr;
        QString title;
        QString actionLabel;
        std::function<void()> action;
        QString secondActionLabel;
        std::function<void()> secondAction;
        double bottomSpacing = kToastBottom;
        bool preferMessenger = false;
    };
    struct Showing {
        QPointer<QQuickItem> surface;
        int id = 0;
        quint64 timer = 0;
        std::function<void()> action;
        std::function<void()> secondAction;
    };

    void showGuarded(const char *name, const std::function<void()> &fn);
    // Shows what was kept for want of a surface, now that one may be there.
    void showKept();
    // Whether a surface took the toast.
    bool showToast(const Request &request);
    void runAction(int entryId, bool second);
    // ink (when valid) draws the title and the message instead of the background's own text colours.
    void presentSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs,
                         bool busy = false, bool top = false, const QColor &ink = QColor());
    QVariantMap toastEntry(const Request &request) const;
    void put(QQuickItem *surface, QVariantMap entry, int durationMs, std::function<void()> action,
             std::function<void()> secondAction = {});
    void clear(QQuickItem *surface);
    Showing *showingOn(QQuickItem *surface);

    QPointer<QQuickItem> m_overlay;
    QList<QPointer<QQuickItem>> m_messengers;
    QPointer<QQuickItem> m_navigatorPlace;
    QList<Request> m_kept; // toasts waiting for a surface (showKeptErrorToast)
    QList<Showing> m_showing;
    int m_nextId = 1;
};

} // namespace qm
