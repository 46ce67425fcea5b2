#pragma once

#include "platform/ui/AlertView.h"

#include <memory>

// The platform's alert with a view of the caller's in place of its message: made with the message
// "..." (kContentPlaceholder), it puts contentView where that message's label was, and moves the
// buttons down (or up) by the difference in height. The alert centres on the application frame.
class LMLAlertView : public pf::AlertView {
public:
    static constexpr const char* kContentPlaceholder = "...";

    const std::shared_ptr<pf::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<pf::View> view) { contentView_ = std::move(view); }
    // The caller's own data, kept with the alert.
    const std::shared_ptr<void>& userData() const { return userData_; }
    void setUserData(std::shared_ptr<void> data) { userData_ = std::move(data); }

    void layoutSubviews() override;

private:
    std::shared_ptr<pf::View> contentView_;
    std::shared_ptr<void> userData_;
};
