"""Other applications on the CLIPBOARD selection, each an X client of its own, read with python-xlib:
a password manager that copied a password, and a clipboard manager that copies every new text."""

import threading
import time

from Xlib import X, Xatom, display
from Xlib.ext import xfixes
from Xlib.protocol import event

HINT = "x-kde-passwordManagerHint"


class _Client(threading.Thread):
    """One connection and one window, served on a thread of its own until stopped."""

    def __init__(self):
        super().__init__(daemon=True)
        self.display = display.Display()
        self.window = self.display.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.stopped = threading.Event()

    def atom(self, name):
        return self.display.intern_atom(name)

    def run(self):
        try:
            while not self.stopped.is_set():
                if not self.display.pending_events():
                    time.sleep(0.005)
                    continue
                if self.handle(self.display.next_event()) is False:
                    break
        finally:
            self.display.close()

    def handle(self, _event):
        return True

    def stop(self):
        self.stopped.set()
        self.join(20)


class PasswordManager(_Client):
    """Owns the clipboard with `text`, offered with the hint "secret" as password managers do,
    until another application takes the clipboard."""

    def __init__(self, text):
        super().__init__()
        self.text = text.encode()
        self.window.set_selection_owner(self.atom("CLIPBOARD"), X.CurrentTime)
        self.display.flush()
        self.start()

    def handle(self, request):
        if request.type == X.SelectionClear:
            return False
        if request.type != X.SelectionRequest:
            return True
        offered = {self.atom("UTF8_STRING"): self.text, self.atom(HINT): b"secret"}
        answered = request.property
        if request.target == self.atom("TARGETS"):
            request.requestor.change_property(
                request.property, Xatom.ATOM, 32, [self.atom("TARGETS")] + list(offered))
        elif request.target in offered:
            request.requestor.change_property(request.property, request.target, 8,
                                              offered[request.target])
        else:
            answered = X.NONE
        request.requestor.send_event(event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=answered))
        self.display.flush()
        return True


class ClipboardManager(_Client):
    """A clipboard manager that ignores the hint: the moment another application takes the
    clipboard, it copies the text. `copied` lists what it got."""

    def __init__(self):
        super().__init__()
        self.copied = []
        self.display.xfixes_query_version()
        self.display.xfixes_select_selection_input(self.window, self.atom("CLIPBOARD"),
                                                   xfixes.XFixesSetSelectionOwnerNotifyMask)
        self.display.flush()
        self.start()

    def handle(self, news):
        # python-xlib registers a copy of the extension's event class: tell it by its codes.
        owner_changed = self.display.extension_event.SetSelectionOwnerNotify
        if (news.type, getattr(news, "sub_code", None)) == owner_changed and news.owner:
            self.window.convert_selection(self.atom("CLIPBOARD"), self.atom("UTF8_STRING"),
                                          self.atom("MURMELO_TEST_COPY"), X.CurrentTime)
            self.display.flush()
        elif news.type == X.SelectionNotify and news.property != X.NONE:
            copy = self.window.get_full_property(news.property, X.AnyPropertyType)
            if copy is not None:
                self.copied.append(copy.value.decode(errors="replace"))
        return True
