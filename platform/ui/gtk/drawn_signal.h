// Whether GTK has drawn a widget since the watch began: a screenshot or a report of what is on
// the screen waits for the first frame, not merely for the window to be mapped.
#pragma once

#include <gtk/gtk.h>

namespace qx::ui::gtk {

class DrawnWatch {
  public:
    explicit DrawnWatch(GtkWidget* widget)
        : widget_(widget),
          handler_(widget != nullptr ? g_signal_connect_after(
                                           widget, "draw", G_CALLBACK(&DrawnWatch::OnDraw), &drawn_)
                                     : 0) {}
    ~DrawnWatch() {
        if (handler_ != 0) g_signal_handler_disconnect(widget_, handler_);
    }
    DrawnWatch(const DrawnWatch&) = delete;
    DrawnWatch& operator=(const DrawnWatch&) = delete;

    bool drawn() const { return drawn_; }

  private:
    static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer drawn) {
        *static_cast<bool*>(drawn) = true;
        return FALSE;
    }

    GtkWidget* widget_;
    bool drawn_ = false;
    gulong handler_;
};

}  // namespace qx::ui::gtk
