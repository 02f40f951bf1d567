#!/usr/bin/python3
"""Another program's window, as a person types in: a bare X window that logs
every key it is given.

    typing_window.py TITLE GEOMETRY LOG

GEOMETRY is WIDTHxHEIGHT+X+Y. Each key press the window gets is written to
LOG at once, one line each: the text it types, or its key's name with the
modifiers held ("ctrl+Return"). It runs until it is ended."""

import ctypes
import re
import sys


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]


KEY_PRESS = 2
KEY_PRESS_MASK = 1 << 0
EXPOSURE_MASK = 1 << 15
CONTROL_MASK = 1 << 2


def main(title, geometry, log_path):
    width, height, x, y = (int(n) for n in re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", geometry).groups())
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XLookupString.argtypes = [ctypes.POINTER(XKeyEvent), ctypes.c_char_p, ctypes.c_int,
                                  ctypes.POINTER(ctypes.c_ulong), ctypes.c_void_p]
    x11.XKeysymToString.restype = ctypes.c_char_p
    x11.XKeysymToString.argtypes = [ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x, y, width, height, 0, 0, 0xFFFFFF)
    x11.XStoreName(display, window, title.encode())
    # Where the person put it (USPosition, USSize): a window manager places
    # it there rather than where it likes.
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    hints = (ctypes.c_long * 18)(1 | 2, x, y, width, height)
    size_hints = x11.XInternAtom(display, b"WM_SIZE_HINTS", 0)
    x11.XChangeProperty(display, window, x11.XInternAtom(display, b"WM_NORMAL_HINTS", 0), size_hints, 32, 0,
                        hints, 18)
    x11.XSelectInput(display, window, KEY_PRESS_MASK | EXPOSURE_MASK)
    x11.XMapWindow(display, window)
    x11.XFlush(display)
    event = XEvent()
    text = ctypes.create_string_buffer(32)
    keysym = ctypes.c_ulong()
    with open(log_path, "a", buffering=1) as log:
        while True:
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type != KEY_PRESS:
                continue
            count = x11.XLookupString(ctypes.byref(event.xkey), text, len(text), ctypes.byref(keysym), None)
            typed = text.raw[:count].decode(errors="replace")
            if event.xkey.state & CONTROL_MASK or not typed.isprintable() or not typed:
                name = (x11.XKeysymToString(keysym.value) or b"?").decode()
                typed = ("ctrl+" if event.xkey.state & CONTROL_MASK else "") + name
            log.write(typed + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
