"""kv morvane2's LV2 plugin beside Debian's transient shapers, in one run.

Run by bench/compare-peers, which installs what it needs. Every plugin runs
in the same hosts, built on lilv: its tools lv2bench (speed on silence) and
lv2apply (everything that looks at the sound), and for the speed on real
audio lilv itself, driven through ctypes, since lv2apply spends about 2.3 us
of its own on every frame (it reads, runs and writes one frame at a time),
which hides every plugin's cost. It builds the bundle of the native preset
and prints one Markdown table:

  silence      ns per frame, lv2bench: 48 kHz, 512 frames a call, 2^21
               frames, every control at its default (lv2bench sets none)
  drum loop    ns per frame, lilv: 30 s of drums at 44.1 kHz, 512 frames a
               call, the shaping settings; only the run calls are timed, less
               the same loop's cost through swh's amp at 0 dB
  level        the same hits at -6 and at -26 dBFS: the largest difference of
               the two gain curves, in dB (0: the shaping does not depend on level)
  50 Hz sine   a steady sine at -12 dBFS, from 2 s on: level change in dB and
               THD (harmonics 2 to 10) in percent
  anti-phase   the hits with L = -R against the same hits in both channels:
               the largest difference of the left channel's gain curves, in dB
  rates        the same hits at 48, 96 and 192 kHz against 44.1 kHz: the largest
               difference of the gain curves, in dB

Then the plugins' own controls beside Calf's (its sidechain filter is the
nearest to our detector's) on loops mixed from Debian's hydrogen-drumkits
(print_controls below): the tails' cut on a drum bus with cymbals, a room and
a bass line, the detector's filter on a kick over a bass line, the stereo
modes on a hard-left kick beside a hard-right pad, and the ceiling's peaks.
With --controls only these run.

A gain curve is the output's level over the input's in 10 ms windows, with
the output moved back by the plugin's delay (found by cross-correlation), over
the windows whose input is within 40 dB of its loudest. "Shaping on" settings,
about half way towards more attack and less sustain on each plugin, are in
SETTINGS below and printed under the table.
"""

import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Plugin:
    def __init__(self, name, uri, channels, settings):
        self.name, self.uri, self.channels, self.settings = name, uri, channels, settings


OURS_STEREO = Plugin("kv morvane2", "urn:kv:morvane2", 2, {"Attack": 96, "Release": 32})
OURS_MONO = Plugin("kv morvane2 (mono)", "urn:kv:morvane2:mono", 1, {"Attack": 96, "Release": 32})
SETTINGS = [
    OURS_STEREO,
    OURS_MONO,
    Plugin("Calf TransientDesigner", "http://calf.sourceforge.net/plugins/TransientDesigner", 2,
           {"attack_boost": 0.5, "release_boost": -0.5}),
    Plugin("mda Transient", "http://drobilla.net/plugins/mda/Transient", 2, {"attack": 0.75, "release": 0.25}),
    Plugin("swh transient", "http://plugin.org.uk/swh-plugins/transient", 1, {"attack": 0.5, "sustain": -0.5}),
]
HOST_ONLY = Plugin("swh amp, 0 dB", "http://plugin.org.uk/swh-plugins/amp", 1, {"gain": 0})

RATES = [44100, 48000, 96000, 192000]
WINDOW_SECONDS = 0.010  # whole frames at every rate measured
GATE_DB = 40.0
BENCH_FRAMES = 1 << 21
LOOP_SECONDS = 30
REPEATS = 3


# --- the bundle and the hosts ---------------------------------------------------------------

def build_bundle(work):
    for command in (["cmake", "--preset", "native"], ["cmake", "--build", "--preset", "native", "--target", "kv-morvane2"]):
        subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    # The hosts see this build's bundle and the system's plugins, not a copy in ~/.lv2.
    lv2_path = os.path.join(work, "lv2")
    os.mkdir(lv2_path)
    os.symlink(os.path.join(ROOT, "build", "native", "kv-morvane2.lv2"), os.path.join(lv2_path, "kv-morvane2.lv2"))
    os.environ["LV2_PATH"] = lv2_path + ":/usr/lib/lv2"


