#pragma once

// Small pieces the snapshot groups share: a window to draw on and captions.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

namespace tk::test::lml {

// A key, visible full-screen window of one colour.
inline std::shared_ptr<pf::Window> plainWindow(const pf::Color& colour)
{
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(colour);
    window->makeKeyAndVisible();
    return window;
}

// A small caption over a view, in the parent's coordinates.
inline void addCaption(pf::View& parent, const pf::Rect& frame, const std::string& text,
                       const pf::Color& colour = pf::Color::rgba(0.2, 0.2, 0.2))
{
    auto label = std::make_shared<pf::Label>(frame);
    label->setText(text);
    label->setFont(pf::Font::systemFontOfSize(12));
    label->setTextColor(colour);
    label->setBackgroundColor(pf::Color::clear());
    parent.addSubview(label);
}

} // namespace tk::test::lml
