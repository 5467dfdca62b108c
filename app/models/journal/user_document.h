#pragma once
// The account document users/{uid}: the fields that sign-in and the first run write,
// the creation writes of each sign-in road and the rules by which the start, the
// sign-in roads and the first run read it.
//
// Every creation write is one merge write of exactly the fields its road names;
// other subsystems add their own fields later and a merge leaves them alone.
//
// The readers take the stored data as it is: onboardingComplete must be a boolean,
// currentAvatar and pendingAvatarTask maps (null counts as missing). A value of
// another type makes the reader throw UserDocumentFieldError, which callers treat as
// a failed check.

#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

class UserDocumentFieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The generation of the first avatar that is under way, as kept in the document.
struct PendingAvatarTask {
    QString executionId;
    QString avatarId;
    QString name;
    QString description;
};

class UserDocument {
public:
    // The roads that create the document.
    enum class Road {
        EmailRegistration,   // a new e-mail account
        EmailFirstSignIn,    // e-mail sign-in that found no document
        PhoneSignIn,         // phone sign-in that found no document
        GoogleNewAccount,    // browser sign-in of a new account
        GoogleExistingNoDoc, // browser sign-in of a known account without a document
        Repair,              // the splash and the entry recreating a missing document
    };

    // What the road knows about the account.
    struct Account {
        QString uid;
        std::optional<QString> email; // nullopt: the account has none
        bool emailVerified = false;
        QString mobileNo; // the phone road's number ("+" and digits)
    };

    static QString path(const QString &uid) { return QStringLiteral("users/") + uid; }

    // The fields of road's creation write, server times as the store's sentinel.
    static QVariantMap creationFields(Road road, const Account &account);

    // onboardingComplete as a boolean (missing or null: false).
    static bool onboardingComplete(const QVariantMap &data);
    // currentAvatar is a map whose "id" entry is present (and not null).
    static bool hasAvatarPointer(const QVariantMap &data);
    // pendingAvatarTask is a map whose executionId, as text, is not empty.
    static bool hasPendingAvatarTask(const QVariantMap &data);
    // The pending task when its executionId is present and not null (may be empty).
    static std::optional<PendingAvatarTask> pendingAvatarTask(const QVariantMap &data);

    // The field names that other code compares against.
    static constexpr const char *kOnboardingComplete = "onboardingComplete";
    static constexpr const char *kOnboardingCompletedAt = "onboardingCompletedAt";
    static constexpr const char *kCurrentAvatar = "currentAvatar";
    static constexpr const char *kPendingAvatarTask = "pendingAvatarTask";
    static constexpr const char *kEmailVerified = "emailVerified";
    static constexpr const char *kPrefs = "prefs";
};

} // namespace qm
