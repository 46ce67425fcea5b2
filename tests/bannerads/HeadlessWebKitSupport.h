#pragma once

#include "platform/foundation/CLocale.h"
#include "platform/host/HeadlessHost.h"
#include "platform/web/WebView.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/RunUntil.h"

#include <cstdio>
#include <functional>
#include <string>

// Driving a headless app (virtual time) whose web views run on the real engine (real time).

// Runs the app until the condition holds (the engine and the servers work in real time: `seconds`
// at most), virtual time keeping up with real time in small steps, never ahead of it (runPacedUntil).
inline bool pumpWithEngine(pf::HeadlessHost& host, const std::function<bool()>& condition, double seconds = 30)
{
    return tk::test::runPacedUntil([&](double step) { host.advance(step); }, [&] { host.runPending(); }, condition, 0.002, seconds);
}

// The centre of the page's element, in the view's points (the page may lay itself out wider than
// the view, and is then drawn scaled to its width).
inline pf::Point centreOfElement(pf::WebView& view, const std::string& id)
{
    std::string js = "(function(){var r=document.getElementById('" + id
        + "').getBoundingClientRect();return (r.left+r.width/2)+','+(r.top+r.height/2)+','+innerWidth;})()";
    std::string at = pf::test::pageAnswer(view, js);
    double x = 0, y = 0, width = 0;
    pf::CLocaleScope cLocale; // the page writes its numbers with a point
    if (std::sscanf(at.c_str(), "%lf,%lf,%lf", &x, &y, &width) != 3 || width <= 0)
        return {};
    double scale = view.bounds().width() / width;
    return { x * scale, y * scale };
}
