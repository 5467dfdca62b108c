#pragma once
// What deleting an account removes from this computer's document store and object
// storage: users/{uid} with everything below it, and everything of the person kept
// elsewhere.
//
// The person's ids are the account id and the ids of their avatars (the documents of
// users/{uid}/avatars and the public avatars whose owner is the account). Outside
// users/{uid} a document is the person's, and goes with all of its sub-collections,
// when
//   - one of its path's document ids is one of the person's ids (the public avatar
//     avatars/{aid}, a like marker .../likes/{uid}, a follow followers/{aid}/users/{uid}),
//   - it is a top-level copy of something the person published: its id is a "publicId"
//     kept under users/{uid} (journals/{publicId}, quill_feed_posts/{publicId}),
//   - or one of its owner fields ("userId", "creatorId", "authorId", "ownerId",
//     "avatarId", ...) holds one of the person's ids (their posts, comments, published
//     songs, reels, stories, threads' messages).
// Another person's user document itself never goes.
//
// Documents of other people stay, without the person: an array entry, a map key, a
// field or a nested entry that names one of the person's ids is taken out (a comment's
// "likes", a thread's "participants", "liked_by"). Counters stay in step with what
// went: a removed comment lowers its post's "commentCount"/"commentsCount" (and its
// parent comment's "replyCount"), a removed like marker or array entry the like
// counters, a share or impression marker "shareCount"/"impressionCount", a follow the
// followed avatar's "followersCount"; no counter goes below 0.
//
// Objects go when a folder of their path, or their file name up to its first ".",
// is one of the person's ids ("post_images/{uid}/...", "avatars/{uid}/{aid}.svg").

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class DocumentStore;
class ObjectStorage;

struct AccountSweepResult {
    int deletedDocuments = 0;
    int changedDocuments = 0;
    int deletedObjects = 0;
};

class AccountSweep {
public:
    // Documents written together; each batch lands whole or not at all.
    static constexpr int kBatchSize = 400;

    // Removes the account's documents and objects and takes the person out of what
    // stays. Throws on the first failure (what was removed before it stays removed).
    // The document store must be able to list its collections (the embedded one);
    // another store fails with "failed-precondition" before anything is removed.
    static QCoro::Task<AccountSweepResult> run(QString uid, DocumentStore &documents, ObjectStorage &objects);
};

} // namespace qm::platform
