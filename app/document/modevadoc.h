// The program's document: the one document the application keeps, its
// file (as the modeling core sees it) and its notification handler, through
// which the core reports events and messages.
//
// This is the document's frame: it has no scene yet, so it opens and saves
// nothing; the core's events change nothing, and messages go to the
// standard error stream until the message dialog exists.
#pragma once

#include "app/document/talmodocument.h"
#include "model/notificationhandler.h"
#include "platform/talmo/shellhost.h"

class CModevaDoc : public CTalmoDocument,
                   public CShellDocument,
                   public TNotificationHandler {
  public:
    // |kind| is reserved (0).
    explicit CModevaDoc(long kind);
    ~CModevaDoc() override;

    long Reserved1(std::int32_t value) override;
    long Reserved2(std::int32_t value) override;

    void Notify(int code) override;
    void ShowMessage(const TUIString& message) override;
};
