#pragma once
// The intro pages' state: the page on show. The start-up bindings register one
// lazily; the intro screen uses the registered one (registering one when none is)
// and releases it when it closes. The pages themselves are fixed (OnboardingView).

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The intro controller lives in the dependency container (Intro.controller).")
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
public:
    static constexpr int kPageCount = 6;

    explicit OnboardingController(QObject *parent = nullptr);

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    int pageCount() const { return kPageCount; }
    // "next" on every page but the last, "get_started" on the last.
    Q_INVOKABLE QString buttonKey() const;
    // The button: the next page, or true when the intro is over (the last page).
    Q_INVOKABLE bool advance();

Q_SIGNALS:
    void currentPageChanged();

private:
    int m_currentPage = 0;
};

class IntroQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Intro)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE qm::OnboardingController *controller() const;
    Q_INVOKABLE void release() const;
};

} // namespace qm
