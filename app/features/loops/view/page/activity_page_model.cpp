#include "features/loops/view/page/activity_page_model.h"

#include "core/failure_words.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_contract.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/loops/view/parts/live_row.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/storage/disk_space_watch.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

const QString kPageLog = QStringLiteral("[activity page] ");

QStringList idsOf(const ActivitySnapshot::Cards &cards) {
    QStringList ids;
    ids.reserve(cards.size());
    for (const Loop *card : cards)
        ids.append(card->id);
    return ids;
}

bool ruleIn(const QString &rule, std::initializer_list<const char *> rules) {
    for (const char *one : rules)
        if (rule == QLatin1String(one))
            return true;
    return false;
}

} // namespace

ActivityPageModel::ActivityPageModel(QObject *parent) : ActivityPageModel(sharedController(), parent) {}

ActivityPageModel::ActivityPageModel(std::shared_ptr<LoopsController> controller, QObject *parent)
    : QObject(parent), m_controller(std::move(controller)) {
    m_controller->retainBoard();
    follow();
}

ActivityPageModel::~ActivityPageModel() {
    *m_alive = false;
    m_controller->releaseBoard();
}

std::shared_ptr<LoopsController> ActivityPageModel::sharedController() {
    if (auto held = Services::instance().tryFind<LoopsController>())
        return held;
    std::shared_ptr<LoopsController> made = deletedLater(new LoopsController());
    made->onInit();
    return Services::instance().put<LoopsController>(made);
}

void ActivityPageModel::follow() {
    LoopsController *c = m_controller.get();
    for (auto signal :
         {&LoopsController::cardsChanged, &LoopsController::viewChanged, &LoopsController::statusChanged,
          &LoopsController::boardsChanged, &LoopsController::tabChanged, &LoopsController::stopPressesChanged,
          &LoopsController::liveRunsChanged, &LoopsController::focusChanged})
        connect(c, signal, this, &ActivityPageModel::changed);
}

QObject *ActivityPageModel::controllerObject() const { return m_controller.get(); }
BoardFilterHost *ActivityPageModel::filterHost() const { return m_controller.get(); }

bool ActivityPageModel::loading() const { return m_controller->loading(); }
QString ActivityPageModel::loadError() const { return m_controller->loadError(); }
bool ActivityPageModel::offline() const { return m_controller->offline(); }
bool ActivityPageModel::hasMore() const { return m_controller->hasMore(); }
bool ActivityPageModel::loadingOlder() const { return m_controller->loadingOlder(); }
QString ActivityPageModel::olderError() const { return m_controller->olderError(); }
QString ActivityPageModel::tab() const { return m_controller->tab(); }
void ActivityPageModel::setTab(const QString &tab) { m_controller->setTab(tab); }
// A live chat run is work under way too: the board shows it in "Working now", with its
// Stop, even while there is no card.
bool ActivityPageModel::isEmpty() const { return m_controller->isEmpty() && m_controller->liveSessions().isEmpty(); }
bool ActivityPageModel::holdsCards() const { return !m_controller->cards().isEmpty(); }
bool ActivityPageModel::hasQueuedWork() const { return m_controller->hasQueuedWork(); }

QVariantList ActivityPageModel::boards() const {
    QVariantList out;
    const QString active = m_controller->activeBoard().id;
    for (const Board &board : m_controller->boards())
        out.append(QVariantMap{{QStringLiteral("id"), board.id},
                               {QStringLiteral("title"), board.title},
                               {QStringLiteral("current"), board.id == active},
                               {QStringLiteral("main"), board.isMain()}});
    return out;
}

QString ActivityPageModel::activeBoardId() const { return m_controller->activeBoard().id; }
QString ActivityPageModel::activeBoardTitle() const { return m_controller->activeBoard().title; }
bool ActivityPageModel::activeBoardIsMain() const { return m_controller->activeBoard().isMain(); }

