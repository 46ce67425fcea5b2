#pragma once

#include <string_view>

// The kit's built-in button images as Base64 text of PNG files (drawn by
// tools/make-ad-screen-images.py), each at single and double density: the browser's back and
// forward arrows (27 and 54 pixels square) and the web-app screen's close button (25 and 50).
enum class BRXIntrinsicImage { BrowserBack, BrowserBack2x, BrowserForward, BrowserForward2x, Close, Close2x };

class BRXIntrinsicImageData {
public:
    static std::string_view base64Text(BRXIntrinsicImage image);
};
