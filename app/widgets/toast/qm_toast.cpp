#include "widgets/toast/qm_toast.h"

#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/theme/app_theme_service.h"

#include <QJSEngine>
#include <QMetaObject>

#include <cmath>

namespace qm {

namespace {

QColor hex(QRgb argb) { return QColor::fromRgba(argb); }

QColor at(const QColor &c, double fraction) { return AppThemeService::withOpacity(c, fraction); }

double linearChannel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Kind icons in the Font Awesome font: code point and style.
struct KindIcon {
    char16_t codePoint;
    bool solid;
};

KindIcon kindIcon(AppToastType type) {
    switch (type) {
    case AppToastType::success:
        return {0xF058, false};
    case AppToastType::error:
        return {0xF057, false};
    case AppToastType::warning:
        return {0xF071, true};
    case AppToastType::info:
        break;
    }
    return {0xF05A, true};
}

// The notices that services raise through the screen requests are shown here.
const bool kNoticesInstalled = [] {
    QmToast::installAsNotices();
    return true;
}();

} // namespace

void QmToast::installAsNotices() {
    screens::NoticeHandlers handlers;
    handlers.error = [](const QString &message) { QmToast::instance().showErrorToast(message); };
    handlers.info = [](const QString &message) { QmToast::instance().showInfoToast(message); };
    handlers.keptError = [](const QString &message) { QmToast::instance().showKeptErrorToast(message); };
    handlers.action = [](const QString &label, const QString &message, std::function<void()> action, int durationMs) {
        QmToast::instance().showActionToast(label, message, std::move(action), durationMs);
    };
    handlers.success = [](const QString &message) { QmToast::instance().showSuccessToast(message); };
    handlers.snackbar = [](const QString &message, const QString &title, const QColor &background) {
        QmToast::instance().showBottomSnackbar(message, title, background);
    };
    handlers.busySnackbar = [](const QString &message, int durationMs) {
        QmToast::instance().showBusySnackbar(message, durationMs);
    };
    handlers.timedSnackbar = [](const QString &message, const QString &title, const QColor &background,
                                int durationMs) {
        QmToast::instance().showBottomSnackbar(message, title, background, durationMs);
    };
    handlers.inkedSnackbar = [](const QString &message, const QString &title, const QColor &background,
                                const QColor &ink) {
        QmToast::instance().showBottomSnackbar(message, title, background, QmToast::kSnackbarMs, ink);
    };
    handlers.timedInkedSnackbar = [](const QString &message, const QString &title, const QColor &background,
                                     const QColor &ink, int durationMs) {
        QmToast::instance().showBottomSnackbar(message, title, background, durationMs, ink);
    };
    handlers.topSnackbar = [](const QString &message, const QString &title, const QColor &background, int durationMs) {
        QmToast::instance().showTopSnackbar(message, title, background, durationMs);
    };
    screens::installNotices(std::move(handlers));
}

QString toastTypeName(AppToastType type) {
    switch (type) {
    case AppToastType::success:
        return QStringLiteral("success");
    case AppToastType::error:
        return QStringLiteral("error");
    case AppToastType::warning:
        return QStringLiteral("warning");
    case AppToastType::info:
        break;
    }
    return QStringLiteral("info");
}

ToastPalette ToastPalette::forType(AppToastType type, bool light) {
    switch (type) {
    case AppToastType::success:
        return light ? ToastPalette{hex(0xFFE8F6EC), hex(0xFF7BCF9D), hex(0xFF1E7D46)}
                     : ToastPalette{hex(0xFF11271C), hex(0xFF2ECC71), hex(0xFF7DFFB0)};
    case AppToastType::error:
        return light ? ToastPalette{hex(0xFFFBEAEC), hex(0xFFF19797), hex(0xFFB84A55)}
                     : ToastPalette{hex(0xFF2A1214), hex(0xFFFF6B6B), hex(0xFFFFA6A6)};
    case AppToastType::warning:
        return light ? ToastPalette{hex(0xFFFFF5E5), hex(0xFFE8BE73), hex(0xFFAA7A1D)}
                     : ToastPalette{hex(0xFF2A2010), hex(0xFFF5C26B), hex(0xFFFFD88A)};
    case AppToastType::info:
        break;
    }
    return light ? ToastPalette{hex(0xFFEAF4FF), hex(0xFF85BCE7), hex(0xFF2C6A9E)}
                 : ToastPalette{hex(0xFF101D2B), hex(0xFF5DADE2), hex(0xFF9ED0FF)};
}

ToastPalette ToastPalette::forBackground(const QColor &background) {
    return ToastPalette{background, toastBorderColor(background), toastTextColorForBackground(background)};
}

double relativeLuminance(const QColor &color) {
    const QColor c = color.toRgb();
    return 0.2126 * linearChannel(c.redF()) + 0.7152 * linearChannel(c.greenF()) + 0.0722 * linearChannel(c.blueF());
}

bool isLightBackground(const QColor &background) {
    const double l = relativeLuminance(background) + 0.05;
    return l * l > 0.15;
}

QColor toastTextColorForBackground(const QColor &background) {
    return isLightBackground(background) ? hex(0xFF18222E) : QColor(Qt::white);
}

QColor toastMessageColorForBackground(const QColor &background) {
    return isLightBackground(background) ? hex(0xFF405061) : at(Qt::white, 0.88);
}

QColor toastBorderColor(const QColor &background) {
    return isLightBackground(background) ? at(Qt::black, 0.08) : at(Qt::white, 0.14);
}

bool readsAsRed(const QColor &color) {
    if (!color.isValid())
        return false;
    const QColor c = color.toRgb();
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    return r > 0.6 && r > g + 0.24 && r > b + 0.24;
}

// ---- QmToast ----

QmToast &QmToast::instance() {
    return StaticService<QmToast>::instance([] { return new QmToast(); });
}

QmToast *QmToast::create(QQmlEngine *, QJSEngine *) {
    QmToast *self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

void QmToast::resetInstanceForTests() {
    // The instance stays (engines may hold it as their singleton); what it knows goes.
    QmToast &self = instance();
    for (const Showing &s : std::as_const(self.m_showing))
        Clock::instance().cancel(s.timer);
    self.m_showing.clear();
    self.m_overlay = nullptr;
    self.m_messengers.clear();
    self.m_navigatorPlace = nullptr;
    self.m_kept.clear();
}

void QmToast::showGuarded(const char *name, const std::function<void()> &fn) {
    try {
        fn();
    } catch (const std::exception &e) {
        log::debug(QString::fromLatin1(name) + QStringLiteral(" error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log::debug(QString::fromLatin1(name) + QStringLiteral(" error: unknown error"));
    }
}

void QmToast::showSuccessToast(const QString &message, QQuickItem *place) {
    showGuarded("showSuccessToast", [&] { showToast({AppToastType::success, message, kToastMs, place}); });
}

void QmToast::showErrorToast(const QString &message, QQuickItem *place) {
    showGuarded("showErrorToast", [&] { showToast({AppToastType::error, message, kToastMs, place}); });
}

void QmToast::showKeptErrorToast(const QString &message) {
    showGuarded("showKeptErrorToast", [&] {
        const Request r{AppToastType::error, message, kToastMs};
        if (!showToast(r) && !r.message.trimmed().isEmpty())
            m_kept.append(r);
    });
}

void QmToast::showKept() {
    showGuarded("showKept", [&] {
        while (!m_kept.isEmpty() && showToast(m_kept.first()))
            m_kept.removeFirst();
    });
}

void QmToast::showInfoToast(const QString &message, QQuickItem *place) {
    showGuarded("showInfoToast", [&] { showToast({AppToastType::info, message, kToastMs, place}); });
}

void QmToast::showWarningToast(QQuickItem *place, const QString &message) {
    showGuarded("showWarningToast", [&] { showToast({AppToastType::warning, message, kToastMs, place}); });
}

void QmToast::showCopiedToast(const QString &message, QQuickItem *place) {
    showGuarded("showCopiedToast", [&] { showToast({AppToastType::success, message, kCopiedMs, place}); });
}

void QmToast::showActionToast(const QString &actionLabel, const QString &message, std::function<void()> action,
                              int durationMs) {
    showGuarded("showActionToast", [&] {
        Request r;
        r.type = AppToastType::info;
        r.message = message;
        r.durationMs = durationMs;
        r.actionLabel = actionLabel;
        // The action first hides the navigator's messenger's snack bar, then runs.
        r.action = [this, action = std::move(action)] {
            if (QQuickItem *messenger = messengerFor(m_navigatorPlace))
                clear(messenger);
            if (action)
                action();
        };
        r.bottomSpacing = kActionBottom;
        r.preferMessenger = true;
        showToast(r);
    });
}

void QmToast::showActionToast(const QString &actionLabel, const QString &message, const QJSValue &action,
                              int durationMs) {
    QJSValue fn = action;
    showActionToast(actionLabel, message, std::function<void()>([fn]() mutable {
                        if (fn.isCallable()) {
                            const QJSValue result = fn.call();
                            if (result.isError())
                                log::debug(QStringLiteral("showActionToast error: ") + result.toString());
                        }
                    }),
                    durationMs);
}

bool QmToast::showReminderToast(const QString &title, const QString &message, const QString &firstLabel,
                                std::function<void()> first, const QString &secondLabel, std::function<void()> second,
                                int durationMs) {
    bool shown = false;
    showGuarded("showReminderToast", [&] {
        Request r;
        r.type = AppToastType::info;
        r.title = title.trimmed();
        r.message = message.trimmed().isEmpty() ? r.title : message;
        r.durationMs = durationMs;
        r.actionLabel = firstLabel;
        r.action = std::move(first);
        r.secondActionLabel = secondLabel;
        r.secondAction = std::move(second);
        r.bottomSpacing = kActionBottom;
        shown = showToast(r);
    });
    return shown;
}

bool QmToast::showToast(const Request &request) {
    Request r = request;
    r.message = r.message.trimmed();
    if (r.message.isEmpty())
        return false;
    const QVariantMap entry = toastEntry(r);
    if (m_overlay && !r.preferMessenger) {
        put(m_overlay, entry, r.durationMs, r.action, r.secondAction);
        return true;
    }
    QQuickItem *place = r.place ? r.place : m_navigatorPlace.data();
    if (!place) {
        log::debug(QStringLiteral("toast"),
                   QStringLiteral("no place in the interface yet; toast skipped: ") + r.message);
        return false;
    }
    QQuickItem *messenger = messengerFor(place);
    if (!messenger) {
        log::debug(QStringLiteral("toast"),
                   QStringLiteral("no messenger above the place; toast skipped: ") + r.message);
        return false;
    }
    QVariantMap inMessenger = entry;
    inMessenger.insert(QStringLiteral("surface"), QStringLiteral("messenger"));
    put(messenger, inMessenger, r.durationMs, r.action, r.secondAction);
    return true;
}

QVariantMap QmToast::entryFor(const QString &kind, const QString &message) const {
    Request r;
    r.message = message;
    for (const AppToastType type : {AppToastType::success, AppToastType::error, AppToastType::warning})
        if (kind == toastTypeName(type))
            r.type = type;
    return toastEntry(r);
}

QVariantMap QmToast::toastEntry(const Request &r) const {
    const bool light = AppThemeService::instance().isLightMode();
    const ToastPalette palette = ToastPalette::forType(r.type, light);
    const KindIcon icon = kindIcon(r.type);
    return QVariantMap{
        {QStringLiteral("family"), QStringLiteral("toast")},
        {QStringLiteral("surface"), QStringLiteral("overlay")},
        {QStringLiteral("kind"), toastTypeName(r.type)},
        {QStringLiteral("message"), r.message},
        {QStringLiteral("title"), r.title},
        {QStringLiteral("background"), palette.background},
        {QStringLiteral("border"), at(palette.border, palette.border.alphaF() * 0.90)},
        {QStringLiteral("accent"), palette.accent},
        {QStringLiteral("textColor"), toastTextColorForBackground(palette.background)},
        {QStringLiteral("messageColor"), toastTextColorForBackground(palette.background)},
        {QStringLiteral("shadowColor"), at(Qt::black, light ? 0.12 : 0.25)},
        {QStringLiteral("icon"), QString(QChar(icon.codePoint))},
        {QStringLiteral("iconSolid"), icon.solid},
        {QStringLiteral("actionLabel"), r.actionLabel},
        {QStringLiteral("secondActionLabel"), r.secondActionLabel},
        {QStringLiteral("durationMs"), r.durationMs},
        {QStringLiteral("bottomSpacing"), r.bottomSpacing},
    };
}

void QmToast::showBottomSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs,
                                 const QColor &ink) {
    showGuarded("showBottomSnackbar", [&] {
        // Presented after the frame being built, like every other change this turn.
        QPointer<QmToast> self(this);
        Clock::instance().schedule(0, [self, message, title, background, durationMs, ink] {
            if (!self)
                return;
            try {
                self->presentSnackbar(message, title, background, durationMs, false, false, ink);
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("showBottomSnackbar: ") + QString::fromUtf8(e.what()));
            }
        });
    });
}

void QmToast::showTopSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs) {
    showGuarded("showTopSnackbar", [&] {
        QPointer<QmToast> self(this);
        Clock::instance().schedule(0, [self, message, title, background, durationMs] {
            if (!self)
                return;
            try {
                self->presentSnackbar(message, title, background, durationMs, false, true);
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("showTopSnackbar: ") + QString::fromUtf8(e.what()));
            }
        });
    });
}

