#pragma once
// The guard of the agent's browser steps. Card numbers, CVV, expiry dates, UPI PINs,
// passwords and sign-in or verification codes are always typed by the person: a step
// that would type them, or use the browser's saved cards or saved passwords, is refused
// with one fixed hand-over text that tells the agent to pass the page to the person.
//
// It stands in front of every tool call to an MCP app of this computer (check, then
// targetText and pageUrl for the approval card) and learns from each browser app's
// answer afterwards (observe): which address each page id shows and what each element
// reference on a page is labelled. So a keyboard-only typing step after a click on a
// card number field is still refused. The browser worker's task is checked whole
// (checkTask) before it starts.
//
// The page table lives as long as the process: at most 60 pages (the one observed
// longest ago leaves first), each with at most 3,000 element labels. Everything runs on
// the UI thread and to the end without waiting.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

class BrowserSecretGuard {
public:
    static constexpr int kMaxPages = 60;
    static constexpr int kMaxRefs = 3000;
    // Longer field labels are cut to this many characters in a refusal.
    static constexpr int kLabelLimit = 80;

    // Whether an address is a payment page (the approval rules' list of payment providers
    // and billing pages; the process's guard is made with it).
    using PaymentPageTest = std::function<bool(const QString &url)>;
    explicit BrowserSecretGuard(PaymentPageTest isPaymentPage) : m_isPaymentPage(std::move(isPaymentPage)) {}

    // The one guard of the process (made beside the MCP call path, which holds the
    // approval rules).
    static BrowserSecretGuard &instance();

    // A refusal text (a lead-in, one space and the hand-over text), or none when the step
    // may run. Adds no page; a click, focus or typing step with a reference on a known
    // page becomes that page's last touched element.
    std::optional<QString> check(const QString &app, const QString &tool, const QVariantMap &args);
    // The step's target: the texts "element", "name", "label", "selector" and the labels
    // of the step's known element references, joined with " | ". Never what it types.
    QString targetText(const QString &app, const QVariantMap &args) const;
    // The last known address of the step's page; empty when the page is not known.
    QString pageUrl(const QString &app, const QVariantMap &args) const;
    // Learns from a finished call of a browser app: page addresses and element labels.
    // An answer it cannot read teaches nothing.
    void observe(const QString &app, const QString &tool, const QVariantMap &args, const QVariantMap &answer);

    // A refusal text for a browser task given as a goal in plain words, or none.
    static std::optional<QString> checkTask(const QString &goal);
    // Whether an MCP app name is a browser app ("browser", "playwright", "puppeteer" or
    // "chromedevtools" in its letters and digits, whatever the case and separators).
    static bool isBrowserApp(const QString &app);
    // Whether the text holds a card number: 13 to 19 digits (single spaces or hyphens
    // between them allowed) with a card prefix that pass the Luhn check. formattedOnly
    // looks only at digits in card layout (4-4-4-1..7 or 4-6-5).
    static bool containsCardNumber(const QString &text, bool formattedOnly = false);
    // The text every refusal ends with.
    static const QString &handOverText();

    // What the guard knows of one page (tests and diagnostics).
    struct PageView {
        QString url;
        QStringList refs; // oldest first
        QHash<QString, QString> labels;
        std::optional<QString> lastRef;
    };
    std::optional<PageView> pageView(const QString &app, const QString &pageId) const;
    // Page keys, the one observed longest ago first.
    QStringList pageKeys() const { return m_order; }

private:
    struct Page {
        QString url;
        QStringList refOrder;
        QHash<QString, QString> refs;
        std::optional<QString> lastRef;
    };
    struct Typing {
        QStringList values;
        QStringList labels;
    };

    static QString keyOf(const QString &app, const QString &id);
    // The page of the id, made the newest (created when missing; the oldest go beyond 60).
    Page &page(const QString &app, const QString &id);
    // The page the step's arguments name, when known; the table's order stays.
    const Page *pageFor(const QString &app, const QVariantMap &args) const;
    Page *pageFor(const QString &app, const QVariantMap &args);
    static QStringList refsOf(const QVariantMap &args, const Page *page);
    static QStringList refLabels(const QVariantMap &args, const Page *page);
    std::optional<Typing> typing(const QString &app, const QString &tool, const QVariantMap &args);

    PaymentPageTest m_isPaymentPage;
    QHash<QString, Page> m_pages;
    QStringList m_order;
};

} // namespace qm
