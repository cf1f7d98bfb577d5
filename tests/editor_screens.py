#!/usr/bin/env python3
"""The editor as a user sees it, under a virtual X server with Mesa.

    editor_screens.py HOST PLUGIN RENDER WORKDIR [--picture FILE.png]
    editor_screens.py HOST PLUGIN RENDER WORKDIR --instances
    editor_screens.py HOST PLUGIN --gestures ROUTE_PLAYING ROUTE_STOPPED
    editor_screens.py HOST PLUGIN --reopen
    editor_screens.py HOST PLUGIN --lights
    editor_screens.py --standalone STANDALONE PLAYER USER

HOST opens PLUGIN's editor (at a scale of 1.5), plays the built-in drum loop
through it and stops; the screenshot then must show lift (green) above the
0 dB line exactly at the points where the render tool's trace of the same
loop, settings and calls shows lift, and cut (red) below it where the trace
shows cut. Then the host moves Attack: the second screenshot differs from
the first only within Attack's control, and there in its value text too.
The audio thread allocated and locked nothing. --picture keeps the first
screenshot (the README's).

With --instances the host runs three instances of the plugin, each with its
editor open: the first and second at settings that lift the hits, the third
at settings that cut the tails, and closes the first one's editor a second
into the playing. The second's and the third's displays each must show
their own instance's lift and cut, exactly as the render tool's trace of
their settings does, at the end.

With --gestures a user drags Attack up in the second of two instances'
editors, double-clicks it and types a value into it, while the loop plays
and again after, and then Master Gain, typed between its steps: the host
must have heard of each as a gesture (begin, the values, end) for the
control's ID, the drag's values rising, the double-click's the default,
the typed one the value typed; each by the way named
(while playing, CLAP's process; after, its params flush; VST3's component
handler both times), and nothing from the first instance.

With --lights the host plays the loop 24 dB louder, so that its output lies
beyond full scale every few hundred milliseconds: the over's light is lit
when it stops and the ceiling's is not; then again with the ceiling on: the
ceiling's light is lit and the over's is not.

With --reopen the host closes and opens the editor ten times while the loop
plays and then resizes it (the host checks the editor's window each time),
and the audio thread still allocates and locks nothing.

With --standalone the JACK standalone shows its editor under a dummy JACK
server while PLAYER plays the loop into it: at "Punchier attacks" the display
shows lift and no cut, at "Tighter tails" cut and no lift (by the pixels of
each colour on the screen: the keys have a few). It prints the share of a
core the standalone takes meanwhile. Then USER types a Delay of 0 into the
standalone's editor: the latency JACK reports on its ports follows the
machine's, as the standalone prints it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SETTINGS = ["Attack=+46", "Release=-44"]
CHANGE = "Attack=+56"
SHOWN_POINTS = 800  # the display's four seconds
LIFT = (0x2A, 0x9D, 0x3F)
CUT = (0xC0, 0x39, 0x2B)
LIT = {"ceiling": (0xE8, 0xA3, 0x17), "over": (0xE0, 0x20, 0x1C)}  # editor/editor_face.cpp's
# A trace value at or beyond this draws a bar of a few pixels beside the
# 0 dB line; one nearer 0 dB may hide under the line, and is not judged.
CLEAR_DB = 1.0


def start_xvfb(size="1400x900"):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True)


def pixels(path, width, height, x=0, y=0):
    """The width x height pixels of a picture from (x, y), as rows of (r, g, b)."""
    ppm = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    w, h = int(fields[1]), int(fields[2])
    data = ppm[at + 1:]
    return [[tuple(data[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(h)]


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def read_trace(path):
    rows = []
    with open(path) as f:
        next(f)
        for line in f:
            fields = line.strip().split(",")
            rows.append((float(fields[4]), float(fields[5])))  # lift_db, cut_db
    return rows


def check_display(image, gain, points, trace):
    x0, y0, w, h = gain
    top, bottom = int(y0) + 1, int(y0 + h) - 1
    # The 0 dB line: the panel's row with the most dark pixels.
    def dark(row):
        return sum(1 for x in range(int(x0), int(x0 + w)) if max(image[row][x]) < 90)
    zero = max(range(top, bottom), key=dark)
    step = w / SHOWN_POINTS
    judged = {"lift": 0, "cut": 0}
    wrong = []
    for i in range(SHOWN_POINTS):
        k = points - SHOWN_POINTS + i
        if k < 1 or k + 1 >= len(trace):
            continue
        x = int(x0 + (i + 0.5) * step)
        shown = {
            # the rows beside the line, below the keys at the panel's top
            "lift": any(near(image[y][x], LIFT) for y in range(max(top, zero - 8), zero - 1)),
            "cut": any(near(image[y][x], CUT) for y in range(zero + 2, min(bottom, zero + 9))),
        }
        for kind, column, sign in (("lift", 0, 1), ("cut", 1, -1)):
            values = [sign * trace[j][column] for j in (k - 1, k, k + 1)]
            # Only points whose neighbours agree: a column may take a pixel of each.
            if all(v >= CLEAR_DB for v in values):
                expected = True
            elif all(v == 0.0 for v in values):
                expected = False
            else:
                continue
            judged[kind] += 1
            if shown[kind] != expected:
                wrong.append(f"point {k}: {kind} {'missing' if expected else 'drawn'} (trace {trace[k][column]:+.2f} dB)")
    return judged, wrong


def changed_area(a, b):
    xs, ys = [], []
    for y, (row_a, row_b) in enumerate(zip(a, b)):
        for x, (pa, pb) in enumerate(zip(row_a, row_b)):
            if pa != pb:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def inside(area, box, margin=2):
    x0, y0, x1, y1 = area
    bx, by, bw, bh = box
    return x0 >= bx - margin and y0 >= by - margin and x1 <= bx + bw + margin and y1 <= by + bh + margin


def run_host(command, size="1400x900"):
    """The host's run to its end under a virtual X server of its own: its lines."""
    xvfb, display = start_xvfb(size)
    try:
        run = subprocess.run(command, env=dict(os.environ, DISPLAY=display), capture_output=True, text=True, timeout=90)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(run.stdout, run.stderr, sep="")
    audio = [line.split() for line in run.stdout.splitlines() if line.startswith("audio ")]
    if run.returncode != 0 or audio != [["audio", "0", "0"]]:
        sys.exit("the host failed, or its audio thread allocated or locked")
    return [line.split() for line in run.stdout.splitlines()]


