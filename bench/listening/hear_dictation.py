#!/usr/bin/env python3
"""Checks a recording of a dictation against the article's own speech.

Usage: hear_dictation.py heard.wav source.wav catalogue.json uuid repeats sentences

Both files are 16-bit mono at one rate, decoded from the same mp3 (the source
by ffmpeg, the recording as the program's player played it). Speech is any
5 ms window whose peak passes a level above the decoder's noise; sounds
closer than 500 ms belong to one burst (the generated speech leaves 800 ms of
silence between sentences, the dictation gap 1.5 s between hearings).

Each hearing of sentence k must be one burst as long as the sentence's own
speech: an extra short burst after it means the next sentence's first sounds
were heard; a longer one has gaps inside (the output ran dry); a shorter one
lost the start of its first sound (the stop comes long after its end).
Fails when the next sentence was heard or a hearing had gaps.
"""
import json
import struct
import sys
import wave

WINDOW_MS = 5
LEVEL = 48        # |sample| above this is sound (the content trims at 32)
JOIN_MS = 500     # silences shorter than this stay inside one burst
TOLERANCE_MS = 25  # allowed difference between a hearing and its sentence
SHORT_MS = 300     # a sound this short after a hearing is not a sentence


def samples(path):
    try:
        with wave.open(path, "rb") as w:
            rate, data = w.getframerate(), w.readframes(w.getnframes())
    except (wave.Error, EOFError):
        # A recorder stopped by a signal may leave the header's sizes unset.
        with open(path, "rb") as f:
            raw = f.read()
        rate, data = struct.unpack_from("<I", raw, 24)[0], raw[44:]
    count = len(data) // 2
    return rate, struct.unpack("<%dh" % count, data[: count * 2])


def sound_windows(values, rate):
    """Whether each WINDOW_MS window holds sound; window i starts at i * WINDOW_MS."""
    out, i = [], 0
    while True:
        lo, hi = i * rate * WINDOW_MS // 1000, (i + 1) * rate * WINDOW_MS // 1000
        if lo >= len(values):
            return out
        out.append(max(abs(v) for v in values[lo:hi]) > LEVEL)
        i += 1


def bursts(windows):
    """[first, last] window of each burst."""
    out, join = [], JOIN_MS // WINDOW_MS
    for i, loud in enumerate(windows):
        if not loud:
            continue
        if out and i - out[-1][1] <= join:
            out[-1][1] = i
        else:
            out.append([i, i])
    return out


def main():
    heard, source, catalogue, uuid, repeats, count = sys.argv[1:7]
    repeats, count = int(repeats), int(count)
    article = next(a for a in json.load(open(catalogue))["articles"] if a["uuid"] == uuid)
    starts = [s["start"] for s in article["sentences"]]

    rate, src = samples(source)
    src_windows = sound_windows(src, rate)
    spoken = []  # each sentence's own speech, in ms
    for k in range(count):
        lo, hi = (starts[k] - 100) // WINDOW_MS, (starts[k + 1] - 100) // WINDOW_MS
        loud = [i for i in range(lo, hi) if src_windows[i]]
        spoken.append((loud[0] * WINDOW_MS, (loud[-1] + 1) * WINDOW_MS))
        nxt = next(i for i in range(hi, len(src_windows)) if src_windows[i]) * WINDOW_MS
        print("sentence %d: speech %d-%d ms (%d ms), next sentence sounds from %d ms (start %d)"
              % (k + 1, spoken[k][0], spoken[k][1], spoken[k][1] - spoken[k][0], nxt, starts[k + 1]))

    rec_rate, rec = samples(heard)
    if rec_rate != rate:
        sys.exit("the recording is at %d Hz, the source at %d Hz" % (rec_rate, rate))
    found = [((b - a + 1) * WINDOW_MS, a * WINDOW_MS) for a, b in bursts(sound_windows(rec, rate))]

    # The first hearing of sentence 1: what came before it is the mode switch.
    length = lambda k: spoken[k][1] - spoken[k][0]
    first = next((i for i, (d, _) in enumerate(found) if abs(d - length(0)) <= TOLERANCE_MS * 4), None)
    if first is None:
        sys.exit("no hearing of sentence 1 in the recording: bursts %s" % [d for d, _ in found])
    leaks, shortfalls, longer, i = [], [], 0, first
    for k in range(count):
        for r in range(repeats):
            if i >= len(found):
                sys.exit("sentence %d hearing %d: missing from the recording" % (k + 1, r + 1))
            d, at = found[i]
            shortfalls.append(length(k) - d)
            longer += d - length(k) > TOLERANCE_MS
            i += 1
            extra = []
            # A short sound right after a hearing is the next sentence's start
            # (no sentence is that short).
            while i < len(found) and found[i][0] < SHORT_MS:
                extra.append(found[i][0])
                i += 1
            leaks += extra
            print("sentence %d hearing %d at %6.2f s: %4d ms heard of %4d%s"
                  % (k + 1, r + 1, at / 1000, d, length(k),
                     "; then %s ms of the next sentence" % "+".join(map(str, extra)) if extra else ""))
    stops = count * repeats
    print("%d hearings of %d sentences (%d sounds before the first ignored)" % (stops, count, first))
    print("next sentence heard after %d of %d stops%s" % (
        len(leaks), stops, " (%d-%d ms of it)" % (min(leaks), max(leaks)) if leaks else ""))
    shortfalls.sort()
    print("each hearing shorter than its sentence by %d to %d ms, median %d (a clipped start)"
          % (shortfalls[0], shortfalls[-1], shortfalls[len(shortfalls) // 2]))
    if longer:
        print("%d hearings longer than their sentence: gaps inside (the output ran dry)" % longer)
    sys.exit(1 if leaks or longer else 0)


if __name__ == "__main__":
    main()