def write_wav(path, rate, x):
    x = np.asarray(x, dtype="<f4")
    if x.ndim == 1:
        x = x[:, None]
    data = x.tobytes()
    channels = x.shape[1]
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    """The frames of a 32-bit float WAV, as an array (frames, channels)."""
    with open(path, "rb") as f:
        d = f.read()
    at, channels = 12, None
    while at + 8 <= len(d):
        chunk, size = d[at:at + 4], struct.unpack("<I", d[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            code, channels, _, _, _, bits = struct.unpack("<HHIIHH", d[at + 8:at + 24])
            if (code, bits) != (3, 32):
                raise ValueError("%s: not 32-bit float" % path)
        elif chunk == b"data":
            return np.frombuffer(d[at + 8:at + 8 + size], dtype="<f4").reshape(-1, channels).astype(np.float64)
        at += 8 + size + (size & 1)
    raise ValueError("%s: no audio" % path)


def lv2apply(work, plugin, rate, x):
    """The plugin's output for x (frames, or frames x channels)."""
    src, dst = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
    write_wav(src, rate, x)
    args = ["lv2apply", "-i", src, "-o", dst]
    for symbol, value in plugin.settings.items():
        args += ["-c", symbol, str(value)]
    subprocess.run(args + [plugin.uri], check=True, stdout=subprocess.DEVNULL)
    return read_wav(dst)


def lv2bench_ns_per_frame(plugin):
    best = None
    for _ in range(REPEATS):
        out = subprocess.run(["lv2bench", "-n", str(BENCH_FRAMES), plugin.uri], check=True, capture_output=True,
                             text=True).stdout.split()
        seconds = float(out[0])
        best = seconds if best is None else min(best, seconds)
    return best / BENCH_FRAMES * 1e9


class Lv2Descriptor(ctypes.Structure):
    _fields_ = [("uri", ctypes.c_char_p), ("instantiate", ctypes.c_void_p),
                ("connect_port", ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p)),
                ("activate", ctypes.CFUNCTYPE(None, ctypes.c_void_p)),
                ("run", ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32)),
                ("deactivate", ctypes.CFUNCTYPE(None, ctypes.c_void_p)), ("cleanup", ctypes.c_void_p), ("extension_data", ctypes.c_void_p)]


class LilvInstance(ctypes.Structure):
    _fields_ = [("descriptor", ctypes.POINTER(Lv2Descriptor)), ("handle", ctypes.c_void_p), ("pimpl", ctypes.c_void_p)]


