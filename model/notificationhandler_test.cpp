// The host observer's defaults and its use through the base class.
#include "model/notificationhandler.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records what the core tells it; keeps the base's document texts.
class TRecordingHandler : public TNotificationHandler {
  public:
    explicit TRecordingHandler(int* destroyed) : destroyed_(destroyed) {}
    ~TRecordingHandler() override { ++*destroyed_; }
    void Notify(int code) override { codes.push_back(code); }
    void ShowMessage(const TUIString&) override { ++messages; }
    std::vector<int> codes;
    int messages = 0;

  private:
    int* destroyed_;
};

TEST(NotificationHandlerTest, BaseAnswersEmptyDocumentTextsAndDeletesThroughTheBase) {
    int destroyed = 0;
    std::unique_ptr<TNotificationHandler> handler =
        std::make_unique<TRecordingHandler>(&destroyed);
    EXPECT_TRUE(handler->DocumentName().IsEmpty());
    EXPECT_TRUE(handler->DocumentFolder().IsEmpty());
    handler->Notify(5);
    handler->Notify(0);
    EXPECT_EQ(static_cast<TRecordingHandler*>(handler.get())->codes,
              (std::vector<int>{5, 0}));
    handler.reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