QVariantMap ActivityPageModel::columnMap(const BoardColumn &column) const {
    const QString &rule = column.rule;
    const bool custom = rule == QLatin1String("custom");
    QVariantMap map{
        {QStringLiteral("id"), column.id},
        {QStringLiteral("title"), column.title},
        {QStringLiteral("rule"), rule},
        {QStringLiteral("boardId"), column.boardId},
        {QStringLiteral("reorderable"), custom || rule == QLatin1String("anytime")},
        {QStringLiteral("canAdd"), !ruleIn(rule, {"suggested", "done", "archived", "attention", "working", "waiting"})},
        {QStringLiteral("hasMenu"), custom},
        {QStringLiteral("cardsDraggable"), rule != QLatin1String("done")},
        {QStringLiteral("canMove"), custom},
        {QStringLiteral("emptyText"), BoardColumn::emptyText(rule)}};
    if (column.colorValue)
        map.insert(QStringLiteral("color"), QColor::fromRgba(static_cast<QRgb>(*column.colorValue)));
    const auto snapshot = m_controller->snapshot();
    const auto held = snapshot->board().constFind(column.id);
    map.insert(QStringLiteral("cards"), held == snapshot->board().cend() ? QStringList() : idsOf(*held));
    return map;
}

QVariantList ActivityPageModel::columns() const {
    QVariantList out;
    for (const BoardColumn &column : m_controller->columns())
        out.append(columnMap(column));
    return out;
}

QVariantList ActivityPageModel::customColumns() const {
    QVariantList out;
    for (const BoardColumn &column : m_controller->snapshot()->customColumns())
        out.append(columnMap(column));
    return out;
}

QVariantList ActivityPageModel::boardColumns() const {
    QVariantList out;
    for (const BoardColumn &column : m_controller->columns())
        if (column.rule != QLatin1String("archived"))
            out.append(columnMap(column));
    return out;
}

QStringList ActivityPageModel::waiting() const { return idsOf(m_controller->snapshot()->waitingOnYou()); }
QStringList ActivityPageModel::working() const { return idsOf(m_controller->snapshot()->workingNow()); }
QStringList ActivityPageModel::upNext() const { return idsOf(m_controller->snapshot()->upNextAll()); }
QStringList ActivityPageModel::doneToday() const { return idsOf(m_controller->snapshot()->doneToday()); }
QStringList ActivityPageModel::done() const { return idsOf(m_controller->snapshot()->done()); }
QStringList ActivityPageModel::archived() const { return idsOf(m_controller->snapshot()->archived()); }
QStringList ActivityPageModel::proposals() const { return idsOf(m_controller->snapshot()->proposals()); }

bool ActivityPageModel::suggestionsLead() const {
    QList<Loop> upNext;
    for (const Loop *card : m_controller->snapshot()->upNextAll())
        upNext.append(*card);
    return m_controller->suggestionsLead(upNext);
}

QVariantList ActivityPageModel::upNextSections() const {
    // Read by the list, its entries and its head for one snapshot: worked out once.
    const auto snapshot = m_controller->snapshot();
    if (snapshot == m_sectionsOf)
        return m_sections;
    struct Section {
        const char *key;
        const char *title;
        const char *rule; // none: takes no drops
        const ActivitySnapshot::Cards &cards;
        const char *timeBlock;
        bool always;
    };
    const Section sections[] = {
        {"paused", "Paused", nullptr, snapshot->deskPaused(), "full", false},
        {"suggested", "Suggested", "suggested", snapshot->deskSuggested(), "full", false},
        {"today", "Today", "today", snapshot->deskToday(), "timeOnly", true},
        {"later", "Later", "later", snapshot->deskLater(), "dayFirst", true},
        {"anytime", "Anytime", "anytime", snapshot->deskAnytime(), "timeOnly", true},
    };
    QVariantList out;
    for (const Section &section : sections) {
        if (!section.always && section.cards.isEmpty())
            continue;
        QString columnId;
        if (section.rule) {
            if (const auto column = findColumn(QString::fromLatin1(section.rule)))
                columnId = column->id;
        }
        const bool takesDrops = section.rule && !columnId.isEmpty() && qstrcmp(section.rule, "suggested") != 0;
        out.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(section.key)},
                               {QStringLiteral("title"), QString::fromLatin1(section.title)},
                               {QStringLiteral("columnId"), columnId},
                               {QStringLiteral("rule"), section.rule ? QString::fromLatin1(section.rule) : QString()},
                               {QStringLiteral("takesDrops"), takesDrops},
                               {QStringLiteral("timeBlock"), QString::fromLatin1(section.timeBlock)},
                               {QStringLiteral("cards"), idsOf(section.cards)}});
    }
    m_sectionsOf = snapshot;
    m_sections = out;
    return out;
}