void QmToast::showBottomSnackbar(const QString &message, const QString &title, const QVariant &background,
                                 int durationMs) {
    QColor color;
    if (background.isValid() && !background.isNull())
        color = background.value<QColor>();
    showBottomSnackbar(message, title, color, durationMs);
}

void QmToast::showBusySnackbar(const QString &message, int durationMs, const QColor &background) {
    showGuarded("showBusySnackbar", [&] {
        QPointer<QmToast> self(this);
        Clock::instance().schedule(0, [self, message, durationMs, background] {
            if (!self)
                return;
            try {
                self->presentSnackbar(message, QString(), background, durationMs, true);
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("showBusySnackbar: ") + QString::fromUtf8(e.what()));
            }
        });
    });
}

void QmToast::presentSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs,
                              bool busy, bool top, const QColor &ink) {
    const bool light = AppThemeService::instance().isLightMode();
    const ToastPalette palette = background.isValid() ? ToastPalette::forBackground(background)
                                                      : ToastPalette::forType(AppToastType::info, light);
    QVariantMap entry{
        {QStringLiteral("family"), QStringLiteral("snackbar")},
        {QStringLiteral("kind"), background.isValid() ? QStringLiteral("custom") : QStringLiteral("info")},
        {QStringLiteral("message"), message},
        {QStringLiteral("title"), title},
        {QStringLiteral("background"), palette.background},
        {QStringLiteral("border"), palette.border},
        {QStringLiteral("accent"), palette.accent},
        {QStringLiteral("textColor"), ink.isValid() ? ink : toastTextColorForBackground(palette.background)},
        {QStringLiteral("messageColor"), ink.isValid() ? ink : toastMessageColorForBackground(palette.background)},
        {QStringLiteral("shadowColor"), at(Qt::black, light ? 0.12 : 0.20)},
        {QStringLiteral("actionLabel"), QString()},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("busy"), busy},
        {QStringLiteral("top"), top},
    };
    QQuickItem *place = m_overlay ? m_overlay.data() : m_navigatorPlace.data();
    if (QQuickItem *messenger = place ? messengerFor(place) : nullptr) {
        entry.insert(QStringLiteral("surface"), QStringLiteral("messenger"));
        put(messenger, entry, durationMs, {});
        return;
    }
    if (m_overlay) {
        entry.insert(QStringLiteral("surface"), QStringLiteral("overlay"));
        put(m_overlay, entry, durationMs, {});
        return;
    }
    log::debug(QStringLiteral("toast"), QStringLiteral("showBottomSnackbar: no overlay yet; skipped: ") + title);
}

