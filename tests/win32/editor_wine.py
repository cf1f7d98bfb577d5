#!/usr/bin/env python3
"""The Windows editor under Wine, on a virtual X server with Mesa.

    editor_wine.py [--face] WINE-SESSION ARCH PREFIX HOST PLUGIN [HOST OPTIONS...]

HOST (tests/editor_host.h, built for Windows) opens PLUGIN's editor under
Wine in PREFIX (tests/win32/wine-session), whose wineserver starts afresh so
that Wine's desktop takes this virtual X server, and plays the drum loop through it, closes and reopens it, resizes it; the
host itself checks each time that the editor's window is the one child of its
own, of the size the plugin gave. With --face the host shows the CLAP
editor in a window of its own (Wine presents no OpenGL drawn in a child
window under Xvfb), and the screenshot taken when the loop stops must show
the gain display's lift: at Attack +46 the bars of lift's colour cover
thousands of pixels (its key has some 150), cut's few.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from editor_screens import CUT, LIFT, near, pixels, screenshot, start_xvfb  # noqa: E402


def main():
    args = sys.argv[1:]
    face = args[0] == "--face"
    if face:
        args = args[1:]
    session, arch, prefix, host, plugin, *options = args
    command = [session, arch, prefix, "run", host, plugin, *options]
    if face:
        command += ["--floating", "--steps", "--set", "Attack=+46", "--play", "4"]
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    stop = [session, arch, prefix, "stop"]
    subprocess.run(stop, check=True)
    failures = []
    shot = os.path.join(os.path.dirname(prefix), f"editor-{os.path.basename(host)}.png")
    try:
        run = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        lines = []
        for line in run.stdout:
            lines.append(line.strip())
            if face and line.startswith("stopped"):
                screenshot(env, shot)
            if face:
                run.stdin.write("\n")
                run.stdin.flush()
        if run.wait(timeout=120) != 0:
            failures.append(f"the host failed ({run.returncode})")
    finally:
        subprocess.run(stop, check=True)
        xvfb.terminate()
        xvfb.wait()
    print("\n".join(lines))
    if not any(line.startswith("audio") for line in lines):
        failures.append("the host did not play to its end")
    if face and not failures:
        image = pixels(shot, 1400, 900)
        count = {colour: sum(1 for row in image for p in row if near(p, colour, 24)) for colour in (LIFT, CUT)}
        print(f"screenshot: {count[LIFT]} pixels of lift's colour, {count[CUT]} of cut's")
        if count[LIFT] < 2000 or count[CUT] > 400:
            failures.append("the editor's display does not show the lift Attack +46 makes")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