def reopen(host, plugin):
    run_host([host, plugin, "--play", "3", "--reopen", "10", "--resize", "1000", "650"])


def gestures_of(edits):
    """The edits as gestures: (id, values) each, or an error."""
    gestures, open_id = [], None
    for kind, pid, *value in edits:
        if kind == "begin" and open_id is None:
            open_id = pid
            gestures.append((pid, []))
        elif kind == "value" and open_id == pid:
            gestures[-1][1].append(float(value[0]))
        elif kind == "end" and open_id == pid:
            open_id = None
        else:
            return None, f"{kind} {pid} out of order"
    return gestures, None if open_id is None else "a gesture not ended"


# The controls the gestures work: NAME=TEXT, what the user types, and the
# value the host must hear of it (printed to six digits): Attack -24, and
# Master Gain between its steps, -1.0 dB (its nearest step is 61).
GESTURES = [("Attack=-24", 40), ("MasterGain=-1.0dB", 61.3333)]


def gestures(host, plugin, routes):
    failures = []
    for setting, typed in GESTURES:
        failures += [f"{setting}: {f}" for f in gestures_on(host, plugin, routes, setting, typed)]
    if failures:
        sys.exit("\n".join(failures))


def gestures_on(host, plugin, routes, setting, typed):
    lines = run_host([host, plugin, "--play", "3", "--instance", "--gestures", setting])
    param = next(words for words in lines if words[0] == "param")
    pid, default = param[2], float(param[3])
    failures, edits = [], []
    for words in lines:
        if words[0] == "edit":
            if words[1] != "1":
                failures.append(f"an edit came from the instance whose editor nobody touched: {words}")
            edits.append(words[2:])
        elif words[0] == "acted":
            phase = words[1]
            route = routes[0] if phase == "playing" else routes[1]
            wrong_way = [e for e in edits if e[-1] != route]
            found, error = gestures_of([e[:-1] for e in edits])
            edits = []
            if wrong_way:
                failures.append(f"{phase}: edits came by {wrong_way[0][-1]}, not {route}")
            if error:
                failures.append(f"{phase}: {error}")
                continue
            # The drag; the double-click's first press, a gesture of no value,
            # then its default; the typed value.
            shapes = [(pid, values) for _, values in found]
            drag = found[0][1] if found else []
            print(f"{phase}: gestures {found}")
            if any(g[0] != pid for g in found) or len(found) != 4:
                failures.append(f"{phase}: not four gestures for the control's ID {pid}: {shapes}")
            elif len(drag) < 2 or drag != sorted(set(drag)):
                failures.append(f"{phase}: the drag up did not raise the value step by step: {drag}")
            elif found[1][1] != [] or found[2][1] != [default] or found[3][1] != [typed]:
                failures.append(f"{phase}: not the default {default}, then {typed} typed: {found[1:]}")
    return failures