QVariantList ActivityPageModel::liveRuns() const {
    QVariantList out;
    const auto &presses = m_controller->stopPresses();
    for (const AgentRunInfo &run : m_controller->liveSessions()) {
        const auto press = presses.constFind(run.runId);
        const bool failed = press != presses.cend() && !press->hidden && press->outcome == LiveStopOutcome::failed;
        QVariantMap row = ActivityLiveRow::rowOf(run);
        row.insert(QStringLiteral("key"), run.runId);
        row.insert(QStringLiteral("chatTitle"), m_controller->chatTitleFor(run.conversationId));
        row.insert(QStringLiteral("stopFailed"), failed ? TurnStopped::stopFailedWord() : QString());
        out.append(row);
    }
    return out;
}

QString ActivityPageModel::focusedCardId() const {
    const auto &target = m_controller->focus();
    if (!target)
        return {};
    const auto card = m_controller->cardFor(*target);
    return card ? card->id : QString();
}

std::optional<BoardColumn> ActivityPageModel::findColumn(const QString &idOrRule) const {
    const QList<BoardColumn> columns = m_controller->columns();
    for (const BoardColumn &column : columns)
        if (column.id == idOrRule)
            return column;
    for (const BoardColumn &column : m_controller->snapshot()->customColumns())
        if (column.id == idOrRule)
            return column;
    for (const BoardColumn &column : columns)
        if (column.rule == idOrRule && column.rule != QLatin1String("custom"))
            return column;
    for (const BoardColumn &column : BoardColumn::defaults())
        if (column.rule == idOrRule)
            return column;
    return std::nullopt;
}

QVariantMap ActivityPageModel::column(const QString &idOrRule) const {
    const auto found = findColumn(idOrRule);
    return found ? columnMap(*found) : QVariantMap();
}

QString ActivityPageModel::showMoreLabel(int n) {
    if (n > 0)
        return QStringLiteral("Show %1 more").arg(n);
    return ActivityContract::word(QStringLiteral("showMore"));
}

// ---- the board's groups ------------------------------------------------------------

int ActivityPageModel::workingLimit(double height, bool compact) {
    const int pinned = static_cast<int>(ActivityContract::limit(QStringLiteral("workingPinned")));
    if (compact)
        return pinned;
    return std::max(3, static_cast<int>(std::floor((height - 36 - 52) / 70)));
}

int ActivityPageModel::waitingLimit(double height) {
    const int pinned = static_cast<int>(ActivityContract::limit(QStringLiteral("phonePinned")));
    return std::max(pinned, static_cast<int>(std::floor((height - 36 - 52) / 150)));
}

QVariantList ActivityPageModel::upNextEntries(const QString &composingColumn, bool dragging) const {
    QVariantList entries;
    const QVariantList sections = upNextSections();
    for (int s = 0; s < sections.size(); ++s) {
        // Each entry carries its section without the section's card list, which a
        // long plan would copy into every row.
        QVariantMap section = sections.at(s).toMap();
        const QString key = section.value(QStringLiteral("key")).toString();
        const QString columnId = section.value(QStringLiteral("columnId")).toString();
        const QStringList cards = section.take(QStringLiteral("cards")).toStringList();
        section.insert(QStringLiteral("count"), static_cast<int>(cards.size()));
        entries.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("label_") + key},
                                   {QStringLiteral("type"), QStringLiteral("label")},
                                   {QStringLiteral("section"), section},
                                   {QStringLiteral("first"), s == 0}});
        if (!columnId.isEmpty() && columnId == composingColumn)
            entries.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("compose_") + key},
                                       {QStringLiteral("type"), QStringLiteral("compose")},
                                       {QStringLiteral("section"), section}});
        if (dragging && key == QLatin1String("today"))
            entries.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("zone_now")},
                                       {QStringLiteral("type"), QStringLiteral("zoneNow")}});
        for (int i = 0; i < cards.size(); ++i)
            entries.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("row_") + cards.at(i)},
                                       {QStringLiteral("type"), QStringLiteral("row")},
                                       {QStringLiteral("cardId"), cards.at(i)},
                                       {QStringLiteral("index"), i},
                                       {QStringLiteral("section"), section}});
        if (dragging && cards.isEmpty() && section.value(QStringLiteral("takesDrops")).toBool())
            entries.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("zone_") + key},
                                       {QStringLiteral("type"), QStringLiteral("zone")},
                                       {QStringLiteral("section"), section}});
    }
    entries.append(
        QVariantMap{{QStringLiteral("key"), QStringLiteral("end")}, {QStringLiteral("type"), QStringLiteral("end")}});
    return entries;
}

