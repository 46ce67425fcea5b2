#include "platform/ui/ImageView.h"

#include "platform/ui/Image.h"

namespace pf {

ImageView::ImageView() : ImageView(Rect()) { }

ImageView::ImageView(const Rect& frame) : View(frame)
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
}

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(Rect({ 0, 0 }, image ? image->size() : Size()))
{
    setImage(std::move(image));
}

void ImageView::setImage(std::shared_ptr<Image> image)
{
    image_ = std::move(image);
    layer()->setContents(image_);
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size(); }

} // namespace pf
