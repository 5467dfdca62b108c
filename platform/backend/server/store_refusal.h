#pragma once
// What a route answers when the store refused a record because it is too large: the
// request's size is the fault, so the answer is 413 with a sentence for the person (the
// store's own words, with the path, go to the log). Any other failure is left to the
// route's own answer.
//
//   } catch (const std::exception &error) {
//       if (answerTooLarge(*exchange, error))
//           co_return;
//       exchange->respondError(503, ...);
//   }

#include <exception>

namespace qm::platform {

class DocumentStoreError;
class HttpExchange;

// Whether the store refused a document because it is past the size it keeps.
bool isTooLarge(const DocumentStoreError &error);

// The words of that 413.
inline constexpr const char *kTooLargeToKeep = "This is too large to keep: one record holds at most 1 MiB.";

// True when error is the store's "too large" and the 413 was sent (or the exchange had
// already answered).
bool answerTooLarge(HttpExchange &exchange, const std::exception &error);
// The same for whatever was thrown.
bool answerTooLarge(HttpExchange &exchange, std::exception_ptr error);

} // namespace qm::platform