namespace {

QVariantMap listHead(const QString &key, const QString &title, qsizetype count, bool dot) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("type"), QStringLiteral("head")},
            {QStringLiteral("title"), title},
            {QStringLiteral("count"), static_cast<int>(count)},
            {QStringLiteral("dot"), dot}};
}

// A card of a group as a list row; with a slot, its place among the group's rows.
QVariantMap listCard(const QString &prefix, const QString &cardId, bool slotted, int i, int m) {
    return {{QStringLiteral("key"), prefix + cardId},
            {QStringLiteral("type"), QStringLiteral("card")},
            {QStringLiteral("cardId"), cardId},
            {QStringLiteral("hasSlot"), slotted},
            {QStringLiteral("slotFirst"), slotted && i == 0},
            {QStringLiteral("slotLast"), slotted && i == m - 1},
            {QStringLiteral("slotNotFirst"), slotted && i > 0}};
}

QVariantMap listMore(const QString &key, const QString &label, const QString &flips) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("type"), QStringLiteral("more")},
            {QStringLiteral("label"), label},
            {QStringLiteral("flips"), flips}};
}

void appendSection(QVariantList &items, const QString &key, const QString &title, const QStringList &cards) {
    if (cards.isEmpty())
        return;
    items.append(listHead(key + QStringLiteral("_head"), title, cards.size(), false));
    for (int i = 0; i < cards.size(); ++i)
        items.append(listCard(key + QLatin1Char('_'), cards.at(i), true, i, static_cast<int>(cards.size())));
}

} // namespace