QCoro::Task<bool> QmToast::show(QString message, QColor background) {
    if (readsAsRed(background))
        showErrorToast(message);
    else
        showInfoToast(message);
    co_return true;
}

bool QmToast::show(const QString &message, const QVariant &background) {
    QColor color;
    if (background.isValid() && !background.isNull())
        color = background.value<QColor>();
    if (readsAsRed(color))
        showErrorToast(message);
    else
        showInfoToast(message);
    return true;
}

// ---- surfaces ----

void QmToast::attachOverlay(QQuickItem *overlay) {
    m_overlay = overlay;
    showKept();
}

void QmToast::detachOverlay(QQuickItem *overlay) {
    if (m_overlay == overlay)
        m_overlay = nullptr;
}

void QmToast::attachMessenger(QQuickItem *messenger) {
    if (messenger && !m_messengers.contains(messenger))
        m_messengers.append(messenger);
    showKept();
}

void QmToast::detachMessenger(QQuickItem *messenger) {
    m_messengers.removeIf([messenger](const QPointer<QQuickItem> &p) { return !p || p == messenger; });
}

void QmToast::setNavigatorPlace(QQuickItem *place) {
    m_navigatorPlace = place;
    showKept();
}

QQuickItem *QmToast::messengerFor(QQuickItem *place) const {
    for (QQuickItem *item = place; item; item = item->parentItem()) {
        for (const QPointer<QQuickItem> &m : m_messengers) {
            if (m == item)
                return item;
        }
    }
    return nullptr;
}