STEPS = ("opened", "stopped", "acted", "changed", "audio")


def stepped_run(command, size, on_step):
    """The host's run step by step (--steps) under a virtual X server of its
    own, `on_step(words, env)` called at each step before the host goes on:
    the places the host reported, by name ("gain 0", "control 0 Attack"), and
    the failures."""
    xvfb, display = start_xvfb(size)
    env = dict(os.environ, DISPLAY=display)
    boxes, failures = {}, []
    try:
        run = subprocess.Popen(command + ["--steps"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        for line in run.stdout:
            words = line.split()
            if words[0] in ("window", "gain", "text", "control", "light"):
                boxes[" ".join(words[:-4])] = tuple(float(v) for v in words[-4:])
            if words[0] not in STEPS:
                continue
            if words[0] == "audio" and words[1:] != ["0", "0"]:
                failures.append(f"the audio thread allocated {words[1]} times and locked {words[2]} times")
            on_step(words, env)
            run.stdin.write("\n")
            run.stdin.flush()
        if run.wait() != 0:
            failures.append(f"the host failed ({run.returncode})")
    finally:
        xvfb.terminate()
        xvfb.wait()
    return boxes, failures


def lights(host, plugin):
    failures = []
    for settings, lit in ((["MasterGain=+24dB"], "over"), (["MasterGain=+24dB", "Ceiling=On"], "ceiling")):
        shots = {}
        work = tempfile.mkdtemp()

        def on_step(words, env):
            if words[0] == "stopped":
                shots["stopped"] = os.path.join(work, "lights.png")
                screenshot(env, shots["stopped"])

        boxes, failed = stepped_run([host, plugin, *set_args(settings), "--play", "3"], "1400x1080", on_step)
        failures += failed
        if "stopped" not in shots:
            failures.append("the host took no screenshot")
            continue
        shown = {}
        for name in LIT:
            x, y, w, h = boxes["light 0 " + name]
            # The dot's middle, 6 units into the box at the editor's scale of 1.
            shown[name] = near(pixels(shots["stopped"], 1, 1, int(x + 6), int(y + h / 2))[0][0], LIT[name])
        shutil.rmtree(work, ignore_errors=True)
        print(f"{' '.join(settings)}: lights lit {[name for name in LIT if shown[name]]}")
        if shown != {name: name == lit for name in LIT}:
            failures.append(f"{' '.join(settings)}: not the {lit} light alone lit: {shown}")
    if failures:
        sys.exit("\n".join(failures))


def set_args(settings):
    return [a for s in settings for a in ("--set", s)]


def render_trace(render, work, settings, name):
    trace_path = os.path.join(work, f"{name}.csv")
    subprocess.run([render, "--quiet", "--demo", "--block", "256", *set_args(settings), "--trace", trace_path,
                    os.path.join(work, f"{name}.wav")], check=True, stdout=subprocess.DEVNULL)
    return read_trace(trace_path)


def judge_display(image, gain, points, trace, who):
    judged, wrong = check_display(image, gain, points, trace)
    print(f"{who}: {judged['lift']} points judged for lift, {judged['cut']} for cut, {len(wrong)} wrong")
    failures = [f"{who}: {w}" for w in wrong[:20]]
    if min(judged.values()) < 50:
        failures.append(f"{who}: too few points show lift or cut to judge")
    return failures


CUTTING = ["Attack=-44", "Release=+46"]


def instances(host, plugin, render, work):
    os.makedirs(work, exist_ok=True)
    traces = [render_trace(render, work, SETTINGS, "lifting"), render_trace(render, work, CUTTING, "cutting")]
    sets, cuts = set_args(SETTINGS), set_args(CUTTING)
    shot = os.path.join(work, "instances.png")
    shots = {}

    def on_step(words, env):
        if words[0] == "stopped":
            shots["points"] = int(words[1])
            screenshot(env, shot)

    # two editors of 1380 x 1050 a row
    boxes, failures = stepped_run([host, plugin, "--scale", "1.5", *sets, "--instance", *sets, "--instance", *cuts,
                                   "--play", "5", "--close-first", "1"], "2780x2140", on_step)
    if failures or not shots:
        sys.exit("\n".join(failures) or "the host took no screenshot")
    points = shots["points"]
    for i, trace, who in (("1", traces[0], "the second instance (lifting)"),
                          ("2", traces[1], "the third instance (cutting)")):
        x, y, w, h = (int(v) for v in boxes["window " + i])
        gx, gy, gw, gh = boxes["gain " + i]
        failures += judge_display(pixels(shot, w, h, x, y), (gx - x, gy - y, gw, gh), points, trace, who)
    if failures:
        sys.exit("\n".join(failures))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def playback_latency(env, port):
    listing = subprocess.run(["jack_lsp", "-l", port], env=env, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if "playback latency" in line:
            return int(line.split("[")[1].split()[0])
    return None


def delay_change(program, user, env, work):
    """A Delay typed into the standalone's editor: the latency JACK reports
    follows it. The failures."""
    import time
    log = os.path.join(work, "client.log")
    with open(log, "w") as out:
        client = subprocess.Popen([program, "--editor"], env=env, stdout=out)
    try:
        for _ in range(50):
            if playback_latency(env, "kv-morvane2:in_l") is not None:
                break
            time.sleep(0.1)
        before = playback_latency(env, "kv-morvane2:in_l")
        subprocess.run([user, "Delay=0"], env=env, check=True, timeout=30)
        time.sleep(0.5)
        after = playback_latency(env, "kv-morvane2:in_l")
    finally:
        client.terminate()
        client.wait(timeout=10)
    with open(log) as f:
        said = [int(line.split("latency ")[1].split()[0]) for line in f if "latency " in line]
    print(f"Delay 0 typed: the standalone said its latency was {said}; JACK's in_l said {before}, then {after}")
    if len(said) != 2 or said[0] == said[1]:
        return ["a Delay typed into the standalone's editor did not change its latency"]
    if [before, after] != said:
        return [f"JACK reports the latencies {before}, {after}, not the standalone's {said}"]
    return []


def standalone(program, player, user):
    import time
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, JACK_DEFAULT_SERVER=f"morvane-editor-{os.getpid()}")
    work = tempfile.mkdtemp()
    jackd = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "256"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        for _ in range(50):
            if subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        for preset, shown, absent in (("Punchier attacks", LIFT, CUT), ("Tighter tails", CUT, LIFT)):
            client = subprocess.Popen([program, "--editor", "--preset", preset], env=env, stdout=subprocess.DEVNULL)
            for _ in range(50):
                if "kv-morvane2:in_r" in subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout:
                    break
                time.sleep(0.1)
            loop = subprocess.Popen([player, "kv-morvane2:in_l", "kv-morvane2:in_r"], env=env)
            time.sleep(3)
            before = cpu_seconds(client.pid)
            time.sleep(2)
            share = (cpu_seconds(client.pid) - before) / 2
            shot = os.path.join(work, "standalone.png")
            screenshot(env, shot)
            loop.terminate()
            loop.wait()
            client.terminate()
            if client.wait(timeout=10) != 0:
                failures.append(f"{preset}: the standalone did not stop cleanly ({client.returncode})")
            image = pixels(shot, 1400, 900)
            # The keys show each colour on some 150 pixels; bars on many more.
            count = {colour: sum(1 for row in image for p in row if near(p, colour, 24)) for colour in (LIFT, CUT)}
            print(f"{preset}: the standalone took {100 * share:.1f} % of a core with its editor open; "
                  f"{count[LIFT]} pixels of lift's colour, {count[CUT]} of cut's")
            if count[shown] < 2000 or count[absent] > 400:
                failures.append(f"{preset}: the display does not show what the preset does")
        failures += delay_change(program, user, env, work)
    finally:
        jackd.terminate()
        jackd.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("\n".join(failures))


def main():
    if "--standalone" in sys.argv:
        return standalone(*sys.argv[2:5])
    if "--reopen" in sys.argv:
        return reopen(*sys.argv[1:3])
    if "--lights" in sys.argv:
        return lights(*sys.argv[1:3])
    if "--gestures" in sys.argv:
        at = sys.argv.index("--gestures")
        return gestures(*sys.argv[1:3], sys.argv[at + 1:at + 3])
    if "--instances" in sys.argv:
        return instances(*sys.argv[1:5])
    host, plugin, render, work = sys.argv[1:5]
    picture = sys.argv[sys.argv.index("--picture") + 1] if "--picture" in sys.argv else None
    os.makedirs(work, exist_ok=True)
    trace = render_trace(render, work, SETTINGS, "loop")
    sets = set_args(SETTINGS)

    shots, size = {}, {}

    def on_step(words, env):
        if words[0] == "opened":
            size["width"], size["height"] = int(words[1]), int(words[2])
        elif words[0] == "stopped":
            shots["points"] = int(words[1])
            shots["played"] = os.path.join(work, "played.png")
            screenshot(env, shots["played"])
        elif words[0] == "changed":
            shots["changed"] = os.path.join(work, "changed.png")
            screenshot(env, shots["changed"])

    boxes, failures = stepped_run([host, plugin, "--scale", "1.5", *sets, "--play", "6", "--change", CHANGE],
                                  "1400x1080", on_step)
    if failures or len(shots) != 3:
        sys.exit("\n".join(failures) or "the host took no screenshots")
    width, height, points = size["width"], size["height"], shots["points"]

    played = pixels(shots["played"], width, height)
    failures += judge_display(played, boxes["gain 0"], points, trace, "display")

    name = CHANGE.split("=")[0]
    area = changed_area(played, pixels(shots["changed"], width, height))
    print(f"{name} moved: pixels changed in {area}, its control at {boxes['control 0 ' + name]}")
    if area is None:
        failures.append(f"moving {name} changed nothing drawn")
    elif not inside(area, boxes["control 0 " + name]):
        failures.append(f"moving {name} changed pixels outside its control: {area}")
    else:
        tx, ty, tw, th = boxes["text 0 " + name]
        text_rows = changed_area([row[int(tx):int(tx + tw)] for row in played[int(ty):int(ty + th)]],
                                 [row[int(tx):int(tx + tw)] for row in pixels(shots["changed"], width, height)[int(ty):int(ty + th)]])
        if text_rows is None:
            failures.append(f"{name}'s value text did not change")

    if picture and not failures:
        subprocess.run(["convert", shots["played"], "-crop", f"{width}x{height}+0+0", "+repage", picture], check=True)
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