class Lilv:
    """lilv's world and plugin instances, for timing the run calls on real audio as lv2bench
    times them on silence: 512 frames a call, controls connected as lv2apply connects them."""

    BLOCK = 512
    LV2 = "http://lv2plug.in/ns/lv2core#"

    def __init__(self):
        lib = self.lib = ctypes.CDLL("liblilv-0.so.0")
        p = ctypes.c_void_p
        for name, result, args in [
                ("lilv_world_new", p, []), ("lilv_world_load_all", None, [p]),
                ("lilv_world_get_all_plugins", p, [p]), ("lilv_new_uri", p, [p, ctypes.c_char_p]),
                ("lilv_plugins_get_by_uri", p, [p, p]), ("lilv_plugin_get_num_ports", ctypes.c_uint32, [p]),
                ("lilv_plugin_get_port_by_index", p, [p, ctypes.c_uint32]), ("lilv_port_is_a", ctypes.c_bool, [p, p, p]),
                ("lilv_port_get_symbol", p, [p, p]), ("lilv_node_as_string", ctypes.c_char_p, [p]),
                ("lilv_plugin_get_port_ranges_float", None, [p, p, p, p]),
                ("lilv_plugin_instantiate", ctypes.POINTER(LilvInstance), [p, ctypes.c_double, p]),
                ("lilv_instance_free", None, [ctypes.POINTER(LilvInstance)])]:
            getattr(lib, name).restype, getattr(lib, name).argtypes = result, args
        self.world = lib.lilv_world_new()
        lib.lilv_world_load_all(self.world)
        self.classes = {c: lib.lilv_new_uri(self.world, (self.LV2 + c).encode())
                        for c in ("InputPort", "AudioPort", "ControlPort")}

    def run_seconds(self, plugin, rate, x):
        """The least time, of REPEATS runs, that the plugin's run calls take over the mono x
        (given to every audio input)."""
        lib = self.lib
        lp = lib.lilv_plugins_get_by_uri(lib.lilv_world_get_all_plugins(self.world),
                                         lib.lilv_new_uri(self.world, plugin.uri.encode()))
        ports = lib.lilv_plugin_get_num_ports(lp)
        controls = (ctypes.c_float * ports)()
        lib.lilv_plugin_get_port_ranges_float(lp, None, None, controls)
        block_in = np.zeros(self.BLOCK, dtype=np.float32)
        outs = []
        best = None
        for _ in range(REPEATS):
            instance = lib.lilv_plugin_instantiate(lp, float(rate), None)
            d, h = instance.contents.descriptor.contents, instance.contents.handle
            for i in range(ports):
                port = lib.lilv_plugin_get_port_by_index(lp, i)
                is_a = lambda c: lib.lilv_port_is_a(lp, port, self.classes[c])  # noqa: E731
                symbol = lib.lilv_node_as_string(lib.lilv_port_get_symbol(lp, port)).decode()
                if is_a("ControlPort"):
                    if symbol in plugin.settings:
                        controls[i] = plugin.settings[symbol]
                    d.connect_port(h, i, ctypes.addressof(controls) + 4 * i)
                elif is_a("AudioPort") and is_a("InputPort"):
                    d.connect_port(h, i, block_in.ctypes.data)
                elif is_a("AudioPort"):
                    outs.append(np.zeros(self.BLOCK, dtype=np.float32))
                    d.connect_port(h, i, outs[-1].ctypes.data)
                else:
                    d.connect_port(h, i, None)
            if d.activate:
                d.activate(h)
            blocks = [np.ascontiguousarray(x[at:at + self.BLOCK], dtype=np.float32)
                      for at in range(0, len(x) - self.BLOCK + 1, self.BLOCK)]
            start = time.perf_counter()
            for block in blocks:
                block_in[:] = block
                d.run(h, self.BLOCK)
            seconds = time.perf_counter() - start
            if d.deactivate:
                d.deactivate(h)
            lib.lilv_instance_free(instance)
            best = seconds if best is None else min(best, seconds)
        return best * len(x) / (len(blocks) * self.BLOCK)


# --- signals (defined in continuous time, so every rate gets the same hits) ------------------

def hits(rate, peak_dbfs, seconds=4.0):
    """Eight hits, one every 0.5 s, without noise: a kick (a sine falling from 150 to 50 Hz), a
    tom (220 and 330 Hz) and a click (3 kHz) in turn, each decaying exponentially."""
    t = np.arange(int(seconds * rate)) / rate
    x = np.zeros_like(t)
    for k in range(int(seconds / 0.5)):
        u = t - 0.5 * k
        on = u >= 0
        u = np.where(on, u, 0.0)
        kind = k % 3
        if kind == 0:
            phase = 2 * np.pi * (50 * u + 100 * 0.03 * (1 - np.exp(-u / 0.03)))
            hit = np.sin(phase) * np.exp(-u / 0.12)
        elif kind == 1:
            hit = 0.7 * (0.6 * np.sin(2 * np.pi * 220 * u) + 0.4 * np.sin(2 * np.pi * 330 * u)) * np.exp(-u / 0.06)
        else:
            hit = 0.5 * np.sin(2 * np.pi * 3000 * u) * np.exp(-u / 0.005)
        x += np.where(on, hit, 0.0)
    return x * 10 ** (peak_dbfs / 20)


def drum_loop(rate, seconds):
    """The hits with a noise snare on every off-beat, repeated: something for the plugins to work on."""
    t = np.arange(int(4.0 * rate)) / rate
    beat = t % 0.5
    snare = np.where(beat >= 0.25, np.exp(-(beat - 0.25) / 0.05), 0.0)
    one = hits(rate, -9.0) + 0.1 * snare * np.random.default_rng(1).standard_normal(len(t))
    return np.tile(one, int(np.ceil(seconds / 4.0)))[:int(seconds * rate)]


