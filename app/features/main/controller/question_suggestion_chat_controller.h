#pragma once
// The question suggestions of the journal and the chat screens. It keeps nothing of
// its own yet; making one makes sure a home controller is registered, so that a
// screen that makes one always finds the home controller.

#include <QObject>

#include <memory>

namespace qm {

class QuestionSuggestionChatController : public QObject {
    Q_OBJECT
public:
    explicit QuestionSuggestionChatController(QObject *parent = nullptr);

    // A new controller, registered in place of any earlier one until owner goes.
    static std::shared_ptr<QuestionSuggestionChatController> registerNew(QObject *owner);
};

} // namespace qm
