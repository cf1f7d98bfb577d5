#!/usr/bin/env python3
"""Puts a stereo WAV file on an audio track of a saved Ardour 7 session, as
one region from frame POSITION. Headless Ardour (ardour7-lua) has no import,
so this does to the session's XML, while Ardour is not running, what an
import does: the file copied into the session's audio folder, a source for
each of its channels, a whole-file region and its copy on the track's
playlist. The region has no fades and unity gain, so that Ardour plays the
file's samples as they are.

  ardour_region.py SESSION_DIR SNAPSHOT TRACK FILE.wav FRAMES POSITION
"""
import shutil
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# Ardour 7 writes an audio time as "a" and a count of superclock ticks, a
# region's length as LENGTH@POSITION.
SUPERCLOCK_TICKS_PER_SECOND = 282240000


def main(session_dir, snapshot, track, wav, frames, position):
    session_file = Path(session_dir) / (snapshot + ".ardour")
    tree = ET.parse(session_file)
    session = tree.getroot()
    audio_files = next(Path(session_dir, "interchange").glob("*/audiofiles"))
    shutil.copyfile(wav, audio_files / Path(wav).name)

    next_id = int(session.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    sources = [new_id(), new_id()]
    for channel, source in enumerate(sources):
        ET.SubElement(session.find("Sources"), "Source", {
            "name": Path(wav).name, "type": "audio", "flags": "", "id": source, "natural-position": "a0",
            "channel": str(channel), "origin": "", "gain": "1"})

    def ticks(samples):
        return int(samples) * SUPERCLOCK_TICKS_PER_SECOND // int(session.get("sample-rate"))

    def region(parent, name, whole_file):
        ET.SubElement(parent, "Region", {
            "name": name, "id": new_id(), "type": "audio", "whole-file": whole_file, "import": "1",
            "start": "a0", "length": f"a{ticks(frames)}@a{ticks(position)}", "sync-position": "a0",
            "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0", "muted": "0",
            "opaque": "1", "locked": "0", "hidden": "0", "envelope-active": "0", "fade-in-active": "0",
            "fade-out-active": "0", "default-fade-in": "0", "default-fade-out": "0", "scale-amplitude": "1",
            "channels": "2", "source-0": sources[0], "source-1": sources[1], "master-source-0": sources[0],
            "master-source-1": sources[1]})

    region(session.find("Regions"), Path(wav).stem, "1")
    route = next(r for r in session.iter("Route") if r.get("name") == track)
    playlist = next(p for p in session.find("Playlists") if p.get("id") == route.get("audio-playlist"))
    region(playlist, Path(wav).stem + ".1", "0")
    session.set("id-counter", str(next_id))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
