#pragma once

#include "platform/ui/ProgressView.h"

#include <memory>
#include <string>

// The platform's progress bar with two drawn styles beside its own two (0 default, 1 bar):
// 2 a flat bar with a glowing fill that stops 10 points short of the end, 3 a round gauge with the
// percentage in its middle. The setters may be called from any thread; redraws happen on the main
// thread.
class LMLProgressView : public pf::ProgressView {
public:
    explicit LMLProgressView(const pf::Rect& frame);
    static std::shared_ptr<LMLProgressView> initWithProgressViewStyle(int style);
    // The round style comes 37 × 37.
    static std::shared_ptr<LMLProgressView> initWithProgressStype(int style);

    static constexpr double kRoundSize = 37;

    int progressStyle() const { return progressStyle_; }
    void setProgressStyle(int style);
    // Stored (and redrawn); no drawing reads it.
    int numberPosition() const { return numberPosition_; }
    void setNumberPosition(int position);
    void setProgress(double progress) override;
    void setProgressViewStyle(pf::ProgressViewStyle style) override;

    // The gauge's number: the whole percent reached, without a sign.
    static std::string numberTextForProgress(double progress);

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    void _drawRectForStyleBar(pf::GraphicsContext& context, const pf::Rect& rect);
    void _drawRectForStyleRound(pf::GraphicsContext& context, const pf::Rect& rect);

    int progressStyle_ = 0;
    int numberPosition_ = 0;
};
