#!/usr/bin/python3
"""Reads the real window as a screen reader would, through AT-SPI.

Starts its own X server (Xvfb), a private D-Bus session and the
accessibility bus, runs `quillfen --review-sample` on them, and checks with
pyatspi what a reader is told: the status line, names and roles, the claims
table, the details column's text, caret and headings, and where focus is.
Then a later start hands over forty files that cannot be read: the status
line keeps to three lines, and a reader still gets the whole text and each
file's name. Last it closes the window and expects the program to end with
0, so that a sanitizer's findings fail the test. Every process it starts is ended when it
finishes, also on failure.

    window_accessibility.py PATH_TO_QUILLFEN [--dump]

Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a
package it needs is missing.
"""

import ctypes
import ctypes.util
import importlib.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


def skip(why):
    print("SKIP: " + why + " (the install script installs at-spi2-core, dbus-daemon, python3-pyatspi and xvfb)")
    sys.exit(SKIP)


GLib = None
pyatspi = None


def load_client():
    """Imports the client library once the buses it connects to are up."""
    global GLib, pyatspi
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib as glib
    import pyatspi as client

    GLib, pyatspi = glib, client


class Failed(Exception):
    pass


class Session:
    """The processes of one run, each in a process group of its own so that
    ending it also ends what it spawned (the accessibility bus's daemon and
    registry)."""

    def __init__(self):
        self.processes = []
        self.scratch = tempfile.mkdtemp(prefix="quillfen-a11y-")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        runtime = os.path.join(self.scratch, "runtime")
        os.mkdir(runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["HOME"] = self.scratch

    def start(self, argv, **options):
        process = subprocess.Popen(argv, env=self.env, start_new_session=True, **options)
        self.processes.append(process)
        return process

    def read_line(self, stream, what, timeout=20):
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stream], [], [], left)[0]:
                raise Failed("%s did not start within %d s" % (what, timeout))
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                raise Failed("%s ended before it was ready" % what)
            data += chunk
        return data.decode().strip()

    def start_display(self):
        xvfb = self.start(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DISPLAY"] = ":" + self.read_line(xvfb.stdout, "Xvfb")

    def start_session_bus(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.read_line(bus.stdout, "dbus-daemon")

    def start_accessibility_bus(self, launcher):
        self.start([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The client library finds the bus through the session bus and the display.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=5)
            # Whatever the group spawned goes with it.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            for stream in (process.stdout, process.stderr):
                if stream is not None:
                    stream.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


class Events:
    """AT-SPI events in the order they arrived, as (kind, source, detail1)."""

    KINDS = ("object:property-change:accessible-name", "object:state-changed:focused", "focus:",
             "object:text-caret-moved", "object:text-changed", "object:state-changed:selected")

    def __init__(self):
        self.log = []
        pyatspi.Registry.registerEventListener(self.arrived, *self.KINDS)

    def arrived(self, event):
        try:
            source = describe(event.source)
        except Exception:  # the object may be gone already
            source = "?"
        self.log.append((event.type, source, event.detail1))

    def since(self, mark, kind):
        return [e for e in self.log[mark:] if e[0].startswith(kind)]

    def mark(self):
        return len(self.log)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.arrived, *self.KINDS)


def pump(seconds=0.0):
    """Delivers pending events for at least `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def wait_for(what, check, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            result = check()
        except Exception:
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failed("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(0.05)


def role(node):
    return node.getRoleName()


def describe(node):
    return "%s %r" % (role(node), node.name)


def walk(node, depth=0, limit=400):
    """The tree below `node`, table cells left out (the table is read through its own interface)."""
    found = [(depth, node)]
    if role(node) == "table":
        return found
    for i in range(min(node.childCount, limit)):
        child = node.getChildAtIndex(i)
        if child is not None:
            found.extend(walk(child, depth + 1, limit))
    return found


def states(node):
    return node.getState()


def has_state(node, state):
    return states(node).contains(state)


class Checks:
    def __init__(self):
        self.failures = []

    def that(self, condition, message):
        print(("ok    " if condition else "FAIL  ") + message)
        if not condition:
            self.failures.append(message)
        return condition


def find(nodes, role_name, name=None):
    for _, node in nodes:
        if role(node) == role_name and (name is None or node.name == name):
            return node
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def attribute_run(node, offset):
    """The text attributes at `offset` as a dictionary, with the run they cover."""
    found, start, end = node.queryText().getAttributeRun(offset, False)
    if not isinstance(found, dict):
        found = dict(item.split(":", 1) for item in found)
    return found, start, end


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class X11:
    """The few Xlib calls a window manager would otherwise make for us."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(ClientMessage)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on an X error, which would skip
        # the clean-up; an error here only means the window is gone.
        x11.XSetErrorHandler(IGNORE_X_ERRORS)
        self.x11 = x11

    def _with_window(self, title, act):
        x11 = self.x11
        display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not display:
            raise Failed("cannot open the X display")
        try:
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                           ctypes.byref(children), ctypes.byref(count))
            target = None
            for i in range(count.value):
                name = ctypes.c_char_p()
                attributes = WindowAttributes()
                x11.XGetWindowAttributes(display, children[i], ctypes.byref(attributes))
                if x11.XFetchName(display, children[i], ctypes.byref(name)) and name.value:
                    if name.value.decode(errors="replace") == title and attributes.map_state == 2:
                        target = children[i]  # the shown one; the toolkit keeps hidden ones of that name
                    x11.XFree(name)
            if count.value:
                x11.XFree(children)
            if target is None:
                raise Failed("no X window titled %r" % title)
            act(display, target)
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def focus(self, title):
        def act(display, target):
            self.x11.XRaiseWindow(display, target)
            self.x11.XSetInputFocus(display, target, 2, 0)  # RevertToParent, CurrentTime

        self._with_window(title, act)

    def close(self, title):
        """Asks the window to close, as a window manager's close button does."""
        def act(display, target):
            message = ClientMessage()
            message.type = 33  # ClientMessage
            message.window = target
            message.message_type = self.x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            message.format = 32
            message.data[0] = self.x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            self.x11.XSendEvent(display, target, 0, 0, ctypes.byref(message))

        self._with_window(title, act)


def activate(window):
    """Gives the window the keys. With no window manager nobody else does."""
    X11().focus(window.name)
    wait_for("the window to be active", lambda: has_state(window, pyatspi.STATE_ACTIVE), 10)


def press(key_name):
    """Presses and releases a key on the X server, as the keyboard does."""
    pyatspi.Registry.generateKeyboardEvent(key_name_to_keysym(key_name), None, pyatspi.KEY_SYM)


def key_name_to_keysym(name):
    keysyms = {"Down": 0xFF54, "Up": 0xFF52, "End": 0xFF57, "Home": 0xFF50, "space": 0x20, "Tab": 0xFF09, "Page_Down": 0xFF56}
    return keysyms[name]


def height(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height


def run(quillfen, env, dump):
    checks = Checks()
    desktop = pyatspi.Registry.getDesktop(0)
    events = Events()
    session_env = dict(env)
    session_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    session_env["QT_QPA_PLATFORM"] = "xcb"
    session_env.pop("QT_LOGGING_RULES", None)
    # A file, not a pipe: a long report on exit must not block the program.
    app_errors = tempfile.TemporaryFile()
    app_process = subprocess.Popen([quillfen, "--review-sample"], env=session_env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=app_errors)
    try:
        def application():
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name.lower().startswith("quillfen"):
                    return app
            return None

        app = wait_for("the application on the accessibility bus", application)
        window = wait_for("the window", lambda: app.getChildAtIndex(0) if app.childCount else None)
        print("window: " + describe(window))
        if dump:
            wait_for("the claims table", lambda: find(walk(window), "table"), 20)
            pump(0.5)
            for depth, node in walk(window):
                print("  " * depth + describe(node) + " " + " ".join(
                    pyatspi.stateToString(s) for s in states(node).getStates() if s in
                    (pyatspi.STATE_FOCUSED, pyatspi.STATE_FOCUSABLE, pyatspi.STATE_SHOWING)))
            table = find(walk(window), "table")
            print("table children: %s" % [describe(table.getChildAtIndex(i)) for i in range(min(12, table.childCount))])

        # 1. Loading the sample: the status line is a status bar whose name and text are the status.
        status = wait_for("the status text \"1 file(s) loaded\"",
                          lambda: find(walk(window), "status bar", "1 file(s) loaded"))
        checks.that(text_of(status) == "1 file(s) loaded", "the status bar's text is the status: %r" % text_of(status))
        pump(0.3)
        announced = [e for e in events.since(0, "object:property-change:accessible-name") if e[1].startswith("status bar")]
        checks.that(any("1 file(s) loaded" in e[1] for e in announced),
                    "the status change was announced as a name change of the status bar: %s" % announced)
        one_line = height(status)

        nodes = walk(window)

        # 2. Every object has a role and a name; the title is a heading.
        nameless = [describe(n) for _, n in nodes if role(n) == "unknown" or
                    (not n.name and role(n) not in ("filler", "layered pane", "separator"))]
        # Plain containers (fillers, the stack of the content area) group and say
        # nothing, and neither do the lines between a menu's groups of items.
        checks.that(not nameless, "every object has a known role and a name: missing %s" % nameless)
        title = [describe(n) for _, n in nodes if n.name == "Quillfen" and role(n) != "frame"]
        checks.that(title == ["heading 'Quillfen'"], "the title \"Quillfen\" is a heading: %s" % title)
        for label in ("Import 835 Files\u2026", "Load Sample 835", "Clear", "Export CSV\u2026",
                      "Export Redacted CSV\u2026"):
            checks.that(find(nodes, "push button", label) is not None, "push button %r" % label)
        switch = find(nodes, "check box", "Hide identifiers")
        checks.that(switch is not None, "check box 'Hide identifiers'")
        table = find(nodes, "table", "Claims")
        details = find(nodes, "text", "Details")
        checks.that(table is not None, "table 'Claims'")
        checks.that(details is not None, "text 'Details'")
        if table is None or details is None or switch is None:
            raise Failed("the window lacks the objects the rest reads")

        # 3. The table: its headers, its first row, and no focused cell while the table has no focus.
        grid = table.queryTable()
        headers = [grid.getColumnDescription(c) for c in range(grid.nColumns)]
        checks.that(headers == ["Claim", "Patient", "Status", "Insurance paid", "Patient share"],
                    "the table's column headers: %s" % headers)
        checks.that(grid.nRows == 4, "the table has 4 rows (%d)" % grid.nRows)
        children = [table.getChildAtIndex(i) for i in range(table.childCount)]
        nameless = [describe(c) for c in children if not c.name or role(c) == "unknown"]
        checks.that(len(children) == 30 and not nameless,
                    "each of the table's %d children has a role and a name: missing %s" % (len(children), nameless))
        first = [grid.getAccessibleAt(0, c).name for c in range(grid.nColumns)]
        print("      first row: %s" % first)
        checks.that(first[0] == "SAMPLE-PCN-0001" and len(first) == 5, "the first row reads the first claim")
        checks.that(grid.isRowSelected(0), "the first row is selected")
        unfocused = not has_state(table, pyatspi.STATE_FOCUSED)
        focused_cells = [grid.getAccessibleAt(r, c).name for r in range(grid.nRows) for c in range(grid.nColumns)
                         if has_state(grid.getAccessibleAt(r, c), pyatspi.STATE_FOCUSED)]
        checks.that(unfocused and not focused_cells, "no cell is focused while the table is not: %s" % focused_cells)
        stray = [e for e in events.since(0, "object:state-changed:focused") if e[2] == 1 and e[1].startswith("table cell")]
        checks.that(not stray, "no focus event for a table cell before the table has focus: %s" % stray)

        # 4. The details column: reconciliation and the selected claim.
        whole = text_of(details)
        print("      the details text reads: %s" % " | ".join(whole.split("\n")))
        checks.that("Balanced" in whole, "the details text contains \"Balanced\"")
        checks.that("Claim details" in whole and first[1] in whole,
                    "the details text holds the selected claim (%r)" % first[1])
        # Qt passes the standard text attributes only, so a title reads as a heading by its weight.
        attributes, start, end = attribute_run(details, 0)
        print("      attributes of the first line: %s" % attributes)
        checks.that(attributes.get("weight") == "600" and (start, end) == (0, 23),
                    "\"Payment reconciliation\" is set apart as a heading: %s %d..%d" % (attributes, start, end))
        claim_heading = whole.index("Claim details")
        attributes, start, end = attribute_run(details, claim_heading + 1)
        checks.that(attributes.get("weight") == "600" and start == claim_heading,
                    "\"Claim details\" is set apart as a heading: %s" % attributes)
        attributes, start, end = attribute_run(details, whole.index("Balanced"))
        checks.that(attributes.get("weight") == "400", "a line of text is not: %s" % attributes)

        # 5. "Hide identifiers" by its action replaces the names with "Hidden", and back.
        action = switch.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        checks.that(bool(names), "the switch has actions: %s" % names)
        action.doAction(0)
        wait_for("the patient column to read Hidden", lambda: grid.getAccessibleAt(0, 1).name == "Hidden", 10)
        hidden = [grid.getAccessibleAt(r, 1).name for r in range(grid.nRows)]
        checks.that(hidden == ["Hidden"] * 4 and grid.getAccessibleAt(0, 0).name == "Claim 1",
                    "with identifiers hidden the table reads %s, %r" % (hidden, grid.getAccessibleAt(0, 0).name))
        checks.that(first[1] not in text_of(details), "the details text no longer holds the patient's name")
        action.doAction(0)
        wait_for("the patient column to read the name again", lambda: grid.getAccessibleAt(0, 1).name == first[1], 10)

        # 6. The keys start in the claims; Down in the table moves the selection, the focus and the details text.
        activate(window)
        checks.that(wait_for("the table to have focus", lambda: has_state(table, pyatspi.STATE_FOCUSED), 10),
                    "once active, the window has the keys in the claims table")
        checks.that(has_state(grid.getAccessibleAt(0, 0), pyatspi.STATE_FOCUSED), "on the first row's current cell")
        # Tab from the last button of the row, as the keyboard gets there.
        before = find(walk(window), "push button", "Export Redacted CSV\u2026")
        before.queryComponent().grabFocus()
        wait_for("the last button to have focus", lambda: has_state(before, pyatspi.STATE_FOCUSED), 10)
        mark = events.mark()
        press("Tab")
        wait_for("the table to have focus", lambda: has_state(table, pyatspi.STATE_FOCUSED), 10)
        pump(0.3)
        focus = [e for e in events.since(mark, "object:state-changed:focused") if e[2] == 1]
        print("      focus events on entering the table: %s" % focus)
        checks.that(bool(focus) and focus[-1][1] == "table cell 'SAMPLE-PCN-0001'",
                    "entering the table announces the current cell last")
        checks.that(has_state(grid.getAccessibleAt(0, 0), pyatspi.STATE_FOCUSED), "the current cell is focused now")
        mark = events.mark()
        press("Down")
        wait_for("the second row to be selected", lambda: grid.isRowSelected(1), 10)
        second = [grid.getAccessibleAt(1, c).name for c in range(grid.nColumns)]
        wait_for("the details to follow", lambda: second[1] in text_of(details), 10)
        checks.that(not grid.isRowSelected(0), "Down moved the selection to the second row: %s" % second)
        pump(0.3)
        focus = [e for e in events.since(mark, "object:state-changed:focused") if e[2] == 1]
        checks.that(bool(focus) and focus[-1][1] == "table cell %r" % second[0],
                    "the focus event names the new current cell: %s" % focus[-1:])

        # 7. The details column reads like a document: the caret moves by line and to the end.
        text = details.queryText()
        details.queryComponent().grabFocus()
        wait_for("the details to have focus", lambda: has_state(details, pyatspi.STATE_FOCUSED), 10)
        checks.that(text.caretOffset == 0, "the caret starts at 0 (%d)" % text.caretOffset)
        mark = events.mark()
        press("Down")
        wait_for("the caret to move", lambda: text.caretOffset > 0, 10)
        line, start, end = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
        second_line = whole.split("\n")[1]
        checks.that(text.caretOffset == whole.index("\n") + 1 and line.rstrip("\n") == second_line,
                    "Down moves the caret to the second line: %d, %r" % (text.caretOffset, line))
        pump(0.3)
        moved = [e[2] for e in events.since(mark, "object:text-caret-moved")]
        checks.that(text.caretOffset in moved, "a caret-moved event told the new offset: %s" % moved)
        word, start, end = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_WORD_START)
        checks.that(word.strip() == second_line.split(" ")[0], "the word at the caret is %r" % word)
        press("Down")
        wait_for("the caret to move on", lambda: text.caretOffset == whole.index("\n", whole.index("\n") + 1) + 1, 10)
        checks.that(True, "a second Down moves to the third line")
        print("      the details column now reads %d characters" % text.characterCount)

        # 8. "Load Sample 835" from the keyboard: the sample's claims are the first of
        # an empty table, which takes the keys with its first claim selected.
        button = find(walk(window), "push button", "Load Sample 835")
        button.queryComponent().grabFocus()
        wait_for("the button to have focus", lambda: has_state(button, pyatspi.STATE_FOCUSED), 10)
        mark = events.mark()
        press("space")
        wait_for("the load to finish", lambda: has_state(button, pyatspi.STATE_SENSITIVE) and grid.nRows == 4, 20)
        pump(0.5)
        focus = [e for e in events.since(mark, "object:state-changed:focused") if e[2] == 1]
        owner = [describe(n) for _, n in walk(window) if has_state(n, pyatspi.STATE_FOCUSED)]
        print("      focus events after Load Sample 835: %s; focused now: %s" % (focus, owner))
        checks.that(owner == ["table 'Claims'"], "the claims table has the keys: %s" % owner)
        checks.that(bool(focus) and focus[-1][1] == "table cell 'SAMPLE-PCN-0001'",
                    "the last focus event names the first claim's cell, where the keys act")
        checks.that(find(walk(window), "status bar", "1 file(s) loaded") is not None, "the status still reads it")

        # 9. Forty files that cannot be read, handed over by a later start.
        missing = [os.path.join(env["HOME"], "remit-%02d.835" % n) for n in range(1, 41)]
        later = subprocess.run([quillfen] + missing, env=session_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30)
        checks.that(later.returncode == 0, "a later start hands its files over (%d)" % later.returncode)
        named = ["File %d (remit-%02d.835): the file could not be read." % (n, n) for n in range(1, 21)]
        whole = "1 file(s) loaded \u00b7 40 failed. " + " ".join(named) + " \u2026 and 20 more"
        status = wait_for("the forty failures", lambda: find(walk(window), "status bar", whole))
        checks.that(text_of(status) == whole, "the status bar's text is the whole status")
        described = status.description.split("\n")
        checks.that(len(described) == 22 and described[3] == "File 3 (remit-03.835): the file could not be read."
                    and described[-1] == "\u2026 and 20 more",
                    "its description names the first twenty files: %r" % described[:4])
        checks.that(find(walk(window), "push button", "Show failures\u2026") is not None,
                    "\"Show failures\u2026\" is there beside it")
        checks.that(height(status) <= 3 * one_line + 4,
                    "the line keeps to three lines: %d px, one line %d px" % (height(status), one_line))

        # 10. Closing the window ends the program cleanly.
        X11().close(window.name)
        try:
            app_process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        checks.that(app_process.returncode == 0, "closing the window ends the program with 0 (%s)" % app_process.returncode)
    finally:
        events.close()
        if app_process.poll() is None:
            os.killpg(app_process.pid, signal.SIGTERM)
        try:
            app_process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(app_process.pid, signal.SIGKILL)
            app_process.wait(timeout=5)
        app_errors.seek(0)
        errors = app_errors.read()
        app_errors.close()
        noise = [line for line in errors.decode(errors="replace").splitlines() if line.strip()]
        if noise and (dump or app_process.returncode not in (0, -signal.SIGTERM)):
            print("application's messages:\n  " + "\n  ".join(noise))
    return checks


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    quillfen = os.path.abspath(sys.argv[1])
    dump = "--dump" in sys.argv[2:]
    for tool in ("Xvfb", "dbus-daemon"):
        if shutil.which(tool) is None:
            skip("%s is missing" % tool)
    launcher = next((path for path in LAUNCHERS if os.access(path, os.X_OK)), None)
    if launcher is None:
        skip("at-spi-bus-launcher is missing")
    if importlib.util.find_spec("pyatspi") is None or importlib.util.find_spec("gi") is None:
        skip("pyatspi is missing for " + sys.executable)

    session = Session()
    # A run never outlives its budget, whatever hangs.
    def give_up(number, _frame):
        raise Failed("the run took longer than 120 s" if number == signal.SIGALRM else "stopped by a signal")

    for number in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, give_up)
    signal.alarm(120)
    try:
        session.start_display()
        session.start_session_bus()
        session.start_accessibility_bus(launcher)
        load_client()
        checks = run(quillfen, session.env, dump)
    except Failed as failure:
        print("FAIL  " + str(failure))
        return 1
    finally:
        signal.alarm(0)
        session.close()
    if checks.failures:
        print("%d check(s) failed" % len(checks.failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
