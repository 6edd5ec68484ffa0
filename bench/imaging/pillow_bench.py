#!/usr/bin/python3
"""Times Pillow doing what ImageProcessor does, on the JPEG files given.

usage: pillow_bench.py [--only NAME,NAME...] [--outputs DIR] [--serve] FILE.jpg...

Prints {"operation/WIDTHxHEIGHT": milliseconds, ...} as JSON (mean of a batch, median of five
batches). With --serve it instead reads one such name a line from standard input and answers
each with its milliseconds, so that the caller can time both sides of one operation back to back.
"""

import argparse
import base64
import io
import json
import math
import os
import statistics
import sys
import time

from PIL import Image, ImageDraw, ImageFilter, ImageOps

LANCZOS = Image.Resampling.LANCZOS if hasattr(Image, "Resampling") else Image.LANCZOS
FLIP_LEFT_RIGHT = (Image.Transpose.FLIP_LEFT_RIGHT if hasattr(Image, "Transpose")
                   else Image.FLIP_LEFT_RIGHT)


def round_aspect(number, key):
    return max(min(math.floor(number), math.ceil(number), key=key), 1)


def fitted(size, box):
    w, h = size
    if w <= box[0] and h <= box[1]:
        return size
    aspect = w / h
    x, y = box
    if x / y >= aspect:
        return round_aspect(y * aspect, key=lambda n: abs(aspect - n / y)), y
    return x, round_aspect(x / aspect, key=lambda n: 0 if n == 0 else abs(aspect - x / n))


def decode(data):
    im = Image.open(io.BytesIO(data))
    im.load()
    return im


def encode_webp(im, quality=85):
    out = io.BytesIO()
    im.save(out, "WEBP", quality=quality)
    return out.getvalue()


def optimize_image_data(data, max_size=(800, 800), quality=85):
    im = Image.open(io.BytesIO(data))
    im.load()
    size = fitted(im.size, max_size)
    if size != im.size:
        im = im.resize(size, LANCZOS)
    out = io.BytesIO()
    im.save(out, "WEBP", quality=quality)
    return out.getvalue()


def apply_mask(im, shape, radius=20):
    im = im.convert("RGBA")
    mask = Image.new("L", im.size, 0)
    draw = ImageDraw.Draw(mask)
    box = (0, 0) + im.size
    if shape == "oval":
        draw.ellipse(box, fill=255)
    else:
        draw.rounded_rectangle(box, radius=radius, fill=255)
    im.putalpha(mask)
    return im


def apply_vignette(im, intensity=0.5):
    im = im.convert("RGBA")
    w, h = im.size
    mask = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(mask)
    for i in range(100):
        value = int(255 * (1 - (i / 100) * intensity))
        x, y = int(w * i / 200), int(h * i / 200)
        ew, eh = w - 2 * x, h - 2 * y
        if ew > 0 and eh > 0:
            draw.ellipse((x, y, x + ew, y + eh), fill=value)
    overlay = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    overlay.putalpha(ImageOps.invert(mask))
    return Image.alpha_composite(im, overlay)


def add_polaroid(im):
    w, h = im.size
    side = int(w * 0.05)
    return ImageOps.expand(im, border=(side, int(h * 0.05), side, int(h * 0.2)), fill="white")


def add_drop_shadow(im, offset=10, blur=10, color="black"):
    w, h = im.size
    canvas = Image.new("RGBA", (w + abs(offset) + 2 * blur, h + abs(offset) + 2 * blur),
                       (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), color)
    if im.mode == "RGBA":
        shadow.putalpha(im.getchannel("A"))
    at = blur + max(offset, 0)
    canvas.paste(shadow, (at, at), shadow)
    canvas = canvas.filter(ImageFilter.GaussianBlur(blur))
    canvas.paste(im, (blur, blur), im if im.mode == "RGBA" else None)
    return canvas


def add_classic_frame(im):
    im = ImageOps.expand(im, border=2, fill="black")
    im = ImageOps.expand(im, border=20, fill="white")
    return ImageOps.expand(im, border=4, fill="black")


def add_film_strip(im):
    w, h = im.size
    s = int(0.15 * h)
    out = Image.new("RGB", (w, h + 2 * s), "black")
    out.paste(im.convert("RGB"), (0, s))
    draw = ImageDraw.Draw(out)
    hw, hh, gap = int(0.05 * w), int(0.6 * s), int(0.05 * w)
    y_top = (s - hh) // 2
    y_bot = (h + 2 * s) - s + y_top
    x = 0
    while x < w:
        draw.rectangle((x, y_top, x + hw, y_top + hh), fill="white")
        draw.rectangle((x, y_bot, x + hw, y_bot + hh), fill="white")
        x += hw + gap
    return out


def add_certificate_frame(im):
    for width, color in ((10, "#D4AF37"), (5, "white"), (15, "#000080"), (5, "white"),
                         (20, "#D4AF37")):
        im = ImageOps.expand(im, border=width, fill=color)
    return im


