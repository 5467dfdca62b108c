#pragma once
// The items of the home area's side menu and the entries the drawer shows for them.
// The drawer does not navigate: it reports the chosen item to the screen that owns
// it, which opens the matching page.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace qm {

class CommonTopMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The drawer's cards: [{caption, entries: [{text, icon, glyph, item, badge, agent}]}].
    Q_PROPERTY(QVariantList cards READ cards CONSTANT)

public:
    // CommonTopMenuItem, in this order.
    enum Item {
        Feed,
        Messages,
        VideoReviews,
        Meditations,
        Recordings,
        Places,
        Reminders,
        NotificationHistory,
        Connections,
        PostCreator,
        MusicStudio,
        CharacterScenarioLibrary,
        Scheduler,
        PostAnalytics,
        LifeModel,
        Settings,
    };
    Q_ENUM(Item)
    // The value of an entry that reports no item (the agent entry).
    static constexpr int kNoItem = -1;

    struct Entry {
        QString text;  // empty for the agent entry (it shows the agent's name)
        QString icon;  // a line icon of QmMenuIcons, or empty
        QString glyph; // a QmNavGlyph name, or empty
        int item = kNoItem;
        bool badge = false; // an activity count badge trails the label
        bool agent = false; // the agent entry
    };
    struct Card {
        QString caption;
        QList<Entry> entries;
    };

    static CommonTopMenu &instance();
    static CommonTopMenu *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static const QList<Card> &drawerCards();
    QVariantList cards() const;

    // "feed", "messages", "videoReviews", ...; empty for anything else.
    static QString itemName(int item);
    Q_INVOKABLE QString nameOf(int item) const { return itemName(item); }
    // The item of a name (as itemName gives it), or none.
    static std::optional<Item> itemFromName(const QString &name);

private:
    CommonTopMenu() = default;
};

} // namespace qm
