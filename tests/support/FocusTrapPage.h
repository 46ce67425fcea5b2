#pragma once

#include <string>

namespace tk::test {

// A page that will not let go of the keyboard: every press of a finger anywhere on it (its
// mousedown, whose own effect it cancels) and every loss of the focus gives its text field the
// focus again, so the keyboard stays up after every tap on the page. The field is at the top
// (id "trap"); the page is taller than any screen.
inline std::string focusTrapPage(const std::string& title)
{
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head>"
           "<body style=\"margin:0;height:2000px\">"
           "<input id=\"trap\" style=\"display:block;width:300px;height:40px;margin:10px\">"
           "<script>var trap = document.getElementById('trap');"
           "document.addEventListener('mousedown', function (e) { e.preventDefault(); trap.focus(); }, true);"
           "trap.addEventListener('blur', function () { setTimeout(function () { trap.focus(); }, 0); });"
           "</script></body></html>";
}

} // namespace tk::test
