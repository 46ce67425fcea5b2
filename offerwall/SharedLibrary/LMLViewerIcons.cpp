// Written by tools/make-viewer-icons.py: change the drawings there and run it again.
#include "offerwall/SharedLibrary/LMLViewerIcons.h"

#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"

namespace {

// Each icon is one Base64 literal split over several lines; adjacent string literals are joined at
// compile time into one null-terminated array, so the text has no line breaks in it. The arrays
// have internal linkage and static storage, which is what lets base64Text hand out views into them
// without copying.
const char kZoomIn[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA/wD/AP+gvaeTAAACUElEQVRYhe2WvW4TQRRGv0GO"
    "4450/BR2KEMKkCgwqSJoaYIspQkSSASBoCDBj0FBAU8AEiDxCu7TISQCKFgiiQBhpyBUsXDQofCYXA+79q5tMAJ/0mpn9t6Z"
    "OXNndu5IY401mFzaBsCspNOSjkhCUl3SC+fc6yGzdYXIAWWgSryqwF0g97thisBWF5BQm0Cx3/G6LhlQkvRIkp31rqSKpG1f"
    "z0u6IGnK+DQkXXbOPe8XLArmHLBnZl4DloGJCN8J4DpQN/57g0QqHCDnQ9/WKyBv7BnggX8y5nsBWDft3gOTwwAqB5HJB/Y5"
    "Y58LbIUgUqvDANowHS5H2OeNfT7CfsPY3w0KM2s6+xKzZ3oBZYFd4zOTdPxMxLdTplxxzjX9Pinq4G+zPmfMPmpIWnPOfQMq"
    "ki4Z/zf9Ah0z5U3/vi/pVkwf94L6Q0m3TVtJOp4ERpIOJXX8U4qK0CdTnvbvO5KeqnPJ2pEpS3rpyw1Ja758IqbPdAJOjnJT"
    "/7JkPmtv+OqUpKvJp/NT1yQd9uWqcy7Rho4VrazdVh0oBPZeB+OOsa8MBOM7DVPHuoWie+rYNu1qDCN1+M6LdCbXHVoncDbC"
    "NwvcDCIDsA8sphm3n+vHV7WuH1u+Pi3pvA72TKh9SUvOuWdpwLpBnaWVtZOq5iNj1UwbqV5Qk8AqnUk31Aaw4n1LHiJcvqVe"
    "Y/VzyZ9R65J/1H/6rNYl/23gV5L0RJ2H73dJV5xzj9OOOxQNEqn/DmoxAqoJLPxtUB9GBhQDNVogD7UAfPTPxVHzjPXv6Qe4"
    "BpTp428bSQAAAABJRU5ErkJggg==";

const char kZoomOut[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA/wD/AP+gvaeTAAACFElEQVRYhe2WO08UURiGn2O4"
    "ddp5KQBLpNDOtdXWBkNCg4kNxFshlx9i4y/QRE38C/R2NqKIJAJRI1CIFUQwj8Uek7OT2WVmdnSN8iabPTP53vc8883lHDjW"
    "sbpTKGtQx4FLwGlAYBt4FUJ4UzNbR4ghdVFds73W1AV16HfDNNSNDiBZrauNqvN1vGXqJPAYSK96F1gCNuPxMHANOJXU7AM3"
    "QwgvqoLlwVxR95Ir31Jn1P6c2n51Vt1O6ve66VR2gqHY+l96rQ4X8I2oy4nvgzpYB9BipjNHwmSg0k7N1wG0mgTOVPDfTvzv"
    "u4UZT8K+5j0zBTIG1N0kZ6yoty/n3MVkvBRCOFD7gAatb1ue9oGXIYTv6hJwI8l8WxXobDJej/8PgXtFAoFHwP3EC3CuoJcT"
    "RQv/lPI69DkZj8b/B8AzCt6yOD7fJrOc1Au9fKjbBb5LwmYr+O/W9trHwIUkcFsdKeEdUXcS/1wdQNmlY7kIVITZTHxb1rF0"
    "xPCGrYvrjs0v8EBO7YB6J9MZ1UN1qsy8VbYf32huPzbi8ShwFTjZJuYQmA4hPC8D1gnqss1Vu6i2YmdSHZTt1FFQg+q8rYtu"
    "VqvqXKydjBDZ2zd91FxVNvljNDf5Z+KpLzQ3+SuZukngKa0f3x/ArRDCk7Lz1qJuOvXfQU3lQB2oE38b1MeeAbWB6i1QhJpQ"
    "P8Xf9V7zHOvf009+z0apfoyzngAAAABJRU5ErkJggg==";

const char kSwitch[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA/wD/AP+gvaeTAAACLklEQVRYhe2XzU5TURSF1xGc"
    "OlA0OJCB4kDRUGlBH8BICP48gCGOmUNM+gAMnPgEGmgUfybqO3RiYkx0oANlIMToQFCsjCT9HNzTcNze1nsOGpKmK2nSc3rW"
    "6nf3vk33lXrqqcvkUo3AfkkVSackHfLb65LeSnrhnPu5e7xiIBPAErBFe20Bi0Dlf4IcAe4BzQ4gVk2gBhwu+j2FWgaUJT2R"
    "dMx89E7Sc0mf/PqopPOSTppzq5KuSXol6brfu++coyhoCFMCNs1VPwDOdfCMAQ9Ntb4C1WA9kwIzAHwMQtaByQj/FLAR+BvB"
    "+/kUoGUDczoh46yBSquQL3vYpkuR/mFgDrgIXMkBKlzpVmAtMC9HmTP/SuDfBFYNUCnP198h83grW9KtWCCjA/4V6nNUAjAO"
    "PANmUwh8y26bSrW0DfSl5P4TASPATaDu27ewZzDdK2DBl7fuyz2ylzB9/sazWvE36nBi7qz/oYzHGgdzYH4DS4ApsTMp1Nud"
    "29dmf9Cs1yR9j4Uwqmpnuoi7IGDSVKQJXCb7G5iLbRkwbbJGY4Fu5LRpAzgTFZRljZKNHi0txWYImA8CGgZqKiJn2sCsAQdT"
    "gGaCkCrwzVTrEdkU2c5fAR6nVDh3hAWcglFTUknSU0lD5uh7/TnCXpB0wpz7IOmqc+7134AKi2zIrxE/5C8SMeSngJWBu8CP"
    "DiAN4A4wFpu/mwfFfkllZQ+KA377i6Q3kl4657ZTs3vqqav0CxmYhIxCRLqsAAAAAElFTkSuQmCC";

const char kOperation[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA/wD/AP+gvaeTAAABTUlEQVRYhe2WvUoDQRCAvwk+"
    "g42lbRD7tBa+Q6xEQfABbH0KG0FBzVtYai+YNpVY+waOxSW6F3Yn+3fBYj84OO6GnY/ZuZ2DRqMxLFJrIVUVYArsGbkOgS/g"
    "UkS+fUE7BQlWfAIz4AR42BDryl0kCWUkSGE39MIS2k9M8gQoMHaeCXAMHKzFvucIubwCL4F3c2AmIrqUAn63/MYjA514kdCz"
    "iFxHxroybp+80TW1SaxQNAGZe+AjRmi0JZkzjG0aRMiSCZ05gwnVkqkilCCzCNz3KGrqxMqszinoTnYv2RVKkXHGEPydWV6y"
    "KqSqI+AWOHUe3wHngZ5xx5AAj6G1cys0TZCB/hgyR1KNr2yTTBK5Td1rUKsnUskSWh+kNak6Omrw74Rit2yiqlcFeSaxgbFC"
    "R8trcKwtC86bQsx1rQr5/pFLmWPMsUajsQ1+AEwAbmN5auETAAAAAElFTkSuQmCC";

const char kClose[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA/wD/AP+gvaeTAAACoElEQVRYhe2YzU4UURCFTzMr"
    "fQFl+ImgiTGEFWsF9vIMQkjU6E7CK7AQiRGjhigYXQpxY3wAiL6ARtRElwjs+UmA4XPRNVC03TO3u8dEE2rVqTp17um61X2r"
    "Wzq1/8yiMslARdI5Se3mWpe0GUVRraywPCJ6gUngA1DjTzuw2CTQ+zeFdAJztmCo1YA3wIXQdYK2DBiX9FjSGedelfRe0g/F"
    "WyXFW3dJ0nVJVxx2V9LdKIpehgrLElIBHro7PgQWgb6A3D5gyXLqNmN9V1iQF7MOXCvAMWi5R6KKihl3JJ+ArkJEMVeXcdRt"
    "NC9BB7BtyRtlxDjOKrBmnDu5OIEF1zNXnX8K2AUeAW0N8tsMswtMOf+Q66nnoWIucvxoLyZiW67s82miTMy8w20l4m/NfwD0"
    "hAiadGR9idgsJ+2EqBQxALMJjn4XmwgR9NHAX1JiEfAsseCCCcmMpfB8tfhKMzEVjrfrfgYmrQrzGb7UPgOmDbOXhakDq47w"
    "ZgNcWjWaVsbl33LY840EDTjgSCZQmZVqWBmXO+LwAz7WMLGJIWkvxV9qpEkKWnfX7cowIJL0VNLtlPCYpBdNqtThrn9lojjZ"
    "1NMZmFY09Yxh9ml22BIPVwCrKbFWPfbfLL7cUIyB/7kXYy/H27aUiLXy6Ngn5OiwpDrhITDo/GUP12EnNOxwtcRO4hEB4uGq"
    "FeNHN7BpnNtANS/BmLubsgNaN/DZ8d0oSjTjSDaAoQIcw64yAA8KiTGySkIU1pT9Abn9roGPxNDkvRP6GTQq6Ymks879XdI7"
    "ST8lrZmvqvgzaETSZYfdkXQniqJXIesFGfGcPWePa6jVgNe5GzinsB5gAljJELcPLAP3yPHFWreyPxvaFP9sqCo+/es/Gw7L"
    "8J7af2W/AfZwbdFAwH+wAAAAAElFTkSuQmCC";

const char kDownload[] =
    "iVBORw0KGgoAAAANSUhEUgAAACQAAAAkCAYAAADhAJiYAAAABmJLR0QA/wD/AP+gvaeTAAABI0lEQVRYhe2WvQ3CMBBGv4vY"
    "hJYNqJDYAmiQKJiAFqagQFDwMwg1BQ0tq/DRnERAdnzETpTCT7LkWJe7JzuxDWQycUhsApICYKKPFxFhbM4oSM74YRabr0jg"
    "1Pf0a5FCKClZKEQWCtE5oZ4lqO7mV+c9kxCAKYCj9kckFyLyCsgUAHYA5jokAE6hQnWWbA5gpwWtMmkhWZDc85u9jq9LY+uq"
    "2NRSQnL7U+hAcvMj5Ipp5ufxSN1L/VtrMiUp15K4SL9MEVLtyRikGvuAp9q8t0qVupZkrlUy1ryuF823QJXaaqucGUte305t"
    "vgXqjr2sivknb+cO184JWQ7XIclVonrDUIBFaKytFXxL9myhtrOGb4bOAAhg0JDMA8ClodyZTLd4A+yRtYMJKbuSAAAAAElF"
    "TkSuQmCC";

} // namespace

// Maps the enumerator straight to its literal, with no copying or decoding; the returned view
// points into static storage, so it stays valid for the whole run and callers may keep it.
std::string_view LMLViewerIcons::base64Text(LMLViewerIcon icon)
{
    // The cases cover all six enumerators; a value outside them, such as one made by casting an
    // integer, matches none and falls through to the empty view below.
    switch (icon) {
    case LMLViewerIcon::ZoomIn: return kZoomIn;
    case LMLViewerIcon::ZoomOut: return kZoomOut;
    case LMLViewerIcon::Switch: return kSwitch;
    case LMLViewerIcon::Operation: return kOperation;
    case LMLViewerIcon::Close: return kClose;
    case LMLViewerIcon::Download: return kDownload;
    }
    // Reached only for a value no case matched; a default-constructed view has a null data pointer
    // and length zero.
    return {};
}

// Decodes again on every call; nothing here caches the bytes, so a caller that draws the same icon
// often may want to keep the result.
std::optional<pf::Data> LMLViewerIcons::pngData(LMLViewerIcon icon)
{
    // No check of its own is added: whether a value is present is decided entirely by
    // LMLDataToolkit::base64DataFromNString for the text base64Text returns.
    return LMLDataToolkit::base64DataFromNString(base64Text(icon));
}
