#!/usr/bin/env bash
# The component and the platform layer need no GUI library: only the window module, loaded at
# run time when a display is present, links wxWidgets' GUI library and GTK.
set -euo pipefail
status=0
for library in "$@"; do
  needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  gui=$(grep -E '^lib(wx_gtk|gtk-|gdk-|gdk_pixbuf|cairo|pango|X11)' <<<"$needed" || true)
  if [ -n "$gui" ]; then
    echo "$library needs GUI libraries:" $gui
    status=1
  fi
done
exit $status
