/*
 * Builds a media message's thumbnail data from an image.
 */
#include "share/PLApiObject.h"

#include "platform/ui/Image.h"

void PLMediaMessage::setThumbImage(const std::shared_ptr<pf::Image>& image)
{
    if (image)
        thumbData = image->JPEGRepresentation(0.6);
}