def sine(rate, dbfs, hz=50.0, seconds=4.0):
    return 10 ** (dbfs / 20) * np.sin(2 * np.pi * hz * np.arange(int(seconds * rate)) / rate)


# --- analysis -----------------------------------------------------------------------------------

def delay_of(x, y, most=8192):
    """The lag (frames) at which y matches x best."""
    n = 1 << int(np.ceil(np.log2(len(x) + most)))
    corr = np.fft.irfft(np.fft.rfft(y, n) * np.conj(np.fft.rfft(x, n)), n)[:most]
    return int(np.argmax(np.abs(corr)))


def window_levels(x, frames):
    n = len(x) // frames
    return 10 * np.log10(np.mean(x[:n * frames].reshape(n, frames) ** 2, axis=1) + 1e-30)


def gain_curve(x, y, rate, lag):
    """Output over input level, dB per window, and the input's level per window."""
    frames = int(round(WINDOW_SECONDS * rate))
    y = y[lag:]
    x = x[:len(y)]
    level_in = window_levels(x, frames)
    return window_levels(y, frames) - level_in, level_in


def largest_difference(a, b):
    """The largest difference of two gain curves over the windows where a's input is loud enough."""
    (gain_a, level_a), (gain_b, _) = a, b
    n = min(len(gain_a), len(gain_b))
    loud = level_a[:n] >= level_a[:n].max() - GATE_DB
    return float(np.max(np.abs(gain_a[:n] - gain_b[:n])[loud]))


def thd_percent(y, rate, hz, harmonics=range(2, 11)):
    spectrum = np.abs(np.fft.rfft(y))
    bin_of = lambda f: int(round(f * len(y) / rate))  # noqa: E731
    fundamental = spectrum[bin_of(hz)]
    return 100 * np.sqrt(sum(spectrum[bin_of(k * hz)] ** 2 for k in harmonics)) / fundamental


# --- the measurements ---------------------------------------------------------------------------

def shaped(work, plugin, rate, x):
    """The first output channel of the plugin for a mono x, and its delay."""
    y = lv2apply(work, plugin, rate, x)[:, 0]
    return y, delay_of(x, y)


def level_independence(work, plugin):
    loud, quiet = hits(44100, -6.0), hits(44100, -26.0)
    y_loud, lag = shaped(work, plugin, 44100, loud)
    y_quiet = lv2apply(work, plugin, 44100, quiet)[:, 0]
    return largest_difference(gain_curve(loud, y_loud, 44100, lag), gain_curve(quiet, y_quiet, 44100, lag))


def steady_sine(work, plugin):
    rate = 44100
    x = sine(rate, -12.0)
    y = lv2apply(work, plugin, rate, x)[:, 0]
    steady = slice(2 * rate, 4 * rate)  # 100 whole periods
    change = 10 * np.log10(np.mean(y[steady] ** 2) / np.mean(x[steady] ** 2))
    return change, thd_percent(y[steady], rate, 50.0)


def anti_phase(work, plugin):
    if plugin.channels == 1:
        return None
    x = hits(44100, -6.0)
    y_same, lag = shaped(work, plugin, 44100, x)
    y_anti = lv2apply(work, plugin, 44100, np.stack([x, -x], axis=1))[:, 0]
    return largest_difference(gain_curve(x, y_same, 44100, lag), gain_curve(x, y_anti, 44100, lag))


def rate_drift(work, plugin):
    curves = []
    for rate in RATES:
        x = hits(rate, -6.0)
        y, lag = shaped(work, plugin, rate, x)
        curves.append(gain_curve(x, y, rate, lag))
    return [largest_difference(curves[0], c) for c in curves[1:]]


def measure(work):
    lilv = Lilv()
    loop = drum_loop(44100, LOOP_SECONDS)
    host_seconds = lilv.run_seconds(HOST_ONLY, 44100, loop)
    rows = []
    for plugin in SETTINGS:
        print("compare-peers: measuring %s" % plugin.name, file=sys.stderr)
        loop_ns = (lilv.run_seconds(plugin, 44100, loop) - host_seconds) / len(loop) * 1e9
        rows.append((plugin, lv2bench_ns_per_frame(plugin), loop_ns, level_independence(work, plugin),
                     steady_sine(work, plugin), anti_phase(work, plugin), rate_drift(work, plugin)))
    return rows, host_seconds / len(loop) * 1e9


