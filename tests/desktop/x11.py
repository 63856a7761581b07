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
