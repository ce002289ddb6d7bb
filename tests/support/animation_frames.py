#!/usr/bin/python3
"""Reads an animation with Pillow, a reader of its own, as a viewer would.

animation_frames.py FILE OUT prints one line: the kind, width, height, the
number of frames, the loop count (1 when the file holds none) and each
frame's time in milliseconds; and writes every frame, composited as it is
shown, to OUT as rows of red, green, blue and alpha from the top.
"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as picture:
    count = getattr(picture, "n_frames", 1)
    times = []
    with open(sys.argv[2], "wb") as out:
        for frame in range(count):
            picture.seek(frame)
            picture.load()
            times.append(int(picture.info.get("duration", 0)))
            out.write(picture.convert("RGBA").tobytes())
    loop = picture.info.get("loop", 1)
    print(picture.format, picture.width, picture.height, count, loop, *times)