// The list of the phone and narrow layouts. Item types: "switcher" (the board
// switcher), "controls" (the segments and the who-filter), "offline", "head",
// "card", "live" (a live chat run, with "run"), "more" (a show-more row that flips the
// group named in "flips"), "notice" (the computer notice), "tray" (the proposals:
// "cards", the first three, and "more"), "note" (the archive's note), "boardNotice"
// (nothing on a board of one's own yet) and "older" (the load-older footer).
QVariantList ActivityPageModel::listItems(bool waitingExpanded, bool workingExpanded, bool upNextExpanded) const {
    QVariantList items;
    const auto snapshot = m_controller->snapshot();
    if (!activeBoardIsMain()) {
        bool any = false;
        for (const BoardColumn &column : m_controller->columns()) {
            const auto held = snapshot->board().constFind(column.id);
            const QStringList cards = held == snapshot->board().cend() ? QStringList() : idsOf(*held);
            any = any || !cards.isEmpty();
            appendSection(items, QStringLiteral("col_") + column.id, column.title, cards);
        }
        if (!any)
            items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("board_notice")},
                                     {QStringLiteral("type"), QStringLiteral("boardNotice")}});
        return items;
    }
    items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("switcher")},
                             {QStringLiteral("type"), QStringLiteral("switcher")}});
    items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("controls")},
                             {QStringLiteral("type"), QStringLiteral("controls")}});
    if (offline())
        items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("offline")},
                                 {QStringLiteral("type"), QStringLiteral("offline")}});
    const QString shown = tab();
    if (shown == QLatin1String("done")) {
        appendSection(items, QStringLiteral("done"), QStringLiteral("Done"), done());
    } else if (shown == QLatin1String("archived")) {
        items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("note")},
                                 {QStringLiteral("type"), QStringLiteral("note")}});
        appendSection(items, QStringLiteral("archived"), QStringLiteral("Archived"), archived());
    } else {
        const QStringList waitingCards = waiting();
        const int pinned = static_cast<int>(ActivityContract::limit(QStringLiteral("phonePinned")));
        const qsizetype n = waitingCards.size();
        if (n > 0) {
            const qsizetype visible = waitingExpanded ? n : std::min<qsizetype>(n, pinned);
            items.append(listHead(QStringLiteral("waiting_head"),
                                  ActivityContract::group(QStringLiteral("waiting"), QStringLiteral("title")), n,
                                  true));
            for (qsizetype i = 0; i < visible; ++i)
                items.append(listCard(QStringLiteral("w_"), waitingCards.at(i), false, 0, 0));
            if (n > pinned)
                items.append(listMore(QStringLiteral("more_waiting"),
                                      waitingExpanded ? ActivityContract::word(QStringLiteral("showLess"))
                                                      : showMoreLabel(static_cast<int>(n - visible)),
                                      QStringLiteral("waiting")));
        }
        const QVariantList runs = liveRuns();
        const QStringList workingCards = working();
        const qsizetype total = runs.size() + workingCards.size();
        if (total > 0) {
            const int workingPinned = static_cast<int>(ActivityContract::limit(QStringLiteral("workingPinned")));
            const qsizetype limit = workingExpanded ? total : workingPinned;
            const qsizetype shownRuns = std::min<qsizetype>(limit, runs.size());
            const qsizetype shownCards =
                std::min<qsizetype>(std::max<qsizetype>(0, limit - shownRuns), workingCards.size());
            items.append(listHead(QStringLiteral("working_head"),
                                  ActivityContract::group(QStringLiteral("working"), QStringLiteral("title")), total,
                                  false));
            for (qsizetype i = 0; i < shownRuns; ++i) {
                const QVariantMap run = runs.at(i).toMap();
                items.append(QVariantMap{
                    {QStringLiteral("key"), QStringLiteral("live_") + run.value(QStringLiteral("runId")).toString()},
                    {QStringLiteral("type"), QStringLiteral("live")},
                    {QStringLiteral("run"), run}});
            }
            for (qsizetype i = 0; i < shownCards; ++i)
                items.append(listCard(QStringLiteral("k_"), workingCards.at(i), true, static_cast<int>(i),
                                      static_cast<int>(shownCards)));
            if (workingPinned < total)
                items.append(listMore(QStringLiteral("more_working"),
                                      workingExpanded ? ActivityContract::word(QStringLiteral("showLess"))
                                                      : showMoreLabel(static_cast<int>(total - workingPinned)),
                                      QStringLiteral("working")));
        }
        items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("notice")},
                                 {QStringLiteral("type"), QStringLiteral("notice")}});
        const QStringList upNextCards = upNext();
        const QStringList tray = proposals();
        const bool lead = suggestionsLead();
        const qsizetype u = upNextCards.size();
        const qsizetype visible = upNextExpanded ? u : std::min<qsizetype>(u, 4);
        QVariantMap trayItem;
        if (!tray.isEmpty())
            trayItem = {{QStringLiteral("key"), QStringLiteral("tray")},
                        {QStringLiteral("type"), QStringLiteral("tray")},
                        {QStringLiteral("cards"), QStringList(tray.mid(0, 3))},
                        {QStringLiteral("more"), static_cast<int>(std::max<qsizetype>(0, tray.size() - 3))}};
        if ((n > 0 || total > 0) && (u > 0 || !tray.isEmpty()))
            items.append(listHead(QStringLiteral("upnext_head"),
                                  ActivityContract::group(QStringLiteral("upnext"), QStringLiteral("title")), u,
                                  false));
        if (lead && !trayItem.isEmpty())
            items.append(trayItem);
        for (qsizetype i = 0; i < visible; ++i)
            items.append(listCard(QStringLiteral("u_"), upNextCards.at(i), true, static_cast<int>(i),
                                  static_cast<int>(visible)));
        if (u > 4)
            items.append(listMore(QStringLiteral("more_upnext"),
                                  upNextExpanded ? ActivityContract::word(QStringLiteral("showLess"))
                                                 : showMoreLabel(static_cast<int>(u - visible)),
                                  QStringLiteral("upnext")));
        if (!lead && !trayItem.isEmpty())
            items.append(trayItem);
        appendSection(items, QStringLiteral("donetoday"), QStringLiteral("Done today"), doneToday());
    }
    if (hasMore() || !olderError().isEmpty())
        items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("older")},
                                 {QStringLiteral("type"), QStringLiteral("older")}});
    return items;
}

