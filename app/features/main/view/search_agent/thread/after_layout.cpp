#include "features/main/view/search_agent/thread/after_layout.h"

namespace qm {

AfterLayout::AfterLayout(QQuickItem *parent) : QQuickItem(parent) {}

void AfterLayout::request() { polish(); }

void AfterLayout::updatePolish() { Q_EMIT laidOut(); }

} // namespace qm