# --- the plugins' own controls, beside Calf's, on recorded drums ----------------------------------
#
# Loops mixed from Debian's hydrogen-drumkits (the Colombo kit, 44.1 kHz stereo) at 100 BPM. Our
# ports take their plain steps (plugin/stage_controls.h): Attack and Release 64 + the signed value,
# DetectorHP step v is 20 * 100^((v - 1) / 127) Hz, DetectorLP step v 500 * 40^(v / 127) Hz.

KIT = "/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit/"
KICK, SNARE = "bassdrum-4mics-br-stereo-normal3", "snare-opaque-normal-mic-normal_shot2"
HAT, CRASH, RIDE = "hihat-closed-1", "crash20i__crash", "crash16i__ride2"
KIT_RATE = 44100
BEAT = int(0.6 * KIT_RATE)  # 100 BPM
BARS = 8
SETTLED = 4 * BEAT  # the first bar lets the detectors settle


def kit_hit(name):
    """A hit of the kit as frames x 2, decoded by sox."""
    raw = subprocess.run(["sox", KIT + name + ".flac", "-t", "f32", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2).astype(np.float64)


def place(frames, hits):
    """The hits (name, frame, gain) added into frames x 2 of silence."""
    x = np.zeros((frames, 2))
    cache = {}
    for name, at, gain in hits:
        h = cache.setdefault(name, kit_hit(name))
        n = min(len(h), frames - at)
        x[at:at + n] += gain * h[:n]
    return x


def bass_line(frames, level, notes=(41.2, 55.0, 49.0, 36.7)):
    """A synth bass: a soft saw (four harmonics, falling as 1/k^2), held, a note every two beats,
    gliding to the next in 20 ms; faded in over half a second."""
    t = np.arange(frames) / KIT_RATE
    step = 2 * BEAT / KIT_RATE
    note = (t // step).astype(int)
    into = np.minimum(1.0, (t - note * step) / 0.020)
    notes = np.asarray(notes)
    now, before = notes[note % len(notes)], notes[np.maximum(note - 1, 0) % len(notes)]
    phase = 2 * np.pi * np.cumsum(before + (now - before) * into) / KIT_RATE
    saw = sum(np.sin(k * phase) / k ** 2 for k in range(1, 5))
    return level * np.minimum(1.0, t / 0.5) * saw


def room(x, seconds=0.8, level_db=-12.0):
    """A room: x convolved with decaying noise (its RT60 `seconds`), each channel its own."""
    n = int(seconds * KIT_RATE)
    rng = np.random.default_rng(7)
    decay = np.exp(-6.9 * np.arange(n) / n)
    out = np.zeros_like(x)
    size = 1 << int(np.ceil(np.log2(len(x) + n)))
    for ch in range(2):
        ir = rng.standard_normal(n) * decay
        ir *= 10 ** (level_db / 20) / np.sqrt(np.sum(ir ** 2))
        out[:, ch] = np.fft.irfft(np.fft.rfft(x[:, ch], size) * np.fft.rfft(ir, size), size)[:len(x)]
    return out


def at_peak(x, dbfs):
    return x * (10 ** (dbfs / 20) / np.max(np.abs(x)))


class Bus:
    """A drum bus with cymbals and room and a bass line: kick on 1 and 3, snare on 2 and 4, closed
    hats (or with `ride`, a ride) on the eighths, a crash every second bar's 1, the kit in a room,
    and the bass at BASS_LEVEL. Peaks at -6 dBFS."""

    BASS_LEVEL = 0.1

    def __init__(self, ride=False):
        frames = BARS * 4 * BEAT
        hits, self.kicks, self.snares = [], [], []
        for bar in range(BARS):
            for beat in range(4):
                at = (bar * 4 + beat) * BEAT
                (self.kicks if beat % 2 == 0 else self.snares).append(at)
                hits.append((KICK if beat % 2 == 0 else SNARE, at, 1.0))
                hits += [(RIDE, at, 1.0), (RIDE, at + BEAT // 2, 0.7)] if ride else [(HAT, at, 0.5), (HAT, at + BEAT // 2, 0.5)]
            if bar % 2 == 0:
                hits.append((CRASH, bar * 4 * BEAT, 0.6))
        drums = place(frames, hits)
        self.x = at_peak(drums + room(drums) + bass_line(frames, self.BASS_LEVEL)[:, None], -6.0)


def apply(work, plugin, x):
    """The plugin's stereo output for x (frames x 2), moved back by its delay (found on the sum)."""
    y = lv2apply(work, plugin, KIT_RATE, x)
    lag = delay_of(x.sum(axis=1), y.sum(axis=1))
    return np.vstack([y[lag:], np.zeros((lag, 2))])


def level_db(x, at, frames):
    return 10 * np.log10(np.mean(x[at:at + frames] ** 2) + 1e-30)


def gain_at(x, y, onsets, after):
    """The gain in dB over a 10 ms window centred `after` seconds past each onset, averaged over the
    settled onsets."""
    frames = int(0.010 * KIT_RATE)
    at = [o + int(after * KIT_RATE) - frames // 2 for o in onsets if o >= SETTLED]
    return float(np.mean([level_db(y, a, frames) - level_db(x, a, frames) for a in at]))


def attack_lift(x, y, onsets):
    """How much each hit's peak over its first 20 ms went up, in dB, averaged as gain_at does."""
    frames = int(0.020 * KIT_RATE)
    return float(np.mean([20 * np.log10(np.max(np.abs(y[o:o + frames])) / np.max(np.abs(x[o:o + frames])))
                          for o in onsets if o >= SETTLED]))


def true_peak_dbfs(x, oversampling=4):
    """The highest of the channels' peaks between the samples too: each channel upsampled through
    the FFT."""
    return 20 * np.log10(max(float(np.max(np.abs(np.fft.irfft(np.fft.rfft(x[:, ch]), len(x) * oversampling))))
                             * oversampling for ch in range(x.shape[1])))


def sample_peak_dbfs(x):
    return float(20 * np.log10(np.max(np.abs(x))))


def calf(settings):
    return Plugin("Calf TransientDesigner", "http://calf.sourceforge.net/plugins/TransientDesigner", 2, dict(settings))


def ours(settings):
    return Plugin("kv morvane2", "urn:kv:morvane2", 2, dict(settings))


# The tails' cut: our Release -24 (the step 40 of the first measurement) and -36 (Tighter tails),
# the detector filter as Tight room sets it (plugin/presets.h); Calf's release_boost at -0.5, its
# filter at 24 dB an octave on the same corners.
TIGHT_FILTER = {"DetectorHP": 57, "DetectorLP": 79}  # 152 Hz, 4961 Hz
CALF_FILTER = {"hp_mode": 2, "hipass": 152.0, "lp_mode": 2, "lopass": 4961.0}
TAIL_CASES = [
    ("kv morvane2, Release −24, filter off", ours({"Release": 40})),
    ("kv morvane2, Release −24, filter 152 Hz–4961 Hz (Tight room)", ours(dict(Release=40, **TIGHT_FILTER))),
    ("kv morvane2, Release −36, filter off", ours({"Release": 28})),
    ("kv morvane2, Release −36, filter 152 Hz–4961 Hz", ours(dict(Release=28, **TIGHT_FILTER))),
    ("Calf, release_boost −0.5, filter off", calf({"release_boost": -0.5})),
    ("Calf, release_boost −0.5, filter 152 Hz–4961 Hz", calf(dict(release_boost=-0.5, **CALF_FILTER))),
]


def tails_on_the_bus(work, bus, ride_bus):
    rows = []
    for name, plugin in TAIL_CASES:
        cells = []
        for b in (bus, ride_bus):
            y = apply(work, plugin, b.x)
            cells += [gain_at(b.x, y, onsets, after) for onsets in (b.kicks, b.snares) for after in (0.150, 0.250)]
        rows.append((name, *cells))
    return rows


def kick_and_bass():
    """Two bars of a kick on every beat over the bass line, then two bars of the bass alone, twice;
    the kicks' frames and the beats where the bass plays alone (a beat after the last kick)."""
    frames = 8 * 4 * BEAT
    kicks = [b * BEAT for b in range(32) if b % 16 < 8]
    alone = [b * BEAT for b in range(32) if b % 16 > 8]
    x = place(frames, [(KICK, at, 1.0) for at in kicks]) + bass_line(frames, 0.3)[:, None]
    return at_peak(x, -6.0), kicks, alone


def gain_span(x, y, onsets, frames):
    """The largest lift and the deepest cut, dB, of the 50 ms windows (two periods of the lowest
    note) over `frames` from each settled onset, where the input is within GATE_DB of its loudest
    there."""
    w = int(0.050 * KIT_RATE)
    at = [a for o in onsets if o >= SETTLED for a in range(o, o + frames - w + 1, w)]
    gains = np.asarray([level_db(y, a, w) - level_db(x, a, w) for a in at])
    levels = np.asarray([level_db(x, a, w) for a in at])
    loud = levels >= levels.max() - GATE_DB
    return float(gains[loud].max()), float(gains[loud].min())


BASS_SHAPING = {"Attack": 96, "Release": 40}  # Attack +32, Release -24
CALF_SHAPING = {"attack_boost": 0.5, "release_boost": -0.5}
BASS_CASES = [
    ("kv morvane2, filter off", ours(BASS_SHAPING)),
    ("kv morvane2, high-pass 152 Hz", ours(dict(BASS_SHAPING, DetectorHP=57))),
    ("kv morvane2, high-pass 244 Hz", ours(dict(BASS_SHAPING, DetectorHP=70))),
    ("Calf, filter off", calf(CALF_SHAPING)),
    ("Calf, high-pass 152 Hz", calf(dict(CALF_SHAPING, hp_mode=2, hipass=152.0))),
]


def detector_filter_on_bass(work):
    x, kicks, alone = kick_and_bass()
    rows = []
    for name, plugin in BASS_CASES:
        y = apply(work, plugin, x)
        between = gain_span(x, y, [k + BEAT // 2 for k in kicks], BEAT // 2)
        rows.append((name, attack_lift(x, y, kicks), between, gain_span(x, y, alone, BEAT)))
    return rows


def pad(frames, hz=(220.0, 277.18, 329.63), level=0.2):
    """A steady chord of soft saws (five harmonics), faded in over its first second."""
    t = np.arange(frames) / KIT_RATE
    tone = sum(np.sin(2 * np.pi * k * f * t + f) / k ** 2 for f in hz for k in range(1, 6))
    return level * np.minimum(1.0, t) * tone / len(hz)


def stereo_link(work):
    """A kick hard left on every beat beside a pad hard right: how far the pad's level moves (10 ms
    windows from 2 s on, the pad beside the kick against the pad alone), and whether it is the pad
    alone's output bit for bit."""
    frames = 8 * 4 * BEAT
    kick = at_peak(place(frames, [(KICK, b * BEAT, 1.0) for b in range(32)])[:, 0], -6.0)
    right = pad(frames)
    with_kick, alone = np.stack([kick, right], axis=1), np.stack([np.zeros(frames), right], axis=1)
    w = int(0.010 * KIT_RATE)
    rows = []
    for words, shaping, calf_shaping in (("Attack +32", {"Attack": 96}, {"attack_boost": 0.5}),
                                         ("Release −36", {"Release": 28}, {"release_boost": -0.5})):
        for mode, plugin in (("Linked", ours(dict(shaping, StereoMode=0))),
                             ("Unlinked", ours(dict(shaping, StereoMode=1))), ("Calf", calf(calf_shaping))):
            y = lv2apply(work, plugin, KIT_RATE, with_kick)[:, 1:]
            y0 = lv2apply(work, plugin, KIT_RATE, alone)[:, 1:]
            moved = max(abs(level_db(y, a, w) - level_db(y0, a, w)) for a in range(2 * KIT_RATE, frames - w, w))
            label = ", ".join("%s %g" % kv for kv in calf_shaping.items()) if mode == "Calf" else words
            rows.append((label, mode, moved, bool(np.array_equal(y, y0))))
    return rows


def ceiling(work, bus):
    """Attack +64 on the bus (peaks at -6 dBFS): the output's sample and true peaks."""
    rows = [("input", sample_peak_dbfs(bus.x), true_peak_dbfs(bus.x))]
    for name, plugin in (("kv morvane2, Attack +64, ceiling off", ours({"Attack": 128})),
                         ("kv morvane2, Attack +64, ceiling −1.0 dB", ours({"Attack": 128, "Ceiling": 1})),
                         ("kv morvane2, Attack +64, ceiling −3.0 dB",
                          ours({"Attack": 128, "Ceiling": 1, "CeilingLevel": 210})),
                         ("Calf, attack_boost 1", calf({"attack_boost": 1.0}))):
        y = lv2apply(work, plugin, KIT_RATE, bus.x)
        rows.append((name, sample_peak_dbfs(y), true_peak_dbfs(y)))
    return rows


def print_controls(work):
    bus = Bus()
    print("Tails on the bus (kick, snare, hats or ride, crash, room, bass): the gain 150 and 250 ms after "
          "each kick and snare, dB")
    print()
    print("| plugin, settings | hats: kick 150 / 250 ms | snare 150 / 250 ms | ride: kick 150 / 250 ms "
          "| snare 150 / 250 ms |")
    print("|---|---:|---:|---:|---:|")
    for row in tails_on_the_bus(work, bus, Bus(ride=True)):
        print("| %s | %+.1f / %+.1f | %+.1f / %+.1f | %+.1f / %+.1f | %+.1f / %+.1f |" % row)
    print()
    print("The detector filter on a kick and a bass line (Attack +32, Release −24; Calf attack_boost 0.5, "
          "release_boost −0.5), dB")
    print()
    print("| plugin, filter | kick's attack | bass between the kicks, lift / cut | bass alone, lift / cut |")
    print("|---|---:|---:|---:|")
    for name, kick, between, alone in detector_filter_on_bass(work):
        print("| %s | %+.1f | %+.1f / %+.1f | %+.1f / %+.1f |" % (name, kick, *between, *alone))
    print()
    print("A kick hard left, a pad hard right: how far the pad moves")
    print()
    print("| shaping | mode | pad moves, dB | the pad alone's output, bit for bit |")
    print("|---|---|---:|---|")
    for shaping, mode, moved, same in stereo_link(work):
        print("| %s | %s | %.2f | %s |" % (shaping, mode, moved, "yes" if same else "no"))
    print()
    print("Peaks of the bus (peaking at −6 dBFS) at Attack +64, Calf at attack_boost 1, dBFS")
    print()
    print("| signal | sample peak | true peak |")
    print("|---|---:|---:|")
    for name, sample, true in ceiling(work, bus):
        print("| %s | %+.2f | %+.2f |" % (name, sample, true))


def print_table(rows, host_ns):
    print("| plugin | silence, ns/frame | drum loop, ns/frame | level −6/−26 dBFS, dB | 50 Hz sine: level dB, THD % "
          "| anti-phase, dB | rate drift 48/96/192 kHz, dB |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for plugin, silence, loop, level, (change, thd), anti, drift in rows:
        print("| %s | %.1f | %.1f | %.2f | %+.2f, %.3f | %s | %s |" % (
            plugin.name, silence, loop, level, change, thd, "—" if anti is None else "%.2f" % anti,
            " / ".join("%.2f" % d for d in drift)))
    print()
    print("The timing loop's own cost, measured through swh's amp and taken off the drum loop: %.1f ns/frame." % host_ns)
    print("Settings (all others at their defaults): " + "; ".join(
        "%s %s" % (p.name, ", ".join("%s=%g" % kv for kv in p.settings.items())) for p in SETTINGS) + ".")


def main():
    work = tempfile.mkdtemp(prefix="compare-peers.")
    try:
        build_bundle(work)
        if "--controls" not in sys.argv[1:]:
            rows, host_ns = measure(work)
            print_table(rows, host_ns)
            print()
        print_controls(work)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
