/*
 * Runs the platform layout, then centres the alert on the application frame. It then swaps the
 * placeholder message label for the content view and shifts or stretches the other subviews by the
 * height difference.
 */
#include "offerwall/SharedLibrary/LMLAlertView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

void LMLAlertView::layoutSubviews()
{
    pf::AlertView::layoutSubviews();
    pf::Size frameSize = pf::Screen::mainScreen().applicationFrame().size;
    setCenter({ frameSize.width * 0.5, frameSize.height * 0.5 });

    double d = 0;
    if (contentView_) {
        // Iterates a copy of the subview list, since the loop both adds and removes subviews.
        auto children = subviews();
        for (const auto& child : children) {
            auto label = std::dynamic_pointer_cast<pf::Label>(child);
            if (!label || label->text() != kContentPlaceholder)
                continue;
            addSubview(contentView_);
            contentView_->setFrame({ label->frame().origin, contentView_->frame().size });
            // Positive when the content is shorter than the label. For example, a 60-high label
            // and 40-high content give d = 20, so the buttons move up 20 and the backgrounds
            // shrink by 20.
            d = label->frame().height() - contentView_->frame().height();
            label->removeFromSuperview();
        }
    }
    // With no content view, no placeholder label or equal heights, the platform layout stays as it
    // is.
    if (d == 0)
        return;
    for (const auto& child : subviews()) {
        if (child == contentView_ || std::dynamic_pointer_cast<pf::Label>(child))
            continue;
        pf::Rect f = child->frame();
        if (std::dynamic_pointer_cast<pf::ImageView>(child))
            f.size.height -= d; // the alert's backgrounds stretch with the content
        else
            f.origin.y -= d; // the buttons move with the content's bottom
        child->setFrame(f);
    }
}
