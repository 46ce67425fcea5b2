#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace pf {

class Image;

// Shows an image placed in its bounds by the content mode (stretched by default; an image with cap
// insets keeps its caps). Takes no touches unless told to.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    // A view the size of the image, at the origin.
    explicit ImageView(std::shared_ptr<Image> image);

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    Size sizeThatFits(Size size) const override;

private:
    std::shared_ptr<Image> image_;
};

} // namespace pf
