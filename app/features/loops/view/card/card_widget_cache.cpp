#include "features/loops/view/card/card_widget_cache.h"

#include "services/theme/app_theme_service.h"

#include <optional>

namespace qm {

namespace {

// Shared with the other map (one object copied), or both empty.
template <class Shared>
bool sameShared(const Shared &a, const Shared &b) {
    return (a.isEmpty() && b.isEmpty()) || a.isSharedWith(b);
}

template <class Shared>
bool sameShared(const std::optional<Shared> &a, const std::optional<Shared> &b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameShared(*a, *b);
}

} // namespace

QString CardCacheRules::themeStamp(const AppThemeService *theme) {
    if (!theme)
        return {};
    return QStringList{theme->isLightMode() ? QStringLiteral("true") : QStringLiteral("false"),
                       QString::number(theme->accentColor().rgba()), QString::number(theme->cardColor().rgba())}
        .join(QLatin1Char('/'));
}

QString CardCacheRules::themeStamp() { return themeStamp(&AppThemeService::instance()); }

bool CardCacheRules::sameCardObject(const Loop &a, const Loop &b) {
    return a.id == b.id && a.text == b.text && a.kind == b.kind && a.note == b.note && a.state == b.state &&
           a.origin == b.origin && a.dueAt == b.dueAt && a.nextFireAt == b.nextFireAt && a.hasTime == b.hasTime &&
           a.repeatFreq == b.repeatFreq && a.repeatWeekdays == b.repeatWeekdays && a.repeatDay == b.repeatDay &&
           a.effortMin == b.effortMin && a.sourceRef == b.sourceRef && a.conversationId == b.conversationId &&
           a.sortOrder == b.sortOrder && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.restoredAt == b.restoredAt && a.lastFiredAt == b.lastFiredAt && a.closedAt == b.closedAt &&
           a.lastDoneAt == b.lastDoneAt && a.lastDoneSource == b.lastDoneSource && a.columnId == b.columnId &&
           a.assignee == b.assignee && a.avatarId == b.avatarId && a.system == b.system && a.mediaType == b.mediaType &&
           a.filed == b.filed && a.bring == b.bring && a.seriesLoopId == b.seriesLoopId &&
           sameShared(a.context, b.context) && sameShared(a.run, b.run) && sameShared(a.agentTask, b.agentTask) &&
           sameShared(a.place, b.place) && sameShared(a.steps, b.steps) && sameShared(a.help, b.help) &&
           sameShared(a.source, b.source) && sameShared(a.trigger, b.trigger) && sameShared(a.ask, b.ask);
}

} // namespace qm
