#pragma once
// Whether posts and videos are reviewed before they go out: one switch in the person's
// user document users/{uid}, under "postingPreferences" → "requireReviewBeforePosting"
// and the same value at the document's top level. Review is required unless the
// document says otherwise: nobody signed in, a missing value, a value that is not a
// bool or a failed read all answer true.

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserDocWatch;

// The live answer: `value` fires with the first answer and then only when it changes.
// With nobody signed in it fires true once and then `finished`.
class ReviewRequiredWatch : public QObject {
    Q_OBJECT
public:
    ~ReviewRequiredWatch() override;
    std::optional<bool> latest() const { return m_last; }

Q_SIGNALS:
    void value(bool required);
    void finished();

private:
    friend class PostingReviewPolicyService;
    ReviewRequiredWatch() = default;
    void take(bool required);
    std::unique_ptr<UserDocWatch> m_doc;
    std::optional<bool> m_last;
};

class PostingReviewPolicyService {
public:
    static std::unique_ptr<ReviewRequiredWatch> watchReviewRequired();
    // Answers from the user document already followed when there is one, else one read.
    static QCoro::Task<bool> isReviewRequired();
    // Merges the switch into the user document; nothing with nobody signed in. A failed
    // write reaches the caller as an exception.
    static QCoro::Task<void> setReviewRequired(bool required);
    static bool readRequireReview(const std::optional<QVariantMap> &userDocument);
};

} // namespace qm
