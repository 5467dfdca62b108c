#include "features/main/controller/question_suggestion_chat_controller.h"

#include "features/main/controller/home_controller.h"
#include "foundation/services.h"

namespace qm {

QuestionSuggestionChatController::QuestionSuggestionChatController(QObject *parent) : QObject(parent) {
    HomeController::findOrMakeHome();
}

std::shared_ptr<QuestionSuggestionChatController> QuestionSuggestionChatController::registerNew(QObject *owner) {
    return Services::instance().putOwned(std::make_shared<QuestionSuggestionChatController>(), owner);
}

} // namespace qm
