#include "widgets/menu/common_top_menu.h"

#include "foundation/services.h"

#include <QMetaEnum>
#include <QQmlEngine>
#include <QVariantMap>

namespace qm {

CommonTopMenu &CommonTopMenu::instance() {
    return StaticService<CommonTopMenu>::instance([] { return new CommonTopMenu(); });
}

CommonTopMenu *CommonTopMenu::create(QQmlEngine *, QJSEngine *) {
    CommonTopMenu *menu = &instance();
    QQmlEngine::setObjectOwnership(menu, QQmlEngine::CppOwnership);
    return menu;
}

const QList<CommonTopMenu::Card> &CommonTopMenu::drawerCards() {
    static const QList<Card> cards{
        {QStringLiteral("Navigation"),
         {
             {QStringLiteral("Activity"), QStringLiteral("checklist"), {}, Reminders, true, false},
             {{}, {}, {}, kNoItem, false, true},
             {QStringLiteral("Meditations"), {}, QStringLiteral("lotus"), Meditations, false, false},
             {QStringLiteral("Recordings"), QStringLiteral("microphone"), {}, Recordings, false, false},
             {QStringLiteral("Places"), QStringLiteral("placePin"), {}, Places, false, false},
             {QStringLiteral("Messages"), QStringLiteral("envelope"), {}, Messages, false, false},
             {QStringLiteral("Notifications"), QStringLiteral("bell"), {}, NotificationHistory, false, false},
         }},
        {QStringLiteral("Create"),
         {
             {QStringLiteral("Post"), QStringLiteral("postPlus"), {}, PostCreator, false, false},
             {QStringLiteral("Music"), QStringLiteral("musicNote"), {}, MusicStudio, false, false},
         }},
        {QStringLiteral("Reviews & Settings"),
         {
             {QStringLiteral("Post Analytics"), QStringLiteral("insights"), {}, PostAnalytics, false, false},
             {QStringLiteral("Video Reviews"), QStringLiteral("videoSettings"), {}, VideoReviews, false, false},
             {QStringLiteral("Settings"), QStringLiteral("gear"), {}, Settings, false, false},
         }},
    };
    return cards;
}

QVariantList CommonTopMenu::cards() const {
    QVariantList out;
    for (const Card &card : drawerCards()) {
        QVariantList entries;
        for (const Entry &e : card.entries)
            entries.append(QVariantMap{{QStringLiteral("text"), e.text},
                                       {QStringLiteral("icon"), e.icon},
                                       {QStringLiteral("glyph"), e.glyph},
                                       {QStringLiteral("item"), e.item},
                                       {QStringLiteral("badge"), e.badge},
                                       {QStringLiteral("agent"), e.agent}});
        out.append(QVariantMap{{QStringLiteral("caption"), card.caption}, {QStringLiteral("entries"), entries}});
    }
    return out;
}

QString CommonTopMenu::itemName(int item) {
    const char *key = QMetaEnum::fromType<Item>().valueToKey(item);
    if (!key)
        return {};
    QString name = QString::fromLatin1(key);
    name[0] = name[0].toLower();
    return name;
}

std::optional<CommonTopMenu::Item> CommonTopMenu::itemFromName(const QString &name) {
    if (name.isEmpty())
        return std::nullopt;
    QString key = name;
    key[0] = key[0].toUpper();
    bool ok = false;
    const int value = QMetaEnum::fromType<Item>().keyToValue(key.toLatin1().constData(), &ok);
    if (!ok || itemName(value) != name)
        return std::nullopt;
    return static_cast<Item>(value);
}

} // namespace qm