double ActivityPageModel::edgeScrollOffset(double current, double step, double minimum, double maximum) {
    return std::clamp(current + step, minimum, std::max(minimum, maximum));
}

bool ActivityPageModel::dropsAfter(double y, double height) {
    if (!(height > 0))
        return false;
    return y >= height / 2;
}

std::optional<Loop> ActivityPageModel::card(const QString &cardId) const { return m_controller->cardById(cardId); }

QString ActivityPageModel::cardTitle(const QString &cardId) const {
    const auto found = card(cardId);
    return found ? CardPresentation::title(*found) : QString();
}

void ActivityPageModel::report(const QString &message) {
    if (m_writeError == message)
        return;
    m_writeError = message;
    Q_EMIT writeErrorChanged();
}

void ActivityPageModel::clearWriteError() { report(QString()); }

// Starts one of the controller's writes; a failure is logged and told on the page
// ("Not saved. <reason>"), unless the page went meanwhile.
template <class Make>
void ActivityPageModel::start(Make make) {
    report(QString());
    QPointer<ActivityPageModel> self(this);
    auto task = make();
    auto running = [](QPointer<ActivityPageModel> self, decltype(task) work) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (const std::exception &error) {
            const QString message = QString::fromUtf8(error.what());
            log::debug(kPageLog + message);
            if (!self)
                co_return;
            // A full disk is told as the card writes tell it; any other failure in its
            // own words, so that no refused write of the board passes in silence.
            if (DiskSpaceWatch::saysDiskFull(message)) {
                DiskSpaceWatch::instance().noteRefusedWrite();
                self->report(DiskSpaceWatch::notSavedText(message) + QStringLiteral(". Make room and try again."));
            } else {
                QString reason = FailureWords::reasonOf(error);
                reason[0] = reason[0].toUpper();
                if (!reason.endsWith(QLatin1Char('.')))
                    reason += QLatin1Char('.');
                self->report(QStringLiteral("Not saved. ") + reason);
            }
        }
    };
    spawn(running(self, std::move(task)));
}

// ---- boards and columns -----------------------------------------------------------

void ActivityPageModel::switchBoard(const QString &boardId) { m_controller->switchBoard(boardId); }

void ActivityPageModel::addBoard(const QString &name) {
    start([&] { return m_controller->addBoard(name); });
}

void ActivityPageModel::renameActiveBoard(const QString &name) {
    start([&] { return m_controller->renameBoard(m_controller->activeBoard(), name); });
}

void ActivityPageModel::deleteBoard(const QString &boardId) {
    for (const Board &board : m_controller->boards())
        if (board.id == boardId && !board.isMain()) {
            start([&] { return m_controller->deleteBoard(board); });
            return;
        }
}

void ActivityPageModel::addColumn(const QString &name) {
    start([&] { return m_controller->addColumn(name); });
}

void ActivityPageModel::renameColumn(const QString &columnId, const QString &name) {
    for (const BoardColumn &column : m_controller->columns())
        if (column.id == columnId) {
            start([&] { return m_controller->renameColumn(column, name); });
            return;
        }
}

void ActivityPageModel::deleteColumn(const QString &columnId) {
    for (const BoardColumn &column : m_controller->columns())
        if (column.id == columnId) {
            start([&] { return m_controller->deleteColumn(column); });
            return;
        }
}

bool ActivityPageModel::canMoveColumn(const QString &fromId, const QString &toId) const {
    if (fromId == toId)
        return false;
    const auto from = findColumn(fromId);
    const auto to = findColumn(toId);
    return from && to && from->id == fromId && to->id == toId && from->rule == QLatin1String("custom");
}

void ActivityPageModel::moveColumnTo(const QString &fromId, const QString &toId) {
    if (!canMoveColumn(fromId, toId))
        return;
    start([&] { return m_controller->moveColumnTo(fromId, toId); });
}

// ---- cards --------------------------------------------------------------------------

bool ActivityPageModel::isDraggable(const QString &cardId) const {
    if (cardId.startsWith(QLatin1String("ar_")))
        return false;
    const auto found = card(cardId);
    // A new card the disk refused stays where it was made until it is saved.
    if (m_controller->isUnsavedNew(cardId))
        return false;
    return found && !found->runActive() && !found->runNeedsInput() && !CardPresentation::isArchived(*found);
}

