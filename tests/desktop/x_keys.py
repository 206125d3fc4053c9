#!/usr/bin/env python3
"""Presses keys in a native window of the X display, as a user would: gives the window
with that exact title the keyboard focus, then sends real key presses through XTEST (the
desktop tests have no window manager that would focus it).
    x_keys.py TITLE KEY...      e.g. x_keys.py 'Quorlen stopped working' Return
    x_keys.py TITLE             only whether such a window is shown
Exits with 1 when no such window is shown."""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
x11.XRaiseWindow.argtypes = [ctypes.c_void_p, Window]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.c_void_p]

REVERT_TO_PARENT = 2
CURRENT_TIME = 0
IS_VIEWABLE = 2


class Attributes(ctypes.Structure):
    # XWindowAttributes up to map_state, the one field read here.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("rest", ctypes.c_char * 64)]


def find(display, window, title):
    name = ctypes.c_char_p()
    if x11.XFetchName(display, window, ctypes.byref(name)) and name.value is not None:
        found = name.value.decode("utf-8", "replace") == title
        x11.XFree(name)
        attributes = Attributes()
        if found and x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)) \
                and attributes.map_state == IS_VIEWABLE:
            return window
    root, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
        return None
    try:
        for i in range(count.value):
            hit = find(display, children[i], title)
            if hit:
                return hit
    finally:
        if children:
            x11.XFree(children)
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: x_keys.py TITLE [KEY...]")
    title, keys = sys.argv[1], sys.argv[2:]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    window = find(display, x11.XDefaultRootWindow(display), title)
    if not window:
        print(f"no shown window titled {title!r}", file=sys.stderr)
        sys.exit(1)
    if not keys:
        return
    x11.XRaiseWindow(display, window)
    x11.XSetInputFocus(display, window, REVERT_TO_PARENT, CURRENT_TIME)
    x11.XSync(display, 0)
    time.sleep(0.2)  # the toolkit takes the focus change before the keys
    for key in keys:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
        if code == 0:
            sys.exit(f"unknown key {key!r}")
        xtst.XTestFakeKeyEvent(display, code, 1, CURRENT_TIME)
        xtst.XTestFakeKeyEvent(display, code, 0, CURRENT_TIME)
        x11.XSync(display, 0)
    x11.XCloseDisplay(display)


main()
