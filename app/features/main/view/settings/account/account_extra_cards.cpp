#include "features/main/view/settings/account/account_extra_cards.h"

#include <QQmlEngine>

namespace qm {

AccountExtraCards &AccountExtraCards::instance() {
    static AccountExtraCards *cards = new AccountExtraCards(nullptr);
    return *cards;
}

AccountExtraCards *AccountExtraCards::create(QQmlEngine *, QJSEngine *) {
    AccountExtraCards *cards = &instance();
    QQmlEngine::setObjectOwnership(cards, QQmlEngine::CppOwnership);
    return cards;
}

void AccountExtraCards::add(const QString &pathUnderApp) {
    const QString view = QStringLiteral("qrc:/qt/qml/Quillmere/") + pathUnderApp;
    if (m_views.contains(view))
        return;
    m_views.append(view);
    Q_EMIT viewsChanged();
}

void AccountExtraCards::clearForTests() {
    if (m_views.isEmpty())
        return;
    m_views.clear();
    Q_EMIT viewsChanged();
}

} // namespace qm