bool ActivityPageModel::canDrop(const QString &columnIdOrRule, const QString &cardId) const {
    if (cardId.startsWith(QLatin1String("ar_")) || !card(cardId))
        return false;
    const auto column = findColumn(columnIdOrRule);
    return column && !BoardLayout::dropAction(ActivityClock::now(), *column).refused;
}

void ActivityPageModel::drop(const QString &columnIdOrRule, const QString &cardId) {
    if (!canDrop(columnIdOrRule, cardId))
        return;
    const BoardColumn column = *findColumn(columnIdOrRule);
    const Loop dropped = *card(cardId);
    start([&] { return applyBoardDrop(*m_controller, column, dropped, ActivityClock::now()); });
}

bool ActivityPageModel::canReorder(const QString &cardId) const {
    const auto found = card(cardId);
    return found && !cardId.startsWith(QLatin1String("ar_")) && found->state != QLatin1String("done");
}

void ActivityPageModel::reorderDrop(const QString &columnIdOrRule, const QStringList &cardIds, const QString &cardId,
                                    int index) {
    if (!canReorder(cardId))
        return;
    const auto column = findColumn(columnIdOrRule);
    if (!column)
        return;
    QList<Loop> cards;
    for (const QString &id : cardIds)
        if (const auto found = card(id))
            cards.append(*found);
    const Loop dragged = *card(cardId);
    LoopsController *controller = m_controller.get();
    const BoardColumn target = *column;
    start([=]() -> QCoro::Task<void> {
        auto ordering = [](LoopsController *controller, QList<Loop> cards, Loop dragged, int index,
                           BoardColumn target) -> QCoro::Task<void> {
            auto reordering = controller->reorderInto(cards, dragged, index);
            co_await std::move(reordering);
            auto dropping = applyBoardDrop(*controller, target, dragged, ActivityClock::now());
            co_await std::move(dropping);
        };
        return ordering(controller, cards, dragged, index, target);
    });
}

void ActivityPageModel::reorderDropInSection(const QString &sectionKey, const QString &cardId, int index) {
    for (const QVariant &held : upNextSections()) {
        const QVariantMap section = held.toMap();
        if (section.value(QStringLiteral("key")).toString() != sectionKey)
            continue;
        reorderDrop(section.value(QStringLiteral("rule")).toString(),
                    section.value(QStringLiteral("cards")).toStringList(), cardId, index);
        return;
    }
}

// ---- loading and live runs ------------------------------------------------------------

void ActivityPageModel::retryLoad() { m_controller->retryLoad(); }

void ActivityPageModel::loadOlder() {
    start([&] { return m_controller->loadOlder(); });
}

void ActivityPageModel::openPlannedCard(const QString &cardId) {
    const std::optional<Loop> found = card(cardId);
    if (!found)
        return;
    auto opening = [](QPointer<ActivityPageModel> self, LoopsController *controller, Loop card) -> QCoro::Task<void> {
        auto detail = LoopCardDetail::open(controller, card);
        const CardOpenResult result = co_await std::move(detail);
        if (!self)
            co_return;
        if (result.kind == CardOpening::nothing)
            Q_EMIT self->editorRequested(card.id);
        else if (result.kind == CardOpening::unavailable)
            Q_EMIT self->stopShown(result.message);
    };
    spawn(opening(QPointer<ActivityPageModel>(this), m_controller.get(), *found));
}

void ActivityPageModel::stopLive(const QString &runId) {
    for (const AgentRunInfo &run : m_controller->liveSessions()) {
        if (run.runId != runId)
            continue;
        QPointer<ActivityPageModel> self(this);
        auto stopping = [](QPointer<ActivityPageModel> self, LoopsController *controller,
                           AgentRunInfo run) -> QCoro::Task<void> {
            auto asking = controller->stopLive(std::move(run));
            const LiveStopOutcome outcome = co_await std::move(asking);
            if (self && (outcome == LiveStopOutcome::stopped || outcome == LiveStopOutcome::stopping))
                Q_EMIT self->stopShown(ActivityContract::word(QStringLiteral("stopping")));
        };
        spawn(stopping(self, m_controller.get(), run));
        return;
    }
}

} // namespace qm
