#!/usr/bin/env python3
"""Builds the reference service's content folder from articles.json.

Speech by espeak-ng (French voice), mp3 by lame, video and pictures by ffmpeg,
password-protected archives by zip. Sentence start times are measured: each
sentence's wav is trimmed to its speech, and its start is the exact sample
offset where it lands in the concatenated track (fixed silences between).
"""
import argparse
import array
import concurrent.futures as futures
import html
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import wave

ARCHIVE_PASSWORD = "MOXAreadJSX_#plumbr987"
VOICE = "fr"
SPEED = 145          # words per minute
LEAD_MS = 500        # silence before the first sentence
GAP_MS = 800         # silence between sentences
TAIL_MS = 600        # silence after the last sentence
TRIM_LEVEL = 32      # |sample| at or below this counts as silence when trimming
FONT_LATIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def run(cmd, cwd=None):
    done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(cmd), done.stdout.decode(errors="replace")))


def has_drawtext():
    out = subprocess.run(["ffmpeg", "-hide_banner", "-filters"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    return " drawtext " in out and os.path.exists(FONT_LATIN)


def speak(text, path):
    run(["espeak-ng", "-v", VOICE, "-s", str(SPEED), "-w", path, text])
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    first = next((i for i, s in enumerate(samples) if abs(s) > TRIM_LEVEL), 0)
    last = next((i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) > TRIM_LEVEL),
                len(samples) - 1)
    return rate, samples[first:last + 1]


def write_wav(path, rate, samples):
    data = array.array("h", samples)
    if sys.byteorder == "big":
        data.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def ff_escape(text):
    # For a value inside a filter graph (quoted with single quotes).
    return text.replace("\\", "\\\\").replace("'", "'\\''").replace(":", "\\:")


def picture(path, colour, size, title, subtitle, drawtext):
    graph = "color=c=%s:s=%s" % (colour, size)
    filters = []
    if drawtext:
        w = int(size.split("x")[0])
        big = max(12, w // 16)
        filters.append("drawtext=fontfile=%s:text='%s':fontcolor=white:fontsize=%d:"
                       "x=(w-text_w)/2:y=(h-text_h)/2-%d:expansion=none"
                       % (FONT_LATIN, ff_escape(title), big, big // 2))
        if subtitle and os.path.exists(FONT_CJK):
            filters.append("drawtext=fontfile=%s:text='%s':fontcolor=white@0.85:fontsize=%d:"
                           "x=(w-text_w)/2:y=(h/2)+%d:expansion=none"
                           % (FONT_CJK, ff_escape(subtitle), big * 3 // 4, big // 2))
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v", "1"]
    if filters:
        cmd += ["-vf", ",".join(filters)]
    run(cmd + [path])


def make_video(work, wav, out, colour, sentences, drawtext):
    filters = []
    if drawtext:
        for i, s in enumerate(sentences):
            a, b = s["start"] / 1000.0, s["end"] / 1000.0 + GAP_MS / 2000.0
            fr_file = os.path.join(work, "v%d.fr.txt" % i)
            zh_file = os.path.join(work, "v%d.zh.txt" % i)
            with open(fr_file, "w", encoding="utf-8") as f:
                f.write("\n".join(textwrap.wrap(s["fr"], 38)))
            with open(zh_file, "w", encoding="utf-8") as f:
                f.write(s["zh"])
            filters.append("drawtext=fontfile=%s:textfile='%s':fontcolor=white:fontsize=26:"
                           "line_spacing=8:x=(w-text_w)/2:y=h/2-text_h:expansion=none:"
                           "enable='between(t,%.3f,%.3f)'" % (FONT_LATIN, ff_escape(fr_file), a, b))
            if os.path.exists(FONT_CJK):
                filters.append("drawtext=fontfile=%s:textfile='%s':fontcolor=0xffd166:"
                               "fontsize=22:x=(w-text_w)/2:y=h/2+30:expansion=none:"
                               "enable='between(t,%.3f,%.3f)'"
                               % (FONT_CJK, ff_escape(zh_file), a, b))
        source = "color=c=%s:s=640x360:r=12" % colour
    else:
        source = "testsrc2=s=640x360:r=12"
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-i", wav]
    if filters:
        cmd += ["-vf", ",".join(filters)]
    cmd += ["-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
            "-tune", "stillimage", "-crf", "32", "-pix_fmt", "yuv420p", "-g", "24",
            "-c:a", "aac", "-b:a", "64k", "-ar", "44100", "-shortest", "-movflags", "+faststart", out]
    run(cmd)


def index_html(article, channel):
    rows = []
    for s in article["sentences"]:
        rows.append('    <p class="sentence" data-index="%d" data-start="%d">'
                    '<span class="fr">%s</span> <span class="zh">%s</span></p>'
                    % (s["index"], s["start"], html.escape(s["fr"]), html.escape(s["zh"])))
    words = []
    for w in article["words"]:
        words.append('    <li data-word="%s"><b>%s</b> <span class="primary">%s</span></li>'
                     % (html.escape(w["word"]), html.escape(w["word"]), html.escape(w["primary"])))
    return """<!DOCTYPE html>
<html lang="fr">
<head>
  <meta charset="utf-8">
  <title>%(title)s</title>
</head>
<body>
  <article data-uuid="%(uuid)s" data-channel="%(channel)s" data-level="%(level)s">
    <h1>%(title)s</h1>
    <p class="subtitle">%(title_zh)s</p>
    <img src="cover.png" alt="%(title)s">
%(rows)s
    <ul class="words">
%(words)s
    </ul>
  </article>
</body>
</html>
""" % {"title": html.escape(article["title"]), "title_zh": html.escape(article["title_zh"]),
       "uuid": html.escape(article["uuid"]), "channel": html.escape(channel["id"]),
       "level": html.escape(article.get("level", "")), "rows": "\n".join(rows),
       "words": "\n".join(words)}


def build(source, out_dir, stamp, jobs):
    with open(source, encoding="utf-8") as f:
        src = json.load(f)
    drawtext = has_drawtext()
    parent = os.path.dirname(os.path.abspath(out_dir))
    os.makedirs(parent, exist_ok=True)
    new = tempfile.mkdtemp(prefix=".content-new.", dir=parent)
    work = tempfile.mkdtemp(prefix="hark-content-")
    try:
        for sub in ("media", "archive", "pool", "files"):
            os.makedirs(os.path.join(new, sub))
        channel_of = {}
        for ch in src["channels"]:
            os.makedirs(os.path.join(new, "pool", ch["id"]))
            for a in ch["articles"]:
                channel_of[a] = ch
        articles = src["articles"]
        for a in articles:
            if a["uuid"] not in channel_of:
                raise RuntimeError("article %s is in no channel" % a["uuid"])

        pool = futures.ThreadPoolExecutor(max_workers=max(1, jobs))
        # 1. Speech, one wav per sentence, all in parallel.
        speech = {}
        for a in articles:
            for i, (fr, _zh) in enumerate(a["sentences"]):
                path = os.path.join(work, "%s.%d.wav" % (a["uuid"], i))
                speech[(a["uuid"], i)] = pool.submit(speak, fr, path)
        # Pictures meanwhile.
        pics = []
        for ch in src["channels"]:
            pics.append(pool.submit(picture, os.path.join(new, "pool", ch["id"], "channel.png"),
                                    ch["colour"], "240x135", ch["title"], ch["title_zh"], drawtext))
        for a in articles:
            ch = channel_of[a["uuid"]]
            folder = os.path.join(work, a["uuid"])
            os.makedirs(folder)
            pics.append(pool.submit(picture, os.path.join(folder, "cover.png"), ch["colour"],
                                    "480x270", a["title"], a["title_zh"], drawtext))
            pics.append(pool.submit(picture, os.path.join(new, "pool", ch["id"], a["uuid"] + ".png"),
                                    ch["colour"], "160x90", a["title"], "", drawtext))

        # 2. Per article: lay the sentences out with fixed silences, measure, encode.
        encodes = []
        records = []
        for a in articles:
            rate = None
            track = array.array("h")
            sentences = []
            for i, (fr, zh) in enumerate(a["sentences"]):
                r, samples = speech[(a["uuid"], i)].result()
                if rate is None:
                    rate = r
                    track.extend([0] * (rate * LEAD_MS // 1000))
                elif r != rate:
                    raise RuntimeError("espeak-ng changed its sample rate")
                else:
                    track.extend([0] * (rate * GAP_MS // 1000))
                start = len(track)
                track.extend(samples)
                sentences.append({"index": i,
                                  "start": round(start * 1000 / rate),
                                  "end": round(len(track) * 1000 / rate),
                                  "fr": fr, "zh": zh})
            track.extend([0] * (rate * TAIL_MS // 1000))
            wav = os.path.join(work, a["uuid"] + ".wav")
            write_wav(wav, rate, track)
            video = a.get("media_type") == "video"
            ch = channel_of[a["uuid"]]
            media = "media/%s.%s" % (a["uuid"], "mp4" if video else "mp3")
            if video:
                encodes.append(pool.submit(make_video, work, wav, os.path.join(new, media),
                                           ch["colour"], sentences, drawtext))
            else:
                # 44.1 kHz (MPEG-1): players honour the encoder-delay tag there, so
                # the measured start times hold in the decoded stream too.
                encodes.append(pool.submit(run, ["lame", "--quiet", "--resample", "44.1", "-b",
                                                 "64", "-m", "m", wav,
                                                 os.path.join(new, media)]))
            record = {
                "uuid": a["uuid"], "channel_id": ch["id"], "title": a["title"],
                "title_zh": a["title_zh"], "level": a.get("level", ""),
                "media_type": "video" if video else "audio", "media_file": media,
                "archive_file": "archive/%s.zip" % a["uuid"],
                "media_redirect": bool(a.get("media_redirect")),
                "archive_redirect": bool(a.get("archive_redirect")),
                "thumbnail": "pool/%s/%s.png" % (ch["id"], a["uuid"]),
                "picture": "pool/%s/%s-cover.png" % (ch["id"], a["uuid"]),
                "thumbnail_field": a.get("thumbnail_field", "thumbnail_url"),
                "duration_ms": round(len(track) * 1000 / rate),
                "sentences": sentences, "words": a["words"]}
            records.append(record)
            with open(os.path.join(work, a["uuid"], "index.html"), "w", encoding="utf-8") as f:
                f.write(index_html(record, ch))

        for p in pics:
            p.result()
        # 3. Archives (need the covers), then wait for the encoders.
        for rec in records:
            folder = os.path.join(work, rec["uuid"])
            shutil.copy(os.path.join(folder, "cover.png"), os.path.join(new, rec["picture"]))
            run(["zip", "-q", "-X", "-j", "-P", ARCHIVE_PASSWORD,
                 os.path.join(new, rec["archive_file"]),
                 os.path.join(folder, "index.html"), os.path.join(folder, "cover.png")])
        for e in encodes:
            e.result()
        pool.shutdown()

        installer = os.path.join(new, "files", "hark_update.sh")
        with open(installer, "w") as f:
            f.write("#!/bin/sh\n# Installer handed out by the reference service's update check.\n"
                    "echo \"Harkling %s installer: nothing to install on this test machine.\"\n"
                    "exit 0\n" % src.get("update", {}).get("version", "3.5.0"))
        os.chmod(installer, 0o755)

        catalogue = {"format": 1, "update": src.get("update", {}), "users": src.get("users", []),
                     "channels": [{k: ch[k] for k in ("id", "title", "title_zh", "description",
                                                      "level", "articles")}
                                  | {"thumbnail": "pool/%s/channel.png" % ch["id"]}
                                  for ch in src["channels"]],
                     "articles": records}
        with open(os.path.join(new, "catalogue.json"), "w", encoding="utf-8") as f:
            json.dump(catalogue, f, ensure_ascii=False, indent=1)
        with open(os.path.join(new, ".stamp"), "w") as f:
            f.write(stamp + "\n")

        # 4. Swap in, keeping the service's certificate folder.
        old_tls = os.path.join(out_dir, "tls")
        if os.path.isdir(old_tls):
            shutil.move(old_tls, os.path.join(new, "tls"))
        os.chmod(new, 0o755)
        if os.path.exists(out_dir):
            trash = tempfile.mkdtemp(prefix=".content-old.", dir=parent)
            os.rename(out_dir, os.path.join(trash, "content"))
            os.rename(new, out_dir)
            shutil.rmtree(trash, ignore_errors=True)
        else:
            os.rename(new, out_dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(new):
            shutil.rmtree(new, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--stamp", required=True)
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = p.parse_args()
    build(args.source, args.out, args.stamp, args.jobs)


if __name__ == "__main__":
    main()