def add_neon_frame(im, color="#00ff00"):
    bordered = ImageOps.expand(im, border=10, fill="black")
    w, h = bordered.size
    canvas = Image.new("RGBA", (w + 60, h + 60), (0, 0, 0, 255))
    draw = ImageDraw.Draw(canvas)
    draw.rectangle((20, 20, canvas.width - 20, canvas.height - 20), outline=color, width=10)
    canvas = canvas.filter(ImageFilter.GaussianBlur(10))
    canvas.paste(bordered, ((canvas.width - w) // 2, (canvas.height - h) // 2))
    return canvas


def with_alpha(im):
    """The picture with its right half at alpha 128, as the C++ side makes it."""
    alpha = Image.new("L", im.size, 255)
    alpha.paste(128, (im.width // 2, 0, im.width, im.height))
    rgba = im.convert("RGBA")
    rgba.putalpha(alpha)
    return rgba


# name -> function of (decoded image, encoded bytes, image with alpha, the decoded image fitted
# as the optimiser fits it); the same list as the C++ side.
OPERATIONS = {
    "optimize_image_data": lambda im, data, rgba, fit: optimize_image_data(data),
    "optimize_batch_8": lambda im, data, rgba, fit: [optimize_image_data(data) for _ in range(8)],
    "decode_image": lambda im, data, rgba, fit: decode(data),
    "encode_webp": lambda im, data, rgba, fit: encode_webp(fit),
    "resize_lanczos": lambda im, data, rgba, fit: im.resize((im.width // 2, im.height // 2), LANCZOS),
    "bytes_to_base64": lambda im, data, rgba, fit: base64.b64encode(data).decode("ascii"),
    "rotate_image": lambda im, data, rgba, fit: im.rotate(90, expand=True),
    "flip_image": lambda im, data, rgba, fit: im.transpose(FLIP_LEFT_RIGHT),
    "to_grayscale": lambda im, data, rgba, fit: ImageOps.grayscale(im),
    "apply_mask_oval": lambda im, data, rgba, fit: apply_mask(im, "oval"),
    "apply_mask_rounded": lambda im, data, rgba, fit: apply_mask(im, "rounded", 30),
    "apply_vignette": lambda im, data, rgba, fit: apply_vignette(im),
    "add_border": lambda im, data, rgba, fit: ImageOps.expand(im, border=10, fill="white"),
    "add_polaroid": lambda im, data, rgba, fit: add_polaroid(im),
    "add_drop_shadow": lambda im, data, rgba, fit: add_drop_shadow(im),
    "add_drop_shadow_alpha": lambda im, data, rgba, fit: add_drop_shadow(rgba),
    "add_classic_frame": lambda im, data, rgba, fit: add_classic_frame(im),
    "add_film_strip": lambda im, data, rgba, fit: add_film_strip(im),
    "add_certificate_frame": lambda im, data, rgba, fit: add_certificate_frame(im),
    "add_neon_frame": lambda im, data, rgba, fit: add_neon_frame(im),
}


def runs_on(name, im):
    """A phone camera's 12 MP photo only goes through the optimiser, as on the C++ side."""
    return im.width <= 1600 or name == "optimize_image_data"


def median_ms(fn, repetitions=5, min_seconds=0.2, min_runs=3):
    """Mean time of a batch, median of several batches: the statistic the C++ side reports."""
    fn()  # warm-up
    batches = []
    for _ in range(repetitions):
        runs, start = 0, time.perf_counter()
        while runs < min_runs or time.perf_counter() - start < min_seconds:
            fn()
            runs += 1
        batches.append((time.perf_counter() - start) * 1000.0 / runs)
    return statistics.median(batches)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="")
    parser.add_argument("--outputs", default="")
    parser.add_argument("--serve", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))
    inputs = {}
    for path in args.files:
        with open(path, "rb") as f:
            data = f.read()
        im = Image.open(io.BytesIO(data))
        im.load()
        size = fitted(im.size, (800, 800))
        fit = im if size == im.size else im.resize(size, LANCZOS)
        inputs["%dx%d" % im.size] = (im, data, with_alpha(im), fit)

    def run(key):
        name, tag = key.split("/")
        im, data, rgba, fit = inputs[tag]
        fn = OPERATIONS[name]
        return median_ms(lambda: fn(im, data, rgba, fit))

    if args.outputs:
        for tag, (im, data, rgba, fit) in inputs.items():
            for name, fn in OPERATIONS.items():
                if not runs_on(name, im):
                    continue
                out = fn(im, data, rgba, fit)
                target = os.path.join(args.outputs, "pillow_%s_%s" % (name, tag))
                if isinstance(out, list):
                    continue  # a batch: its pictures are the single optimiser's
                if isinstance(out, Image.Image):
                    out.save(target + ".png")
                elif isinstance(out, bytes):
                    with open(target + ".webp", "wb") as f:
                        f.write(out)
                else:
                    with open(target + ".txt", "w") as f:
                        f.write(out)
    if args.serve:
        for line in sys.stdin:
            key = line.strip()
            if not key:
                continue
            try:
                print("%.6f" % run(key), flush=True)
            except (KeyError, ValueError):
                print("-1", flush=True)
        return
    keys = ["%s/%s" % (name, tag) for tag in inputs for name in OPERATIONS
            if runs_on(name, inputs[tag][0])]
    json.dump({k: run(k) for k in keys if not only or k in only}, sys.stdout)


if __name__ == "__main__":
    main()
