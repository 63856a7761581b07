"""The program's windows as the window manager sees them, read with python-xlib."""

from Xlib import X, Xatom, display
from Xlib.ext import shape


class Screen:
    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root

    def close(self):
        self.display.close()

    def atom(self, name):
        return self.display.intern_atom(name)

    def _property(self, window, name, kind=X.AnyPropertyType):
        reply = window.get_full_property(self.atom(name), kind)
        return reply.value if reply is not None else None

    def clients(self):
        """Every top-level window the window manager manages."""
        ids = self._property(self.root, "_NET_CLIENT_LIST") or []
        return [self.display.create_resource_object("window", i) for i in ids]

    def pid(self, window):
        value = self._property(window, "_NET_WM_PID")
        return int(value[0]) if value is not None and len(value) else None

    def title(self, window):
        value = self._property(window, "_NET_WM_NAME")
        if value is None:
            value = self._property(window, "WM_NAME")
        if value is None:
            return ""
        return value.decode() if isinstance(value, bytes) else str(value)

    def window_of(self, pid, title):
        """The managed window of process `pid` with that title, or None."""
        for window in self.clients():
            try:
                if self.pid(window) == pid and self.title(window) == title:
                    return window
            except Exception:  # the window went away meanwhile
                continue
        return None

    def states(self, window):
        atoms = self._property(window, "_NET_WM_STATE", Xatom.ATOM)
        return {self.display.get_atom_name(a) for a in (atoms if atoms is not None else [])}

    def viewable(self, window):
        return window.get_attributes().map_state == X.IsViewable

    def geometry(self, window):
        """Position on the screen and size, in pixels."""
        g = window.get_geometry()
        at = window.translate_coords(self.root, 0, 0)
        return (-at.x, -at.y, g.width, g.height)

    def active_window(self):
        value = self._property(self.root, "_NET_ACTIVE_WINDOW")
        return int(value[0]) if value is not None and len(value) else 0

    def takes_input_focus(self, window):
        hints = window.get_wm_hints()
        return not (hints is not None and hints.flags & 1 and not hints.input)

    def input_shape(self, window):
        return window.shape_get_rectangles(shape.SK.Input).rectangles

    def bounding_shape(self, window):
        return window.shape_get_rectangles(shape.SK.Bounding).rectangles

    def set_background(self, rgb):
        """Paints the desktop (the root window) in one colour, as a wallpaper setter does: a
        compositing manager draws the pixmap that _XROOTPMAP_ID names, not the window's own
        background. The pixmap lives as long as this connection."""
        r, g, b = rgb
        pixmap = self.root.create_pixmap(1, 1, self.display.screen().root_depth)
        pixmap.fill_rectangle(pixmap.create_gc(foreground=(r << 16) | (g << 8) | b), 0, 0, 1, 1)
        self.root.change_attributes(background_pixmap=pixmap)
        self.root.change_property(self.atom("_XROOTPMAP_ID"), Xatom.PIXMAP, 32, [pixmap.id])
        self.root.clear_area(0, 0, 0, 0)
        self.display.sync()

    def pixel(self, x, y):
        """What the screen shows at (x, y), as (r, g, b)."""
        data = self.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return (data[2], data[1], data[0])

    def area(self, x, y, width, height):
        """What the screen shows in a rectangle, as raw bytes to compare."""
        return bytes(self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data)

    def composited(self):
        """Whether a compositing manager runs on the screen."""
        owner = self.display.get_selection_owner(self.atom("_NET_WM_CM_S0"))
        return owner != X.NONE

    def depth(self, window):
        return window.get_geometry().depth

    def close_window(self, window):
        """Asks the window manager to close the window, as its close button does."""
        self._client_message(window, "_NET_CLOSE_WINDOW", [X.CurrentTime, 2, 0, 0, 0])

    def minimize(self, window):
        self._client_message(window, "WM_CHANGE_STATE", [3, 0, 0, 0, 0])  # IconicState

    def _client_message(self, window, name, data):
        from Xlib.protocol import event
        message = event.ClientMessage(window=window, client_type=self.atom(name),
                                      data=(32, data))
        mask = X.SubstructureRedirectMask | X.SubstructureNotifyMask
        self.root.send_event(message, event_mask=mask)
        self.display.flush()