QmToast::Showing *QmToast::showingOn(QQuickItem *surface) {
    for (Showing &s : m_showing) {
        if (s.surface == surface)
            return &s;
    }
    return nullptr;
}

void QmToast::put(QQuickItem *surface, QVariantMap entry, int durationMs, std::function<void()> action,
                  std::function<void()> secondAction) {
    clear(surface);
    const int id = m_nextId++;
    entry.insert(QStringLiteral("id"), id);
    Showing s;
    s.surface = surface;
    s.id = id;
    s.action = std::move(action);
    s.secondAction = std::move(secondAction);
    QPointer<QmToast> self(this);
    QPointer<QQuickItem> target(surface);
    if (durationMs > 0)
        s.timer = Clock::instance().schedule(durationMs, [self, target, id] {
            if (!self || !target)
                return;
            Showing *current = self->showingOn(target);
            if (current && current->id == id) {
                current->timer = 0;
                self->clear(target);
            }
        });
    m_showing.append(std::move(s));
    surface->setProperty("entry", entry);
    Q_EMIT shown(surface, entry);
}

void QmToast::clear(QQuickItem *surface) {
    for (qsizetype i = 0; i < m_showing.size(); ++i) {
        if (m_showing[i].surface == surface || !m_showing[i].surface) {
            if (m_showing[i].timer)
                Clock::instance().cancel(m_showing[i].timer);
            m_showing.removeAt(i--);
        }
    }
    if (surface)
        surface->setProperty("entry", QVariant());
}

void QmToast::dismiss(QQuickItem *surface) { clear(surface); }

void QmToast::hideSnackbars() {
    QList<QPointer<QQuickItem>> surfaces;
    for (const Showing &s : std::as_const(m_showing))
        if (s.surface &&
            s.surface->property("entry").toMap().value(QStringLiteral("family")) == QLatin1String("snackbar"))
            surfaces.append(s.surface);
    for (const QPointer<QQuickItem> &surface : surfaces)
        if (surface)
            clear(surface);
}

void QmToast::triggerAction(int entryId) { runAction(entryId, false); }

void QmToast::triggerSecondAction(int entryId) { runAction(entryId, true); }

void QmToast::runAction(int entryId, bool second) {
    for (const Showing &s : std::as_const(m_showing)) {
        if (s.id != entryId)
            continue;
        std::function<void()> action = second ? s.secondAction : s.action;
        QPointer<QQuickItem> surface = s.surface;
        clear(surface);
        showGuarded("showActionToast", [&] {
            if (action)
                action();
        });
        return;
    }
}

} // namespace qm
