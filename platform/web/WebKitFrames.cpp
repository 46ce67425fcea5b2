/*
 * Turns damage on the off-screen window into frames for the view. onDamage calls scheduleFrame,
 * which queues one idle drawFrame, or arms the alarm when the last frame is under kFrameInterval
 * old. drawFrame either copies the window's surface or asks the web process for a snapshot, whose
 * callback checks the shared alive flag before touching this object. showFrame copies the pixels
 * at size times scale and passes them to show_.
 */
#include "platform/web/WebKitFrames.h"

#include "platform/ui/Image.h"

#include <cairo.h>

#include <memory>
#include <utility>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

WebKitFrames::WebKitFrames(GtkWidget* window, WebKitWebView* view, double scale, Show show)
    : window_(window), view_(view), scale_(scale), show_(std::move(show)), frameAlarm_([this] {
          // Cleared first, so scheduleFrame no longer counts the alarm that just fired as pending.
          frameAlarmSet_ = false;
          scheduleFrame();
      })
{
    g_signal_connect(window_, "damage-event", G_CALLBACK(onDamage), this);
}

WebKitFrames::~WebKitFrames()
{
    *alive_ = false;
    // The damage handler goes here, and the alive flag covers a snapshot already in flight.
    g_signal_handlers_disconnect_by_data(window_, this);
    // A queued idle would otherwise call drawFrame on a destroyed object.
    if (frameIdle_)
        g_source_remove(frameIdle_);
}

void WebKitFrames::setDrawsBackground(bool draws)
{
    drawsBackground_ = draws;
    // Alpha 0 gives the transparent ground that drawFrame then fills by snapshot.
    GdkRGBA colour { 1, 1, 1, draws ? 1.0 : 0.0 };
    webkit_web_view_set_background_color(view_, &colour);
}

gboolean WebKitFrames::onDamage(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<WebKitFrames*>(data)->scheduleFrame();
    // FALSE lets the damage event reach the window's other handlers.
    return FALSE;
}

void WebKitFrames::scheduleFrame()
{
    // At most one frame is pending, and damage meanwhile is folded into it.
    if (frameIdle_ || frameAlarmSet_)
        return;
    // Example: a frame at t sets nextFrame_ to about t+16.7 ms, so damage at t+5 ms arms the alarm
    // for then. If wakeAt fails, an idle is queued at once.
    if (std::chrono::steady_clock::now() < nextFrame_ && frameAlarm_.wakeAt(nextFrame_)) {
        frameAlarmSet_ = true;
        return;
    }
    frameIdle_ = g_idle_add(drawFrame, this);
}

gboolean WebKitFrames::drawFrame(gpointer data)
{
    auto* self = static_cast<WebKitFrames*>(data);
    // Cleared before drawing, so damage from here on schedules another frame.
    self->frameIdle_ = 0;
    self->nextFrame_ = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kFrameInterval));
    if (self->drawsBackground_)
        self->showFrame(gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(self->window_)));
    else
        self->snapshot();
    return G_SOURCE_REMOVE;
}

void WebKitFrames::snapshot()
{
    // Only one snapshot is out at a time. Later requests set a flag and are made when it ends.
    if (snapshotting_) {
        snapshotAgain_ = true;
        return;
    }
    snapshotting_ = true;
    struct Pending {
        WebKitFrames* frames;
        std::shared_ptr<bool> alive;
    };
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            cairo_surface_t* frame = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            // False once the destructor has run, but the frame below is still released.
            if (*pending->alive) {
                WebKitFrames* self = pending->frames;
                self->snapshotting_ = false;
                self->showFrame(frame);
                if (std::exchange(self->snapshotAgain_, false))
                    self->scheduleFrame();
            }
            if (frame)
                cairo_surface_destroy(frame);
        },
        new Pending { this, alive_ });
}

void WebKitFrames::showFrame(cairo_surface_t* source)
{
    // Null comes from a failed snapshot, whose error is not read.
    if (!source)
        return;
    // Rounded to whole pixels: 100.3 points at scale 1.5 is 150.45, plus 0.5 truncates to 150.
    int w = int(size_.width * scale_ + 0.5), h = int(size_.height * scale_ + 0.5);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    // SOURCE replaces rather than blends, so transparent pixels stay transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    show_(Image::imageWithSurface(copy, scale_)); // takes our reference
}

} // namespace pf
